#include "exchange/record_rewriter.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace brightpost::exchange {

RecordRewriter::RecordRewriter(const FileSystem& files, RecordFile& file, std::size_t blockBytes)
    : file_(file),
      journal_(files, file),
      count_(file.RecordCount()),
      blockRecords_(
          static_cast<std::int64_t>(std::max<std::size_t>(blockBytes / file.recordLength(), 1))),
      block_(static_cast<std::size_t>(blockRecords_) * file.recordLength()),
      original_(block_.size()) {}

std::span<std::uint8_t> RecordRewriter::Record(std::int64_t n) {
  const std::size_t length = file_.recordLength();
  if (n < first_ || n > count_) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  if (n >= first_ + loaded_) {
    WriteBack();
    first_ = n;
    loaded_ = file_.ReadBlock(n, std::min(blockRecords_, count_ - n + 1), block_);
    if (loaded_ == 0) throw FileError(file_.path(), 0, "no record " + std::to_string(n) + " in");
    std::copy_n(block_.begin(), static_cast<std::size_t>(loaded_) * length, original_.begin());
  }
  dirty_ = std::max(dirty_, n - first_ + 1);
  return std::span<std::uint8_t>(block_).subspan(static_cast<std::size_t>(n - first_) * length,
                                                 length);
}

void RecordRewriter::Flush() {
  WriteBack();
  journal_.Settle();
}

void RecordRewriter::WriteBack() {
  if (dirty_ == 0) return;
  const auto bytes = static_cast<std::size_t>(dirty_) * file_.recordLength();
  dirty_ = 0;  // a failed write is not tried again
  journal_.Overwrite(first_, std::span<const std::uint8_t>(original_).first(bytes),
                     std::span<const std::uint8_t>(block_).first(bytes));
  // What is on the file now is what a later flush of this block starts from.
  std::copy_n(block_.begin(), bytes, original_.begin());
}

void RecordRewriter::Close() {
  WriteBack();
  journal_.Close();
}

}  // namespace brightpost::exchange
