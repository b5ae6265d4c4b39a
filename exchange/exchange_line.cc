#include "exchange/exchange_line.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/format/codec.h"

namespace brightpost::exchange {
namespace {

constexpr std::array<std::size_t, 8> kWidths = {30, 30, 30, 16, 2, 9, 4, 2};

// The characters that frame the eight values of a written line (quotes, commas, CR LF);
// 0 where a value's bytes go.
constexpr std::array<char, kExchangeLineLength> FrameCharacters() {
  std::array<char, kExchangeLineLength> frame{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < kWidths.size(); ++i) {
    if (i > 0) frame[at++] = ',';
    frame[at++] = '"';
    at += kWidths[i];
    frame[at++] = '"';
  }
  frame[at++] = '\r';
  frame[at] = '\n';
  return frame;
}
constexpr std::array<char, kExchangeLineLength> kFrameChar = FrameCharacters();

// 0xFF where a written line has a frame character, 0 where a value's bytes go.
constexpr std::array<std::uint8_t, kExchangeLineLength> FrameMask() {
  std::array<std::uint8_t, kExchangeLineLength> mask{};
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = kFrameChar[i] != 0 ? 0xFF : 0;
  return mask;
}
constexpr std::array<std::uint8_t, kExchangeLineLength> kFrameMask = FrameMask();

// Where each value starts in a written line.
constexpr std::array<std::size_t, 8> ValueStarts() {
  std::array<std::size_t, 8> starts{};
  std::size_t at = 1;
  for (std::size_t i = 0; i < kWidths.size(); ++i) {
    starts[i] = at;
    at += kWidths[i] + 3;
  }
  return starts;
}
constexpr std::array<std::size_t, 8> kValueStarts = ValueStarts();

// A double quote inside a value becomes an apostrophe so that the quoting stays intact.
// Almost no value holds one: the quotes of the line are counted first (a loop the
// compiler turns into vector code), and only a line with more than its 16 is rewritten.
void QuotesToApostrophes(ExchangeLine& line) {
  std::uint8_t quotes = 0;
  for (const char c : line) quotes += c == '"' ? 1 : 0;
  if (quotes == 16) return;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"' && kFrameChar[i] == 0) line[i] = '\'';
  }
}

// As QuotesToApostrophes, on a line in place.
void QuotesToApostrophes(char* line) {
  std::uint8_t quotes = 0;
  for (std::size_t i = 0; i < kExchangeLineLength; ++i) quotes += line[i] == '"' ? 1 : 0;
  if (quotes == 16) return;
  for (std::size_t i = 0; i < kExchangeLineLength; ++i) {
    if (line[i] == '"' && kFrameChar[i] == 0) line[i] = '\'';
  }
}

// A data line with every value blank: the frame, and the slush code's two blanks.
constexpr std::array<char, kExchangeLineLength> BlankLine() {
  std::array<char, kExchangeLineLength> line = kFrameChar;
  for (char& c : line) c = c == 0 ? ' ' : c;
  return line;
}
constexpr std::array<char, kExchangeLineLength> kBlankLine = BlankLine();

// Where the seven exchanged fields lie in a stored record (the record codec's layout).
struct StoredField {
  std::size_t offset;
  std::size_t width;
};
constexpr std::array<StoredField, 7> kStoredFields = {{
    {1, 30},    // company
    {71, 30},   // address 1
    {101, 30},  // address 2
    {131, 16},  // city
    {147, 2},   // state
    {149, 9},   // zip
    {212, 4},   // carrier route
}};

// Writes a value of exactly `width` bytes in double quotes, then `after` (',' or CR).
char* PutItem(char* out, const char* value, std::size_t width) {
  *out++ = '"';
  std::memcpy(out, value, width);
  out += width;
  *out++ = '"';
  return out;
}

template <std::size_t N>
char* PutField(char* out, const TextField<N>& field) {
  out = PutItem(out, field.bytes.data(), N);
  *out++ = ',';
  return out;
}

ExchangeLine BuildLine(const std::array<std::string_view, 8>& values) {
  ExchangeLine line;
  char* out = line.data();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) *out++ = ',';
    std::string value(values[i].substr(0, kWidths[i]));
    value.resize(kWidths[i], ' ');
    out = PutItem(out, value.data(), value.size());
  }
  *out++ = '\r';
  *out = '\n';
  QuotesToApostrophes(line);
  return line;
}

}  // namespace

// The caption line's items, as the export writes them and the import knows them.
constexpr std::array<std::string_view, 8> kCaptions = {"Company", "Address 1", "Address 2", "City",
                                                       "ST",      "Zip  ____", "CR99",      "SL"};

ExchangeLine HeaderLine() { return BuildLine(kCaptions); }

ExchangeLine DataLine(const MailRecord& record, bool mayHoldQuotes) {
  ExchangeLine line;
  char* out = line.data();
  out = PutField(out, record.company);
  out = PutField(out, record.address1);
  out = PutField(out, record.address2);
  out = PutField(out, record.city);
  out = PutField(out, record.state);
  out = PutField(out, record.zip);
  out = PutField(out, record.carrierRoute);
  out = PutItem(out, "  ", 2);  // the slush code, for the coder to fill in
  *out++ = '\r';
  *out = '\n';
  if (mayHoldQuotes) QuotesToApostrophes(line);
  return line;
}

void PutDataLine(std::span<const std::uint8_t, MailRecord::kSize> image,
                 std::span<char, kExchangeLineLength> out) {
  char* line = out.data();
  std::memcpy(line, kBlankLine.data(), kExchangeLineLength);
  static_assert(kStoredFields.size() + 1 == kWidths.size());
  // Unrolled, so that every copy has a constant length (a few moves, no call).
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (std::memcpy(line + kValueStarts[I], image.data() + kStoredFields[I].offset,
                 kStoredFields[I].width),
     ...);
  }
  (std::make_index_sequence<kStoredFields.size()>());
  QuotesToApostrophes(line);
}

namespace {

// A line exactly as the export writes it (every frame character in its place, no quote
// inside a value) has its items at fixed places: the general reading gives the same.
bool IsWrittenLayout(std::string_view line) {
  constexpr std::size_t kLength = kExchangeLineLength - 2;  // without CR LF
  if (line.size() != kLength) return false;
  // One pass the compiler turns into vector code: the frame characters in their places,
  // and no quote besides the frame's 16.
  std::uint8_t misplaced = 0;
  std::uint8_t quotes = 0;
  for (std::size_t i = 0; i < kLength; ++i) {
    const auto c = static_cast<std::uint8_t>(line[i]);
    misplaced |= (c ^ static_cast<std::uint8_t>(kFrameChar[i])) & kFrameMask[i];
    quotes += c == '"' ? 1 : 0;
  }
  return misplaced == 0 && quotes == 16;
}

}  // namespace

std::optional<ExchangeRecord> ParseExchangeLine(std::string_view line) {
  if (IsWrittenLayout(line)) {
    const auto item = [&](std::size_t i) { return line.substr(kValueStarts[i], kWidths[i]); };
    return ExchangeRecord{item(0), item(1), item(2), item(3), item(4), item(5), item(6), item(7)};
  }
  std::array<std::string_view, 8> items;
  std::size_t pos = 0;
  const std::size_t end = line.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    while (pos < end && line[pos] == ' ') ++pos;
    if (pos < end && line[pos] == '"') {
      // A quoted item: the text up to the next quote, commas and blanks included. What
      // follows the closing quote up to the comma is not part of any item.
      const std::size_t first = pos + 1;
      std::size_t close = line.find('"', first);
      if (close == std::string_view::npos) close = end;
      items[i] = line.substr(first, close - first);
      pos = close < end ? close + 1 : end;
      if (pos < end && line[pos] != ',') {
        const std::size_t comma = line.find(',', pos);
        pos = comma == std::string_view::npos ? end : comma;
      }
    } else {
      const std::size_t comma = line.find(',', pos);
      const std::size_t stop = comma == std::string_view::npos ? end : comma;
      items[i] = line.substr(pos, stop - pos);
      pos = stop;
    }
    if (i + 1 == items.size()) break;     // the line end (or the next comma) ends the eighth
    if (pos >= end) return std::nullopt;  // no comma: fewer than eight items
    ++pos;                                // the comma
  }
  return ExchangeRecord{items[0], items[1], items[2], items[3],
                        items[4], items[5], items[6], items[7]};
}

ExchangeWriter::ExchangeWriter(TextWriter writer)
    : writer_(std::move(writer)), buffer_(kBufferLines * kExchangeLineLength) {}

ExchangeWriter::ExchangeWriter(ExchangeWriter&& other) noexcept
    : writer_(std::move(other.writer_)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

ExchangeWriter::~ExchangeWriter() {
  try {
    Close();
  } catch (const FileError&) {
    // Documented: call Close() to see the error.
  }
}

std::span<char, kExchangeLineLength> ExchangeWriter::NextLine() {
  if (used_ == buffer_.size()) Flush();
  const std::span<char, kExchangeLineLength> line(buffer_.data() + used_, kExchangeLineLength);
  used_ += kExchangeLineLength;
  return line;
}

void ExchangeWriter::Flush() {
  const std::size_t used = std::exchange(used_, 0);  // a failed write drops its lines
  writer_.Write(std::string_view(buffer_.data(), used));
}

void ExchangeWriter::WriteHeader() {
  const ExchangeLine line = HeaderLine();
  std::ranges::copy(line, NextLine().begin());
}

void ExchangeWriter::Write(const MailRecord& record, bool mayHoldQuotes) {
  const ExchangeLine line = DataLine(record, mayHoldQuotes);
  std::ranges::copy(line, NextLine().begin());
}

void ExchangeWriter::WriteRecord(std::span<const std::uint8_t, MailRecord::kSize> image) {
  PutDataLine(image, NextLine());
}

void ExchangeWriter::StartWriteBack() {
  if (used_ > 0) Flush();
  writer_.StartWriteBack();
}

void ExchangeWriter::Close() {
  if (used_ > 0) {
    try {
      Flush();
    } catch (...) {
      try {
        writer_.Close();  // closed however the last write went
      } catch (const FileError&) {
        // The first failure is the one reported.
      }
      throw;
    }
  }
  writer_.Close();
}

ExchangeReader::ExchangeReader(RecordFile bytes, std::string path, std::size_t blockBytes)
    : bytes_(std::move(bytes)),
      path_(std::move(path)),
      readBytes_(std::max<std::size_t>(blockBytes, 1)),
      // No larger than the file (a diskette's file is a third of a block), and left as it
      // is: only bytes read into it are looked at.
      bufferBytes_(std::max(std::min(readBytes_, static_cast<std::size_t>(std::max<std::int64_t>(
                                                     bytes_.RecordCount(), 0))),
                            kMaxLineBytes + 2)),
      buffer_(std::make_unique_for_overwrite<char[]>(bufferBytes_)) {}

void ExchangeReader::Fill() {
  // Keeps the unread part (less than a line and its line end, which is never longer than
  // the bound), and reads on behind it.
  std::copy(buffer_.get() + pos_, buffer_.get() + end_, buffer_.get());
  end_ -= pos_;
  pos_ = 0;
  const std::size_t room = std::min(bufferBytes_ - end_, readBytes_);
  const std::int64_t got = bytes_.ReadBlock(
      nextByte_, static_cast<std::int64_t>(room),
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer_.get() + end_), room));
  if (got == 0) atEnd_ = true;
  nextByte_ += got;
  end_ += static_cast<std::size_t>(got);
}

bool ExchangeReader::NextLine(std::string_view& line) {
  // A line is the bytes up to LF (a CR before it belongs to the line end); the last line
  // may have no line end. Lines are looked for in the block as read and handed out as
  // views into it. A line longer than the bound is refused at once, so that the buffer
  // never grows (a file of CR line ends, say, is one line as long as the file).
  for (;;) {
    if (pos_ < end_ && buffer_[pos_] == '\x1A') {  // DOS end-of-file mark at a line's start
      pos_ = end_;
      atEnd_ = true;
      return false;
    }
    const char* first = buffer_.get() + pos_;
    const std::size_t left = end_ - pos_;
    const auto* lf =
        static_cast<const char*>(std::memchr(first, '\n', std::min(left, kMaxLineBytes + 2)));
    std::size_t length;
    std::size_t next;
    if (lf != nullptr) {
      length = static_cast<std::size_t>(lf - first);
      next = pos_ + length + 1;
    } else if (left > kMaxLineBytes + 1) {
      TooLong(first);
    } else if (!atEnd_) {
      Fill();
      continue;
    } else if (left > 0) {
      length = left;  // the last line, without a line end
      next = end_;
    } else {
      return false;
    }
    if (length > 0 && first[length - 1] == '\r') --length;
    if (length > kMaxLineBytes) TooLong(first);
    line = std::string_view(first, length);
    pos_ = next;
    return true;
  }
}

void ExchangeReader::TooLong(const char* first) const {
  const std::string at = "line " + std::to_string(lineNumber_ + 1) + " of " + path_;
  if (std::memchr(first, '\r', kMaxLineBytes) != nullptr) {
    throw ExchangeFormatError(at + " has no LF within " + std::to_string(kMaxLineBytes) +
                              " bytes: its lines end in CR alone (save it with CR LF or LF "
                              "line ends)");
  }
  throw ExchangeFormatError(at + " is longer than " + std::to_string(kMaxLineBytes) + " bytes");
}

bool ExchangeReader::Next(ExchangeRecord& record) {
  std::string_view line;
  if (!NextLine(line)) return false;
  ++lineNumber_;
  std::optional<ExchangeRecord> items = ParseExchangeLine(line);
  if (!items) {
    throw ExchangeFormatError("line " + std::to_string(lineNumber_) + " of " + path_ +
                              " has fewer than eight items");
  }
  record = *items;
  return true;
}

ExchangeReader OpenExchangeReader(const FileSystem& files, std::string_view name) {
  const std::string path = files.Resolve(name);
  // Opening a record file creates it when missing; an exchange file must already exist.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw FileError(path, error ? error.value() : ENOENT, "cannot open");
  }
  return ExchangeReader(files.OpenRecords(name, 1, OpenMode::kShared), path);
}

void ExchangeReader::SkipHeader() {
  // The caption is known by its eight items, blanks around them and letter case aside (a
  // coder may return it shortened or unquoted). A file that does not start with it is not
  // one of ours, or lost its first line, which would store every line into the record
  // before its own.
  std::string_view line;
  std::optional<ExchangeRecord> items;
  if (NextLine(line)) items = ParseExchangeLine(line);
  const auto isCaption = [](std::string_view item, std::string_view caption) {
    const std::size_t from = item.find_first_not_of(' ');
    if (from == std::string_view::npos) return caption.empty();
    item = item.substr(from, item.find_last_not_of(' ') + 1 - from);
    return std::equal(item.begin(), item.end(), caption.begin(), caption.end(),
                      [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
  };
  const auto isCaptionLine = [&](const ExchangeRecord& r) {
    const std::array<std::string_view, 8> got = {
        r.company, r.address1, r.address2, r.city, r.state, r.zip, r.carrierRoute, r.slushCode};
    return std::ranges::equal(got, kCaptions, isCaption);
  };
  if (!items || !isCaptionLine(*items)) {
    throw ExchangeFormatError(path_ + " does not start with the caption line the export writes");
  }
  ++lineNumber_;
}

namespace {

// A whole number below 2^24 in magnitude as the stored single, exactly (the usual slush
// code is one or two digits; going through a double costs more than the rest of a line).
MbfSingle SmallWhole(std::int32_t value) {
  MbfSingle single;
  if (value == 0) return single;
  const bool negative = value < 0;
  const auto magnitude = static_cast<std::uint32_t>(negative ? -value : value);
  const int power = std::bit_width(magnitude) - 1;  // value = 2^power * (1 + m / 2^23)
  const std::uint32_t mantissa = (magnitude << (23 - power)) & 0x7FFFFF;
  single.bytes = {static_cast<std::uint8_t>(mantissa & 0xFF),
                  static_cast<std::uint8_t>((mantissa >> 8) & 0xFF),
                  static_cast<std::uint8_t>((mantissa >> 16) | (negative ? 0x80 : 0)),
                  static_cast<std::uint8_t>(power + 129)};
  return single;
}

}  // namespace

MbfSingle SlushWhole(std::int32_t value) {
  constexpr std::int32_t kExact = 1 << 24;
  return value > -kExact && value < kExact ? SmallWhole(value) : MbfSingle::FromWhole(value);
}

std::optional<MbfSingle> SlushNumber(std::string_view item) {
  std::size_t pos = 0;
  while (pos < item.size() && item[pos] == ' ') ++pos;
  {  // The usual slush code: a few digits (or none) and no decimal point.
    std::size_t at = pos;
    std::int32_t whole = 0;
    while (at < item.size() && at - pos < 9 && item[at] >= '0' && item[at] <= '9') {
      whole = whole * 10 + (item[at++] - '0');
    }
    const bool stopped = at == item.size() || (at - pos < 9 && item[at] != '.');
    const bool isSigned = at == pos && at < item.size() && (item[at] == '-' || item[at] == '+');
    if (stopped && !isSigned) return at == pos ? MbfSingle{} : SlushWhole(whole);
  }
  std::string number;
  if (pos < item.size() && (item[pos] == '-' || item[pos] == '+')) {
    if (item[pos] == '-') number += '-';
    ++pos;
  }
  bool digits = false;
  auto takeDigits = [&] {
    while (pos < item.size() && item[pos] >= '0' && item[pos] <= '9') {
      number += item[pos++];
      digits = true;
    }
  };
  takeDigits();
  if (pos < item.size() && item[pos] == '.') {
    number += item[pos++];
    takeDigits();
  }
  if (!digits) return MbfSingle{};
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec != std::errc()) return std::nullopt;  // beyond any double
  return MbfSingle::FromDouble(value);
}

namespace {

// Stores an item into its field, unless the item is what the export wrote for the field
// as it stands: then the field keeps its bytes, double quotes included.
template <std::size_t N>
void StoreItem(TextField<N>& field, std::string_view item) {
  // The common case first, compared at its constant width: returned as written.
  if (item.size() == N && std::memcmp(field.bytes.data(), item.data(), N) == 0) return;
  const std::size_t n = std::min(item.size(), N);
  const auto blankFrom = [&](std::size_t i) {
    return std::all_of(field.bytes.begin() + static_cast<std::ptrdiff_t>(i), field.bytes.end(),
                       [](char c) { return c == ' '; });
  };
  // The common case first: the field came back as it went out, without quotes in it.
  if (std::memcmp(field.bytes.data(), item.data(), n) == 0 && blankFrom(n)) return;
  bool asWritten = blankFrom(n);
  for (std::size_t i = 0; asWritten && i < n; ++i) {
    asWritten = item[i] == (field.bytes[i] == '"' ? '\'' : field.bytes[i]);
  }
  if (!asWritten) field.Set(item);
}

}  // namespace

void StoreExchangeRecord(const ExchangeRecord& items, SlushOption option, MailRecord& record) {
  std::optional<MbfSingle> number;
  if (option == SlushOption::kNumeric) {
    number = SlushNumber(items.slushCode);
    if (!number) throw ExchangeFormatError("slush code too large to store as a number");
  }
  StoreItem(record.company, items.company);
  StoreItem(record.address1, items.address1);
  StoreItem(record.address2, items.address2);
  StoreItem(record.city, items.city);
  StoreItem(record.state, items.state);
  StoreItem(record.zip, items.zip);
  StoreItem(record.carrierRoute, items.carrierRoute);
  if (option == SlushOption::kDataLine) record.dataLine.Set(items.slushCode);
  if (number) record.numeric = *number;
}

}  // namespace brightpost::exchange
