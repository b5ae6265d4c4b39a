#include "exchange/record_rewriter.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace brightpost::exchange {

RecordRewriter::RecordRewriter(RecordFile& file, std::int64_t blockRecords)
    : file_(file),
      count_(file.RecordCount()),
      blockRecords_(std::max<std::int64_t>(blockRecords, 1)),
      block_(static_cast<std::size_t>(blockRecords_) * file.recordLength()) {}

std::span<std::uint8_t> RecordRewriter::Record(std::int64_t n) {
  const std::size_t length = file_.recordLength();
  if (n < first_ || n > count_) {
    throw FileError(file_.path(), EINVAL, "cannot rewrite record " + std::to_string(n) + " of");
  }
  if (n >= first_ + loaded_) {
    Flush();
    first_ = n;
    loaded_ = file_.ReadBlock(n, std::min(blockRecords_, count_ - n + 1), block_);
    if (loaded_ == 0) throw FileError(file_.path(), 0, "no record " + std::to_string(n) + " in");
  }
  dirty_ = std::max(dirty_, n - first_ + 1);
  return std::span<std::uint8_t>(block_).subspan(static_cast<std::size_t>(n - first_) * length,
                                                 length);
}

void RecordRewriter::Flush() {
  if (dirty_ == 0) return;
  const auto bytes = static_cast<std::size_t>(dirty_) * file_.recordLength();
  dirty_ = 0;  // a failed write is not tried again
  file_.WriteBlock(first_, std::span<const std::uint8_t>(block_).first(bytes));
}

}  // namespace brightpost::exchange
