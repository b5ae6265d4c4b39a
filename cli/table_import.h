#pragma once
// The import of a table (CSV with a header row) into a new list's files: the header
// matched to the column names, each row checked and encoded into a mail record and its
// user-fields record. Rows stream through, so memory does not grow with the input.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/columns.h"
#include "cli/cp437_text.h"
#include "cli/csv.h"
#include "common/files/file_system.h"
#include "common/format/mail_record.h"

namespace brightpost::cli {

// The header cannot be matched to the list's columns (an unknown or repeated column, no
// header row); nothing can be imported.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImportOptions {
  std::vector<std::pair<std::string, std::string>> maps;  // header column -> column name
  std::vector<std::string> ignore;                        // header columns left out
  std::array<UserFieldDef, 10> userFields{};              // the new list's user fields
  bool truncate = false;
  ShortZip shortZip = ShortZip::kRefuse;  // ZIP codes of 3-4 or 7-8 digits
  // How the rows are shared out: the input is cut into pieces of whole rows of about
  // pieceBytes that the workers of the ordered chunk pipeline check and encode while this
  // thread writes them in order. A row longer than longestPiece makes this thread read the
  // rest of the input. workers 0: as many as the usable processors allow (none on one:
  // this thread does each piece itself); below 0: no pieces, one reader streams it all.
  int workers = 0;
  // The input's length when it is known (a file), else -1: with workers 0, a short input
  // gets fewer workers (or none), as many as it has pieces to keep busy.
  std::int64_t inputBytes = -1;
  std::size_t pieceBytes = 256 * 1024;
  std::size_t longestPiece = 4 * 1024 * 1024;
  // When given, hears the bytes of records written to the new files so far each time the
  // disk is set writing them (every kWriteBackBytes or so of mail records): in order, one
  // call at a time, from the threads that write the records (the workers too).
  std::function<void(std::int64_t)> written;
};

struct RefusedRow {
  std::int64_t line = 0;
  std::string message;
};

struct ImportSummary {
  std::int64_t rows = 0;             // rows accepted (records written)
  std::int64_t refused = 0;          // rows refused
  std::vector<RefusedRow> refusals;  // the first kKeptRefusals of them
  std::int64_t truncated = 0;        // rows whose text was cut (--truncate)
  std::int64_t userRecords = 0;      // records of the user-fields file
  std::int64_t zipsPadded = 0;       // ZIP codes given their leading zeros (--pad-zip)
  std::int64_t pointersCleared = 0;  // userrec values set to 0: the list has no user fields
  static constexpr std::size_t kKeptRefusals = 100;
};

// "NAME:TYPE:LENGTH" (TYPE C, D or N; LENGTH 1-255, at least 4 for D and N) as a field
// definition; throws std::invalid_argument saying what is wrong.
UserFieldDef ParseUserField(std::string_view text);

// The header row of a table, kept beyond the reader's next row.
struct TableHeader {
  std::vector<std::string> cells;
  std::int64_t line = 0;
  std::int64_t problemLine = 0;
  std::string problem;  // as CsvRow's
};

// Reads the first row of `reader`. Throws ImportError when there is none, CsvError.
TableHeader ReadTableHeader(CsvReader& reader);

// The user fields a header row defines: its cells of the form CAPTION:TYPE:LENGTH (as
// export writes them; the caption may be empty), in the order of the header; nullopt
// when it has none. Throws ImportError for a definition that is wrong or an eleventh.
std::optional<std::array<UserFieldDef, 10>> HeaderUserFields(const TableHeader& header);

// Reads every row of `reader` after `header` and appends the records to `mail` and
// `user` (user: record length = the user fields' total width; untouched when none are
// defined). Refused rows are counted and left out. Throws ImportError for the header,
// CsvError when the input cannot be split into rows, FileError on a write failure.
ImportSummary ImportTable(CsvReader& reader, const TableHeader& header,
                          const ImportOptions& options, RecordFile& mail, RecordFile* user,
                          Cp437Encoder& encoder);
// The same with the header read first, and the user fields it defines taken when
// `options` defines none.
ImportSummary ImportTable(CsvReader& reader, const ImportOptions& options, RecordFile& mail,
                          RecordFile* user, Cp437Encoder& encoder);

}  // namespace brightpost::cli
