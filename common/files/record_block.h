#pragma once
// A block of whole records of a record file, as the block reader and the block
// rewriter hand them out: records first .. first + count - 1, in file order.

#include <cstddef>
#include <cstdint>
#include <span>

namespace brightpost {

struct RecordBlock {
  std::int64_t first = 0;  // number of the block's first record
  std::int64_t count = 0;  // records in the block; 0 at the end
  std::size_t recordLength = 0;
  std::span<std::uint8_t> bytes;  // count * recordLength

  bool empty() const { return count == 0; }
  std::int64_t last() const { return first + count - 1; }
  // Record n (first..last()).
  std::span<std::uint8_t> Record(std::int64_t n) const {
    return bytes.subspan(static_cast<std::size_t>(n - first) * recordLength, recordLength);
  }
};

}  // namespace brightpost
