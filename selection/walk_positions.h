#pragma once
// The positions of a walk over a list: from the start position in steps of the sampling
// step, forwards or backwards, each position mapped to a record number (itself, or the
// entry of the sorted-order file .srt at that position), and what bulk mail order does
// with the deleted records. Pure code: the callers read the files.

#include <cstddef>
#include <cstdint>

#include "common/format/codec.h"

namespace brightpost::selection {

// One MbfSingle record number per .srt record.
inline constexpr std::size_t kSortedEntryBytes = 4;

// The order of a walk as the order questions answer it.
struct WalkOrder {
  bool sorted = false;    // through the .srt file
  bool reverse = false;   // backwards
  bool bulkMail = false;  // the sorted order is a bulk mail order; only with sorted

  friend bool operator==(const WalkOrder&, const WalkOrder&) = default;
};

// The positions first, first + step, ...: `count` of them. `step` is negative going
// backwards.
struct WalkPositions {
  std::int64_t first = 1;
  std::int64_t step = 1;
  std::int64_t count = 0;

  bool forward() const { return step > 0; }
  // Position number `index` (0 .. count - 1).
  std::int64_t At(std::int64_t index) const { return first + index * step; }

  friend bool operator==(const WalkPositions&, const WalkPositions&) = default;
};

// The walk over a list of `recordCount` records: forwards from startRecord (at least 1)
// up to recordCount; backwards from startRecord, or from recordCount when startRecord is
// 0 or 1, down to 1; in steps of samplingStep (a step below 1 is taken as 1, which never
// reaches the walk from the criteria screen). A start beyond the far end gives no positions.
WalkPositions PlanWalk(std::int64_t startRecord, std::int64_t samplingStep, bool reverse,
                       std::int64_t recordCount);

// The record number a .srt entry holds (its MbfSingle rounded to a whole number), or 0
// when it names none: 0, negative, too large, or fewer than 4 bytes. Whether that record
// exists in the mail file is the caller's test (a walk passes over such a position).
std::int64_t SortedEntryRecord(Bytes entry);

// The record number at position p: p itself, or with the sorted order the .srt entry at
// p (`entry`: the bytes of .srt record p, empty when .srt has none). 0 for none.
inline std::int64_t RecordAtPosition(std::int64_t p, bool sorted, Bytes entry) {
  return sorted ? SortedEntryRecord(entry) : p;
}

// What a walk in bulk mail order does with a record: there the deleted records (status
// 'D' or 'n') come last, so going forwards the first ends the walk and going backwards
// each is passed over; every other record is taken without asking the filter.
enum class BulkStep { kTake, kPass, kStop };
BulkStep BulkMailStep(char status, bool forward);

}  // namespace brightpost::selection
