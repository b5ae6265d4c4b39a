/*
 * Walks a record file with at most one ReadBlock for each call of Next, into one buffer that the
 * returned block points into. The position moves up by the records read, or down to just before
 * the block's first. The walk ends when it leaves the range from 1 to the count taken at
 * construction.
 */
#include "common/files/block_reader.h"

#include <algorithm>

#include "common/files/record_file.h"

namespace brightpost {

BlockReader::BlockReader(const RecordFile& file, std::int64_t blockRecords, ReadDirection direction,
                         std::int64_t from)
    : file_(file),
      direction_(direction),
      count_(file.RecordCount()),
      blockRecords_(std::max<std::int64_t>(blockRecords, 1)),
      next_(from > 0 ? from : (direction == ReadDirection::kForward ? 1 : count_)),
      buffer_(static_cast<std::size_t>(blockRecords_) * file.recordLength()) {
  if (direction_ == ReadDirection::kBackward) next_ = std::min(next_, count_);
}

RecordBlock BlockReader::Next() {
  RecordBlock block;
  block.recordLength = file_.recordLength();
  std::int64_t first;
  std::int64_t wanted;
  if (direction_ == ReadDirection::kForward) {
    if (next_ > count_) return block;
    first = next_;
    wanted = std::min(blockRecords_, count_ - next_ + 1);
  } else {
    if (next_ < 1) return block;
    // Ten records backwards in blocks of 4 come as 7-10, 3-6 and 1-2: the limit of 1 shortens the
    // last block.
    first = std::max<std::int64_t>(next_ - blockRecords_ + 1, 1);
    wanted = next_ - first + 1;
  }
  const std::int64_t got = file_.ReadBlock(first, wanted, buffer_);
  if (got == 0) {  // the file became shorter meanwhile
    // Moves the position out of range, so later calls return empty without reading again.
    next_ = direction_ == ReadDirection::kForward ? count_ + 1 : 0;
    return block;
  }
  next_ = direction_ == ReadDirection::kForward ? first + got : first - 1;
  block.first = first;
  block.count = got;
  block.bytes =
      std::span<std::uint8_t>(buffer_).first(static_cast<std::size_t>(got) * block.recordLength);
  return block;
}

}  // namespace brightpost
