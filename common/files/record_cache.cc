/*
 * Serves single records out of one buffered block described by its first record number and how
 * many records it holds. A request inside that window costs no read, while one outside it replaces
 * the whole block, placed according to the direction given.
 */
#include "common/files/record_cache.h"

#include <algorithm>

namespace brightpost {

RecordCache::RecordCache(const RecordFile& file, std::int64_t blockRecords, Direction direction)
    : file_(file),
      count_(file.RecordCount()),
      blockRecords_(std::max<std::int64_t>(blockRecords, 1)),
      direction_(direction),
      block_(static_cast<std::size_t>(blockRecords_) * file.recordLength()) {}

std::int64_t RecordCache::RecordsIn(const RecordFile& file, std::size_t bytes, std::int64_t most) {
  // Rounded down to whole records: 1050 bytes of 100-byte records make 10. A `most` of 0 or less
  // sets no limit.
  std::int64_t records = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(bytes / std::max<std::size_t>(file.recordLength(), 1)));
  if (most > 0) records = std::min(records, most);
  return records;
}

std::span<const std::uint8_t> RecordCache::Get(std::int64_t n, Direction direction) {
  if (n < 1 || n > count_) return {};
  if (n < first_ || n >= first_ + have_) {
    // With blocks of 10, going backward, record 25 loads 16..25, while record 4 starts at 1 and so
    // gets records after it too.
    const std::int64_t start =
        direction == Direction::kForward ? n : std::max<std::int64_t>(1, n - blockRecords_ + 1);
    const std::int64_t wanted = std::min(blockRecords_, count_ - start + 1);
    first_ = start;
    have_ = 0;  // nothing is kept of a read that fails
    have_ = file_.ReadBlock(start, wanted, block_);
    if (n >= first_ + have_) return {};  // the file ended early
  }
  const std::size_t length = file_.recordLength();
  return std::span<const std::uint8_t>(block_).subspan(
      static_cast<std::size_t>(n - first_) * length, length);
}

}  // namespace brightpost
