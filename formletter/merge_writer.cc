#include "formletter/merge_writer.h"

namespace brightpost::formletter {

namespace {

constexpr char kEndOfField = '\x12';                   // Ctrl-R
constexpr std::string_view kEndOfRecord = "\x05\r\n";  // Ctrl-E and the line end
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void DelimitedWriter::AppendValue(std::string_view value) {
  if (count_ > 0) line_ += ',';
  line_ += '"';
  line_.append(value);
  line_ += '"';
  ++count_;
}

void DelimitedWriter::EndRecord() {
  if (count_ > 0) {
    line_.append(kLineEnd);
    sink_.Write(line_);
  }
  line_.clear();
  count_ = 0;
}

void WordPerfectWriter::AppendValue(std::string_view value) {
  record_.append(value);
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
