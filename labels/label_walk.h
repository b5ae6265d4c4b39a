#pragma once
// The records a labels job prints, in the order asked for: the criteria screen's
// selection (the merge export's record filter) over a walk in record, sorted, reverse or
// bulk mail order. The one walk of both the labels program's screen and brightpost labels.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "common/files/record_file.h"
#include "common/format/mail_record.h"
#include "selection/selection_criteria.h"
#include "selection/walk_positions.h"

namespace brightpost::labels {

enum class WalkOrder {
  kRecord,   // record 1 to the last
  kSorted,   // the order of the list's .srt file
  kReverse,  // the last record to record 1
  kBulk,     // the sorted order with the deleted records last: the run ends at the first
             // deleted one, and the filter is not asked
};
// "record", "sorted", "reverse", "bulk"; nullopt for another word.
std::optional<WalkOrder> ParseWalkOrder(std::string_view word);

struct WalkFiles {
  const RecordFile& mail;
  const RecordFile* sorted = nullptr;  // needed for kSorted and kBulk
  const RecordFile* user = nullptr;    // the .um file; none: user-field ranges fail
  const std::array<UserFieldDef, 10>& userFields;
};

// The order questions' answers for an order of the command line.
selection::WalkOrder WalkOrderOf(WalkOrder order);

// Called with each record taken and its record number; false ends the walk.
using RecordVisit = std::function<bool(const MailRecord&, std::int64_t)>;
// Called with each position of the walk before its record is read (the program's screen
// looks for Esc there and shows the position on its restart line); false ends the walk
// before that position.
using PositionHook = std::function<bool(std::int64_t)>;

// Calls visit(record, recordNumber) for each selected record, from criteria.startRecord
// in steps of criteria.samplingStep, until the list ends, visit or atPosition returns
// false or criteria.recordLimit records were visited. Returns the records visited. Throws
// LabelError when the sorted order is asked for and the .srt file does not match the list
// (its count differs), FileError when a file cannot be read.
std::int64_t WalkSelected(const WalkFiles& files, const selection::SelectionCriteria& criteria,
                          const selection::WalkOrder& order, const RecordVisit& visit,
                          const PositionHook& atPosition = {});
inline std::int64_t WalkSelected(const WalkFiles& files,
                                 const selection::SelectionCriteria& criteria, WalkOrder order,
                                 const RecordVisit& visit) {
  return WalkSelected(files, criteria, WalkOrderOf(order), visit);
}

}  // namespace brightpost::labels
