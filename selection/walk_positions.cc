/*
 * Turns a start, step and direction into a counted run of positions, and decides what a sorted
 * entry or a deleted record means to the walk.
 */
#include "selection/walk_positions.h"

#include <algorithm>
#include <cstring>

#include "common/format/mail_record.h"
#include "selection/user_fields.h"

namespace brightpost::selection {

WalkPositions PlanWalk(std::int64_t startRecord, std::int64_t samplingStep, bool reverse,
                       std::int64_t recordCount) {
  const std::int64_t stride = std::max<std::int64_t>(samplingStep, 1);
  if (!reverse) {
    const std::int64_t first = std::max<std::int64_t>(startRecord, 1);
    const std::int64_t span = recordCount - first;
    // Division truncates towards zero, so without the sign test a span of -1 with stride 4 would
    // still count one position.
    return {first, stride, span >= 0 ? span / stride + 1 : 0};
  }
  const std::int64_t first = startRecord <= 1 ? recordCount : startRecord;
  // From 10 down in steps of 4, span 9 gives three positions: 10, 6 and 2.
  const std::int64_t span = first - 1;
  return {first, -stride, span >= 0 ? span / stride + 1 : 0};
}

std::int64_t SortedEntryRecord(Bytes entry) {
  if (entry.size() < kSortedEntryBytes) return 0;
  MbfSingle value;
  std::memcpy(value.bytes.data(), entry.data(), value.bytes.size());
  return StoredRecordNumber(value).value_or(0);
}

BulkStep BulkMailStep(char status, bool forward) {
  if (!IsBulkMailDeletedStatus(static_cast<std::uint8_t>(status))) return BulkStep::kTake;
  return forward ? BulkStep::kStop : BulkStep::kPass;
}

}  // namespace brightpost::selection
