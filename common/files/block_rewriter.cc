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
      count_(0),
      blockRecords_(std::max<std::int64_t>(blockRecords, 1)),
      batchRecords_(std::max<std::int64_t>(
          blockRecords_, static_cast<std::int64_t>(batchBytes / file.recordLength()))),
      journal_(files, file) {
  count_ = file.RecordCount();  // after the roll-back
  // Left uninitialised: the reads fill what is used, and memory not used is not touched.
  const auto bytes = static_cast<std::size_t>(batchRecords_) * file.recordLength();
  batches_[0].reset(new std::uint8_t[bytes]);
  batches_[1].reset(new std::uint8_t[bytes]);
  batch_ = batches_[0].get();
  block_.first = 1;
  block_.recordLength = file.recordLength();
}

void BlockRewriter::Load(std::int64_t first, Edits edits) {
  const std::size_t length = block_.recordLength;
  // The block joins the batch when it follows it and fits; else the batch goes first.
  if (first != batchFirst_ + batchCount_ || batchCount_ + blockRecords_ > batchRecords_) {
    WriteBack(true);
    batchFirst_ = first;
    batchCount_ = 0;
  }
  const auto at = static_cast<std::size_t>(batchCount_) * length;
  const auto room = static_cast<std::size_t>(batchRecords_ - batchCount_) * length;
  const std::int64_t got = first > count_
                               ? 0
                               : file_.ReadBlock(first, std::min(blockRecords_, count_ - first + 1),
                                                 std::span<std::uint8_t>(batch_ + at, room));
  const auto bytes = static_cast<std::size_t>(got) * length;
  haveOriginal_ = edits == Edits::kInPlace;
  if (haveOriginal_) {
    // Copied while it is in the cache: the old bytes of what the caller changes.
    if (!original_) {
      original_.reset(new std::uint8_t[static_cast<std::size_t>(blockRecords_) * length]);
    }
    std::copy_n(batch_ + at, bytes, original_.get());
  }
  batchCount_ += got;
  block_.first = first;
  block_.count = got;
  block_.bytes = std::span<std::uint8_t>(batch_ + at, bytes);
}

RecordBlock BlockRewriter::NextBlock(Edits edits) {
  Load(block_.first + block_.count, edits);
  return block_;
}

std::span<std::uint8_t> BlockRewriter::Record(std::int64_t n) {
  if (n < block_.first || n > count_) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  if (n > block_.last()) {
    Load(n, Edits::kInPlace);
    if (block_.empty()) throw FileError(file_.path(), 0, "no record " + std::to_string(n) + " in");
  }
  return block_.Record(n);
}

void BlockRewriter::Mark(std::int64_t n) {
  if (changedFirst_ == 0 || n < changedFirst_) changedFirst_ = n;
  changedLast_ = std::max(changedLast_, n);
}

void BlockRewriter::Changed(std::int64_t n) {
  if (n < block_.first || n > block_.last() || !haveOriginal_) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  // The record's changed runs go into the journal now, while its bytes are at hand.
  const std::size_t length = block_.recordLength;
  const auto at = static_cast<std::size_t>(n - block_.first) * length;
  journal_.KeepChanges(static_cast<std::uint64_t>(n - 1) * length,
                       std::span<const std::uint8_t>(original_.get() + at, length),
                       block_.Record(n));
  Mark(n);
}

void BlockRewriter::Change(std::int64_t n, std::size_t at, std::span<const std::uint8_t> bytes) {
  const std::size_t length = block_.recordLength;
  if (n < block_.first || n > block_.last() || at > length || bytes.size() > length - at) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  const std::span<std::uint8_t> field = block_.Record(n).subspan(at, bytes.size());
  if (std::equal(bytes.begin(), bytes.end(), field.begin())) return;
  if (haveOriginal_) {  // the record may hold other changes: it is compared as a whole
    std::copy(bytes.begin(), bytes.end(), field.begin());
    Changed(n);
    return;
  }
  journal_.KeepChanges(static_cast<std::uint64_t>(n - 1) * length + at, field, bytes);
  std::copy(bytes.begin(), bytes.end(), field.begin());
  Mark(n);
}

void BlockRewriter::Flush() {
  WriteBack(false);
  journal_.Settle();
  // What is on the file now is what a later change of the block's records starts from.
  if (haveOriginal_) std::copy(block_.bytes.begin(), block_.bytes.end(), original_.get());
}

void BlockRewriter::Close() {
  WriteBack(false);
  journal_.Close();
}

void BlockRewriter::WriteBack(bool nextBatch) {
  if (changedFirst_ == 0) return;
  const std::int64_t first = changedFirst_;
  const std::int64_t last = changedLast_;
  changedFirst_ = 0;  // a failed write is not tried again
  changedLast_ = 0;
  const std::size_t length = block_.recordLength;
  const auto at = static_cast<std::size_t>(first - batchFirst_) * length;
  const auto bytes = static_cast<std::size_t>(last - first + 1) * length;
  journal_.Write(first, std::span<const std::uint8_t>(batch_ + at, bytes));
  // The writer thread has this batch now. The next batch is made in the other buffer,
  // which the journal's Write waited for.
  if (nextBatch) {
    current_ ^= 1;
    batch_ = batches_[current_].get();
  }
}

}  // namespace brightpost
