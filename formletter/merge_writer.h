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
  // The values of a record written one after the other at a place in the line that the
  // caller holds (in a register, where the writer's own end would be stored and read again
  // after each value): the writer's Start gives it room for a number of characters, which
  // its values must not pass, and its End takes them as the record's.
  class Cursor {
   public:
    explicit Cursor(char* at) : at_(at) {}
    [[gnu::always_inline]] void AppendValue(std::string_view value) {
      char* const out = OpenValue(at_);
      if (!value.empty()) std::memcpy(out, value.data(), value.size());
      CloseValue(out + value.size());
    }
    // CleanText(text): room for text.size() + 3.
    [[gnu::always_inline]] void AppendCleanValue(std::string_view text) {
      CloseValue(WriteCleanText(text, OpenValue(at_)));
    }
    // A value made straight into the line: make(out) writes it at `out` and returns its
    // end. Room for the most it writes + 3.
    template <class Make>
    [[gnu::always_inline]] void AppendMadeValue(Make&& make) {
      CloseValue(make(OpenValue(at_)));
    }
    // AppendValue of a value whose first kPaddedValue characters may all be read, however
    // short it is: one copy of that constant size for any value up to it (a copy of a
    // varying size is a call of its own). Room for max(kPaddedValue, value.size()) + 3.
    [[gnu::always_inline]] void AppendPaddedValue(std::string_view value) {
      AppendReadableValue<kPaddedValue>(value);
    }
    // The same for a value whose first kReadable characters may be read. Room for
    // max(kReadable, value.size()) + 3.
    template <std::size_t kReadable>
    [[gnu::always_inline]] void AppendReadableValue(std::string_view value) {
      if (value.size() > kReadable) return AppendValue(value);
      char* const out = OpenValue(at_);
      std::memcpy(out, value.data(), kReadable);
      CloseValue(out + value.size());
    }
    char* at() const { return at_; }
    std::size_t count() const { return count_; }

   private:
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
      at_ = end + 1;
      ++count_;
    }

    char* at_;
    std::size_t count_ = 0;
  };
  static constexpr std::size_t kPaddedValue = 32;

  // A cursor at the end of the line built so far, with room for `most` characters.
  Cursor Start(std::size_t most) { return Cursor(Room(most)); }
  // The values of the cursor, which Start gave, join the line.
  void Take(const Cursor& cursor) {
    end_ = cursor.at();
    count_ += cursor.count();
  }

  // Each value on a cursor of its own (the line is kept from record to record: no
  // allocation once it has grown to the longest line); defined here so that callers
  // holding a DelimitedWriter get them inlined.
  void AppendValue(std::string_view value) override {
    Cursor cursor = Start(value.size() + 3);
    cursor.AppendValue(value);
    Take(cursor);
  }
  void AppendCleanValue(std::string_view text) override {
    Cursor cursor = Start(text.size() + 3);
    cursor.AppendCleanValue(text);
    Take(cursor);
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
