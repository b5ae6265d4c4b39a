#include "common/files/block_rewriter.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/files/file_system.h"
#include "common/files/record_file.h"

namespace brightpost {

BlockRewriter::BlockRewriter(const FileSystem& files, RecordFile& file, std::int64_t blockRecords,
                             std::size_t batchBytes)
    : file_(file),
      journal_(files, file),
      count_(file.RecordCount()),
      blockRecords_(std::max<std::int64_t>(blockRecords, 1)),
      batchRecords_(std::max<std::int64_t>(
          blockRecords_, static_cast<std::int64_t>(batchBytes / file.recordLength()))),
      buffer_(static_cast<std::size_t>(batchRecords_) * file.recordLength()),
      original_(buffer_.size()) {
  block_.first = 1;
  block_.recordLength = file.recordLength();
}

void BlockRewriter::Load(std::int64_t first) {
  const std::size_t length = block_.recordLength;
  // The block joins the batch when it follows it and fits; else the batch goes first.
  if (first != batchFirst_ + batchCount_ || batchCount_ + blockRecords_ > batchRecords_) {
    WriteBack();
    batchFirst_ = first;
    batchCount_ = 0;
  }
  const auto at = static_cast<std::size_t>(batchCount_) * length;
  const std::int64_t got = first > count_
                               ? 0
                               : file_.ReadBlock(first, std::min(blockRecords_, count_ - first + 1),
                                                 std::span<std::uint8_t>(buffer_).subspan(at));
  const auto bytes = static_cast<std::size_t>(got) * length;
  // Copied while it is in the cache: the old bytes of what the caller changes.
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at), bytes,
              original_.begin() + static_cast<std::ptrdiff_t>(at));
  batchCount_ += got;
  block_.first = first;
  block_.count = got;
  block_.bytes = std::span<std::uint8_t>(buffer_).subspan(at, bytes);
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
  // The record's changed runs go into the journal now, while its bytes are at hand.
  const std::size_t length = block_.recordLength;
  const auto at = static_cast<std::size_t>(n - batchFirst_) * length;
  journal_.KeepChanges(static_cast<std::uint64_t>(n - 1) * length,
                       std::span<const std::uint8_t>(original_).subspan(at, length),
                       std::span<const std::uint8_t>(buffer_).subspan(at, length));
  if (changedFirst_ == 0 || n < changedFirst_) changedFirst_ = n;
  changedLast_ = std::max(changedLast_, n);
}

void BlockRewriter::Flush() {
  WriteBack();
  journal_.Settle();
}

void BlockRewriter::Close() {
  WriteBack();
  journal_.Close();
}

void BlockRewriter::WriteBack() {
  if (changedFirst_ == 0) return;
  const std::int64_t first = changedFirst_;
  const std::int64_t last = changedLast_;
  changedFirst_ = 0;  // a failed write is not tried again
  changedLast_ = 0;
  const std::size_t length = block_.recordLength;
  const auto at = static_cast<std::size_t>(first - batchFirst_) * length;
  const auto bytes = static_cast<std::size_t>(last - first + 1) * length;
  journal_.Write(first, std::span<const std::uint8_t>(buffer_).subspan(at, bytes));
  // What is on the file now is what a later change of these records starts from.
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at), bytes,
              original_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace brightpost
