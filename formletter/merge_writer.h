#pragma once
// The two output forms of the merge file: quote/comma delimited lines and
// WordPerfect secondary merge records (values ended by Ctrl-R, records by Ctrl-E).

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "formletter/selection_names.h"
#include "selection/text_format.h"

namespace brightpost::formletter {

// Where the writers put their bytes (a buffered output file, or a string in tests).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the bytes as they are; a failure is the sink's to report (by exception).
  virtual void Write(std::string_view bytes) = 0;
};

// A sink that collects everything written into one string.
class StringSink final : public ByteSink {
 public:
  void Write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// One output record at a time: AppendValue for each value, then EndRecord. Each
// record reaches the sink in one Write, so a record is never half written.
class MergeWriter {
 public:
  virtual ~MergeWriter() = default;
  virtual void AppendValue(std::string_view value) = 0;
  // Appends CleanText(text) as one value. The writers of the two forms clean it
  // straight into the record they build; this default builds the text first.
  virtual void AppendCleanValue(std::string_view text);
  virtual void EndRecord() = 0;
};

// "value","","value" then CR LF. A record without values writes nothing. Every
// value is written, however many a record has: the form's usual 25 values per
// record are a limit of the old list, and a longer record (the parsed name
// beside 20 other fields) loses nothing this way.
class DelimitedWriter final : public MergeWriter {
 public:
  explicit DelimitedWriter(ByteSink& sink);
  DelimitedWriter(const DelimitedWriter&) = delete;
  DelimitedWriter& operator=(const DelimitedWriter&) = delete;
  // Both build the line in a buffer that is kept from record to record (no allocation
  // once it has grown to the longest line); defined here so that callers holding a
  // DelimitedWriter get them inlined.
  void AppendValue(std::string_view value) override {
    char* const out = OpenValue(Room(value.size() + 3));
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    CloseValue(out + value.size());
  }
  void AppendCleanValue(std::string_view text) override {
    CloseValue(WriteCleanText(text, OpenValue(Room(text.size() + 3))));
  }
  // A value of at most `most` characters made straight into the line: make(out) writes it
  // at `out` (it may write up to `most` characters there) and returns its end.
  template <class Make>
  void AppendMadeValue(std::size_t most, Make&& make) {
    CloseValue(make(OpenValue(Room(most + 3))));
  }
  // AppendValue of a value whose first kPaddedValue characters may all be read, however
  // short it is: one copy of that constant size for any value up to it (a copy of a
  // varying size is a call of its own).
  static constexpr std::size_t kPaddedValue = 32;
  void AppendPaddedValue(std::string_view value) {
    if (value.size() > kPaddedValue) return AppendValue(value);
    char* const out = OpenValue(Room(kPaddedValue + 3));
    std::memcpy(out, value.data(), kPaddedValue);
    CloseValue(out + value.size());
  }
  void EndRecord() override;
  std::size_t ValueCount() const { return count_; }  // values of the record being built

 private:
  // Room for `size` more characters at the end of the line built so far.
  char* Room(std::size_t size) {
    if (static_cast<std::size_t>(limit_ - end_) < size) Grow(size);
    return end_;
  }
  void Grow(std::size_t size);
  // The comma and the opening quote at `out`; returns where the value goes. Every value
  // has its comma: the one before the first value is left out when the line is written.
  static char* OpenValue(char* out) {
    out[0] = ',';
    out[1] = '"';
    return out + 2;
  }
  // The closing quote at `end`, after the value just written.
  void CloseValue(char* end) {
    *end = '"';
    end_ = end + 1;
    ++count_;
  }

  ByteSink& sink_;
  std::string buffer_;     // the line from its first character on; never shrinks
  char* end_ = nullptr;    // the end of the line in buffer_
  char* limit_ = nullptr;  // the end of buffer_
  std::size_t count_ = 0;
};

// value 0x12 for each value, then 0x05 0x0D 0x0A; a record without values is
// 0x05 0x0D 0x0A alone.
class WordPerfectWriter final : public MergeWriter {
 public:
  explicit WordPerfectWriter(ByteSink& sink) : sink_(sink) {}
  void AppendValue(std::string_view value) override;
  void AppendCleanValue(std::string_view text) override;
  void EndRecord() override;

 private:
  ByteSink& sink_;
  std::string record_;
};

// The writer of an outputType: 'W' the WordPerfect form, anything else the delimited form.
std::unique_ptr<MergeWriter> MakeMergeWriter(char outputType, ByteSink& sink);

}  // namespace brightpost::formletter
