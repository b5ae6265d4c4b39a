#include "common/files/block_rewriter.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/files/file_system.h"
#include "common/files/record_file.h"
#include "common/parallel/processors.h"

namespace brightpost {

namespace {

bool WritesBehind(BlockRewriter::Writer writer) {
  return writer == BlockRewriter::Writer::kThreadWhereUseful && parallel::UsableProcessors() > 1;
}

}  // namespace

std::size_t BlockRewriter::DefaultBatchBytes(Writer writer) {
  return WritesBehind(writer) ? kBatchBytes : std::size_t{5} << 20;
}

std::size_t BlockRewriter::BatchBytesWithin(std::size_t memory) {
  return parallel::UsableProcessors() > 1 ? memory / 2 : memory;
}

BlockRewriter::BlockRewriter(const FileSystem& files, RecordFile& file, std::int64_t blockRecords,
                             std::size_t batchBytes, Writer writer)
    : file_(file),
      count_(0),
      blockRecords_(std::max<std::int64_t>(blockRecords, 1)),
      journal_(files, file, RollbackJournal::kMaxJournalBytes, WritesBehind(writer)),
      threads_(WritesBehind(writer)) {
  count_ = file.RecordCount();  // after the roll-back
  const std::size_t length = file.recordLength();
  const auto blockBytes = static_cast<std::size_t>(blockRecords_) * length;
  const std::size_t batch = batchBytes == 0 ? DefaultBatchBytes(writer) : batchBytes;
  // Room for two batches where a writer thread may write one while the caller changes the
  // other; until the journal writes behind (RollbackJournal::WritesBehind: a large
  // rewrite), the whole room is one batch, written on the caller's thread, so that the
  // journal is flushed half as many times.
  const std::int64_t least = threads_ ? 2 : 1;
  const std::int64_t blocks = std::max(
      static_cast<std::int64_t>(batch * static_cast<std::size_t>(least) / blockBytes), least);
  wholeRecords_ = blocks * blockRecords_;
  halfRecords_ = blocks / 2 * blockRecords_;
  // Left uninitialised: the reads fill what is used, and memory not used is not touched.
  memory_.reset(new std::uint8_t[static_cast<std::size_t>(wholeRecords_) * length]);
  block_.first = 1;
  block_.recordLength = file.recordLength();
}

std::uint8_t* BlockRewriter::Batch(int which) const {
  return memory_.get() + static_cast<std::size_t>(which * halfRecords_) * block_.recordLength;
}

void BlockRewriter::StartBatch(std::int64_t first) {
  // Once the journal writes behind, the writer thread writes the current half while the
  // caller goes on in the other (the journal waited for the batch written before it).
  // Without changes, or once written (here, or the whole room by the writer: waited
  // for), the current batch is free again.
  if (WriteBack()) {
    if (halves_) {
      std::swap(current_, writing_);
    } else {
      journal_.Wait();
    }
  }
  if (!halves_ && threads_ && journal_.WritesBehind()) halves_ = true;  // current_ is 0
  batchRecords_ = halves_ ? halfRecords_ : wholeRecords_;
  const std::size_t length = block_.recordLength;
  batchFirst_ = first;
  batchRead_ =
      first > count_
          ? 0
          : file_.ReadBlock(first, std::min(batchRecords_, count_ - first + 1),
                            std::span<std::uint8_t>(
                                Batch(current_), static_cast<std::size_t>(batchRecords_) * length));
}

void BlockRewriter::Load(std::int64_t first, Edits edits) {
  const std::size_t length = block_.recordLength;
  if (first < batchFirst_ || first >= batchFirst_ + batchRead_) StartBatch(first);
  const std::int64_t offset = first - batchFirst_;
  const std::int64_t got = std::max<std::int64_t>(std::min(blockRecords_, batchRead_ - offset), 0);
  const auto bytes = static_cast<std::size_t>(got) * length;
  std::uint8_t* at = Batch(current_) + static_cast<std::size_t>(offset) * length;
  haveOriginal_ = edits == Edits::kInPlace;
  if (haveOriginal_) {
    // Copied while it is in the cache: the old bytes of what the caller changes.
    if (!original_) {
      original_.reset(new std::uint8_t[static_cast<std::size_t>(blockRecords_) * length]);
    }
    std::copy_n(at, bytes, original_.get());
  }
  block_.first = first;
  block_.count = got;
  block_.bytes = std::span<std::uint8_t>(at, bytes);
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
    Load(n, Edits::kThroughChange);
    if (block_.empty()) throw FileError(file_.path(), 0, "no record " + std::to_string(n) + " in");
  }
  const std::span<std::uint8_t> record = block_.Record(n);
  if (!haveOriginal_ && n != copied_) {
    // The old bytes of what the caller changes, taken while the record is at hand (a copy
    // of each block would cost more than the rest of a record's work).
    recordCopy_.assign(record.begin(), record.end());
    copied_ = n;
  }
  return record;
}

void BlockRewriter::Mark(std::int64_t n) {
  if (changedFirst_ == 0 || n < changedFirst_) changedFirst_ = n;
  changedLast_ = std::max(changedLast_, n);
}

void BlockRewriter::Changed(std::int64_t n) {
  if (n < block_.first || n > block_.last() || (!haveOriginal_ && n != copied_)) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  // The record's changed runs go into the journal now, while its bytes are at hand.
  const std::size_t length = block_.recordLength;
  const std::uint8_t* old =
      haveOriginal_ ? original_.get() + static_cast<std::size_t>(n - block_.first) * length
                    : recordCopy_.data();
  journal_.KeepChanges(static_cast<std::uint64_t>(n - 1) * length,
                       std::span<const std::uint8_t>(old, length), block_.Record(n));
  Mark(n);
}

void BlockRewriter::Change(std::int64_t n, std::size_t at, std::span<const std::uint8_t> bytes) {
  const std::size_t length = block_.recordLength;
  if (n < block_.first || n > block_.last() || at > length || bytes.size() > length - at) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  const std::span<std::uint8_t> field = block_.Record(n).subspan(at, bytes.size());
  if (std::equal(bytes.begin(), bytes.end(), field.begin())) return;
  if (haveOriginal_ || n == copied_) {  // it may hold other changes: compared as a whole
    std::copy(bytes.begin(), bytes.end(), field.begin());
    Changed(n);
    return;
  }
  journal_.KeepChanges(static_cast<std::uint64_t>(n - 1) * length + at, field, bytes);
  std::copy(bytes.begin(), bytes.end(), field.begin());
  Mark(n);
}

void BlockRewriter::Flush() {
  WriteBack();
  journal_.Settle();  // the writer is done: the other batch is free
  // What is on the file now is what a later change of the block's records starts from.
  if (haveOriginal_) std::copy(block_.bytes.begin(), block_.bytes.end(), original_.get());
  if (copied_ >= block_.first && copied_ <= block_.last()) {
    const std::span<const std::uint8_t> record = block_.Record(copied_);
    recordCopy_.assign(record.begin(), record.end());
  }
}

void BlockRewriter::Close() {
  WriteBack();
  journal_.Close();
}

bool BlockRewriter::WriteBack() {
  if (changedFirst_ == 0) return false;
  const std::int64_t first = changedFirst_;
  const std::int64_t last = changedLast_;
  changedFirst_ = 0;  // a failed write is not tried again
  changedLast_ = 0;
  const std::size_t length = block_.recordLength;
  const auto at = static_cast<std::size_t>(first - batchFirst_) * length;
  const auto bytes = static_cast<std::size_t>(last - first + 1) * length;
  journal_.Write(first, std::span<const std::uint8_t>(Batch(current_) + at, bytes));
  return true;
}

}  // namespace brightpost
