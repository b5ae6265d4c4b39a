#pragma once
// The export of a list as a table (CSV with a header row, tab-separated text, or JSON
// lines), read from the list's open files in blocks, so memory does not grow with the list.

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/columns.h"
#include "common/files/file_system.h"
#include "common/format/mail_record.h"

namespace brightpost::cli {

enum class TableFormat { kCsv, kTsv, kJsonLines };
enum class DeletedRecords { kLeaveOut, kInclude, kOnly };
enum class RecordOrder { kRecord, kSorted, kReverse };

struct ExportOptions {
  TableFormat format = TableFormat::kCsv;
  std::vector<std::string> fields;  // column names to write, in this order; empty: all
  bool rawDates = false;
  DeletedRecords deleted = DeletedRecords::kLeaveOut;
  RecordOrder order = RecordOrder::kRecord;
  // Worker threads: 0, as many as the list's length and the usable processors allow;
  // more, that many (none on one usable processor).
  int workers = 0;
};

// A problem with the request or the list that stops the export before anything is
// written (an unknown column name, a sorted-order file that does not fit the list).
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExportSummary {
  std::int64_t rows = 0;
  ExportCounts counts;
};

// The open files of the list to export: the mail file, the user-fields file (record
// length = the user fields' total width, or null when none are defined) and the
// sorted-order file (needed for RecordOrder::kSorted only).
struct ExportSource {
  const RecordFile* mail = nullptr;
  const RecordFile* user = nullptr;
  const RecordFile* sorted = nullptr;
  std::array<UserFieldDef, 10> userFields{};
};

// Receives the output in large pieces, in order, one call at a time: from the threads
// that format the rows too, each call after the one before has returned. May throw (a
// write error: no later piece is given).
using ExportSink = std::function<void(std::string_view)>;

// The columns the options pick (all when none are named). Throws ExportError naming an
// unknown column and listing the known ones.
std::vector<Column> PickColumns(const std::vector<Column>& all,
                                const std::vector<std::string>& names);

// Writes the list as a table. Throws ExportError before writing anything when the
// request cannot be met, FileError on a read failure.
// `visited`, when given, hears how many records have been gone through, now and then.
ExportSummary ExportTable(const ExportSource& source, const ExportOptions& options,
                          const ExportSink& sink,
                          const std::function<void(std::int64_t)>& visited = {});

}  // namespace brightpost::cli
