#include "exchange/exchange_line.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace brightpost::exchange {
namespace {

// Appends `value` at `out` in double quotes, double quotes inside turned into apostrophes
// so that the quoting stays intact; returns the position after the closing quote.
char* PutItem(char* out, std::string_view value) {
  *out++ = '"';
  for (const char c : value) *out++ = c == '"' ? '\'' : c;
  *out++ = '"';
  return out;
}

ExchangeLine BuildLine(const std::array<std::string_view, 8>& values) {
  ExchangeLine line;
  char* out = line.data();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) *out++ = ',';
    out = PutItem(out, values[i]);
  }
  *out++ = '\r';
  *out++ = '\n';
  return line;
}

std::string_view Padded(std::string_view caption, std::size_t width, std::string& storage) {
  storage.assign(caption.substr(0, width));
  storage.resize(width, ' ');
  return storage;
}

constexpr std::string_view kTwoBlanks = "  ";

}  // namespace

ExchangeLine HeaderLine() {
  std::array<std::string, 8> storage;
  return BuildLine({Padded("Company", 30, storage[0]), Padded("Address 1", 30, storage[1]),
                    Padded("Address 2", 30, storage[2]), Padded("City", 16, storage[3]),
                    Padded("ST", 2, storage[4]), Padded("Zip  ____", 9, storage[5]),
                    Padded("CR99", 4, storage[6]), Padded("SL", 2, storage[7])});
}

ExchangeLine DataLine(const MailRecord& record) {
  return BuildLine({record.company.View(), record.address1.View(), record.address2.View(),
                    record.city.View(), record.state.View(), record.zip.View(),
                    record.carrierRoute.View(), kTwoBlanks});
}

std::optional<ExchangeRecord> ParseExchangeLine(std::string_view line) {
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
      const std::size_t comma = line.find(',', pos);
      pos = comma == std::string_view::npos ? end : comma;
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

void ExchangeWriter::WriteHeader() {
  const ExchangeLine line = HeaderLine();
  writer_.Write(std::string_view(line.data(), line.size()));
}

void ExchangeWriter::Write(const MailRecord& record) {
  const ExchangeLine line = DataLine(record);
  writer_.Write(std::string_view(line.data(), line.size()));
}

bool ExchangeReader::Next(ExchangeRecord& record) {
  std::optional<std::string> line = reader_.ReadLine();
  if (!line) return false;
  ++lineNumber_;
  line_ = std::move(*line);
  std::optional<ExchangeRecord> items = ParseExchangeLine(line_);
  if (!items) {
    throw ExchangeFormatError("line " + std::to_string(lineNumber_) + " of " + path_ +
                              " has fewer than eight items");
  }
  record = *items;
  return true;
}

void ExchangeReader::SkipHeader() {
  ExchangeRecord ignored;
  if (!Next(ignored)) throw ExchangeFormatError("no caption line in " + path_);
}

std::optional<MbfSingle> SlushNumber(std::string_view item) {
  std::size_t pos = 0;
  while (pos < item.size() && item[pos] == ' ') ++pos;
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
  const TextField<N> value(item);
  TextField<N> written = field;
  std::replace(written.bytes.begin(), written.bytes.end(), '"', '\'');
  if (value != written) field = value;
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
