#include "exchange/record_rewriter.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace brightpost::exchange {
namespace {

// Records are read in parts of about this size into the block, so that each record is
// still in the cache when it is changed and compared.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

}  // namespace

RecordRewriter::RecordRewriter(const FileSystem& files, RecordFile& file, std::size_t blockBytes)
    : file_(file),
      journal_(files, file),
      count_(file.RecordCount()),
      blockRecords_(
          static_cast<std::int64_t>(std::max<std::size_t>(blockBytes / file.recordLength(), 1))),
      readRecords_(std::min<std::int64_t>(
          blockRecords_,
          static_cast<std::int64_t>(std::max<std::size_t>(kReadBytes / file.recordLength(), 1)))),
      block_(static_cast<std::size_t>(blockRecords_) * file.recordLength()),
      asked_(file.recordLength()) {}

std::span<std::uint8_t> RecordRewriter::Record(std::int64_t n) {
  const std::size_t length = file_.recordLength();
  if (n < first_ || n > count_ || n < last_) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  if (n >= first_ + loaded_) {
    const bool follows = n == first_ + loaded_ && loaded_ < blockRecords_;
    if (!follows) {
      WriteBack();
      first_ = n;
      loaded_ = 0;
    }
    const std::int64_t wanted = std::min({readRecords_, blockRecords_ - loaded_, count_ - n + 1});
    const std::int64_t got = file_.ReadBlock(
        n, wanted,
        std::span<std::uint8_t>(block_).subspan(static_cast<std::size_t>(loaded_) * length));
    if (got == 0) throw FileError(file_.path(), 0, "no record " + std::to_string(n) + " in");
    loaded_ += got;
  }
  const std::span<std::uint8_t> record = std::span<std::uint8_t>(block_).subspan(
      static_cast<std::size_t>(n - first_) * length, length);
  if (n != last_) {
    NoteLast();
    last_ = n;
    std::copy(record.begin(), record.end(), asked_.begin());
  }
  dirty_ = std::max(dirty_, n - first_ + 1);
  return record;
}

void RecordRewriter::NoteLast() {
  if (last_ < first_ || last_ >= first_ + loaded_) return;
  const std::size_t length = file_.recordLength();
  const std::span<const std::uint8_t> now = std::span<const std::uint8_t>(block_).subspan(
      static_cast<std::size_t>(last_ - first_) * length, length);
  journal_.KeepChanges(static_cast<std::uint64_t>(last_ - 1) * length, asked_, now);
}

void RecordRewriter::Flush() {
  WriteBack();
  journal_.Settle();
}

void RecordRewriter::WriteBack() {
  NoteLast();
  if (dirty_ == 0) return;
  const auto bytes = static_cast<std::size_t>(dirty_) * file_.recordLength();
  dirty_ = 0;  // a failed write is not tried again
  // The last record's changes are kept; a change to it after this is not.
  const std::int64_t last = last_;
  last_ = first_ + loaded_;
  journal_.Write(first_, std::span<const std::uint8_t>(block_).first(bytes));
  // What is on the file now is what a later change of the last record starts from.
  if (last >= first_ && last < first_ + loaded_) {
    last_ = last;
    const std::size_t length = file_.recordLength();
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(last - first_) *
                                     static_cast<std::ptrdiff_t>(length),
                length, asked_.begin());
  }
}

void RecordRewriter::Close() {
  WriteBack();
  journal_.Close();
}

}  // namespace brightpost::exchange
