#include "common/files/block_rewriter.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/files/record_file.h"

namespace brightpost {

BlockRewriter::BlockRewriter(RecordFile& file, std::int64_t blockRecords)
    : file_(file),
      count_(file.RecordCount()),
      blockRecords_(std::max<std::int64_t>(blockRecords, 1)),
      buffer_(static_cast<std::size_t>(blockRecords_) * file.recordLength()) {
  block_.first = 1;
  block_.recordLength = file.recordLength();
}

void BlockRewriter::Load(std::int64_t first) {
  Flush();
  const std::int64_t got =
      first > count_ ? 0
                     : file_.ReadBlock(first, std::min(blockRecords_, count_ - first + 1), buffer_);
  block_.first = first;
  block_.count = got;
  block_.bytes =
      std::span<std::uint8_t>(buffer_).first(static_cast<std::size_t>(got) * block_.recordLength);
}

RecordBlock BlockRewriter::NextBlock() {
  Load(block_.first + block_.count);
  return block_;
}

std::span<std::uint8_t> BlockRewriter::Record(std::int64_t n) {
  if (n < block_.first || n > count_) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  if (n > block_.last()) {
    Load(n);
    if (block_.empty()) throw FileError(file_.path(), 0, "no record " + std::to_string(n) + " in");
  }
  return block_.Record(n);
}

void BlockRewriter::Changed(std::int64_t n) {
  if (n < block_.first || n > block_.last()) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  if (changedFirst_ == 0 || n < changedFirst_) changedFirst_ = n;
  changedLast_ = std::max(changedLast_, n);
}

void BlockRewriter::Flush() {
  if (changedFirst_ == 0) return;
  const std::int64_t first = changedFirst_;
  const std::int64_t last = changedLast_;
  changedFirst_ = 0;  // a failed write is not tried again
  changedLast_ = 0;
  const auto length = static_cast<std::int64_t>(block_.recordLength);
  WriteBack((first - 1) * length,
            std::span<const std::uint8_t>(block_.bytes)
                .subspan(static_cast<std::size_t>((first - block_.first) * length),
                         static_cast<std::size_t>((last - first + 1) * length)));
}

void BlockRewriter::WriteBack(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  const auto length = static_cast<std::int64_t>(block_.recordLength);
  file_.WriteBlock(offset / length + 1, bytes);
}

}  // namespace brightpost
