/*
 * Assembles the values of one record in a reused buffer, quoted and comma-separated or ended by
 * control characters, and hands the finished record to the sink. Both writers empty their buffer
 * after the write, so the next value starts a new record. They hold the sink by reference, so it
 * must outlive them.
 */
#include "formletter/merge_writer.h"

#include <algorithm>

namespace brightpost::formletter {

namespace {

constexpr char kEndOfField = '\x12';                   // Ctrl-R
constexpr std::string_view kEndOfRecord = "\x05\r\n";  // Ctrl-E and the line end
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kFirstBufferSize = 256;  // room for a usual line from the start

}  // namespace

void MergeWriter::AppendCleanValue(std::string_view text) { AppendValue(CleanText(text)); }

DelimitedWriter::DelimitedWriter(ByteSink& sink)
    : sink_(sink),
      buffer_(kFirstBufferSize, ' '),
      end_(buffer_.data()),
      limit_(buffer_.data() + buffer_.size()) {}

// The used length is taken before the resize, which can move the text and leave both pointers
// dangling. Doubling keeps growth rare, and the other bound covers one long value: 250 used and
// 600 asked gives 850, not 512.
void DelimitedWriter::Grow(std::size_t size) {
  const auto used = static_cast<std::size_t>(end_ - buffer_.data());
  buffer_.resize(std::max(2 * buffer_.size(), used + size));
  end_ = buffer_.data() + used;
  limit_ = buffer_.data() + buffer_.size();
}

void DelimitedWriter::EndRecord() {
  if (count_ > 0) {
    // May move the buffer, so `line` is taken only afterwards.
    char* const out = Room(kLineEnd.size());
    std::copy(kLineEnd.begin(), kLineEnd.end(), out);
    end_ = out + kLineEnd.size();
    // From after the comma of the first value.
    const char* const line = buffer_.data() + 1;
    sink_.Write(std::string_view(line, static_cast<std::size_t>(end_ - line)));
  }
  end_ = buffer_.data();
  count_ = 0;
}

void WordPerfectWriter::AppendValue(std::string_view value) {
  record_.append(value);
  record_ += kEndOfField;
}

void WordPerfectWriter::AppendCleanValue(std::string_view text) {
  AppendCleanText(text, record_);
  record_ += kEndOfField;
}

void WordPerfectWriter::EndRecord() {
  record_.append(kEndOfRecord);
  sink_.Write(record_);
  record_.clear();
}

std::unique_ptr<MergeWriter> MakeMergeWriter(char outputType, ByteSink& sink) {
  if (outputType == 'W') return std::make_unique<WordPerfectWriter>(sink);
  return std::make_unique<DelimitedWriter>(sink);
}

}  // namespace brightpost::formletter
