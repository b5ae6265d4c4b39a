#include "common/ui/counter_line.h"

#include <algorithm>
#include <stdexcept>

namespace brightpost {
namespace {

// A sign, 19 digits and 6 commas.
constexpr std::size_t kLongestNumber = 26;

// The longest number with its padding and trailing blanks.
std::size_t LongestNumber(const CounterFormat& format) {
  return std::max<std::size_t>(kLongestNumber + 1,
                               static_cast<std::size_t>(std::max(format.width, 0))) +
         static_cast<std::size_t>(std::max(format.trailingBlanks, 0));
}

// The number of `value` with its sign, right-aligned at the end of `number`; returns
// where it begins.
std::size_t FormatNumber(const CounterFormat& format, std::int64_t value,
                         std::array<char, kLongestNumber + 1>& number) {
  const bool negative = value < 0;
  // Digits of the magnitude as unsigned, so that the most negative value has one too.
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::size_t begin = number.size();
  int digits = 0;
  do {
    if (format.grouped && digits > 0 && digits % 3 == 0) number[--begin] = ',';
    number[--begin] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0);
  if (negative) {
    number[--begin] = '-';
  } else if (format.signBlank) {
    number[--begin] = ' ';
  }
  return begin;
}

// Calls put for each character of the line after its caption: the padding, the number
// and the trailing blanks.
template <class Put>
void ForEachCharacter(const CounterFormat& format, std::int64_t value, Put&& put) {
  std::array<char, kLongestNumber + 1> number;
  const std::size_t begin = FormatNumber(format, value, number);
  const std::size_t numberLength = number.size() - begin;
  const auto width = static_cast<std::size_t>(std::max(format.width, 0));
  for (std::size_t k = numberLength; k < width; ++k) put(' ');
  for (std::size_t k = begin; k < number.size(); ++k) put(number[k]);
  for (int k = 0; k < format.trailingBlanks; ++k) put(' ');
}

}  // namespace

CounterLine::CounterLine(Ui& ui, int row, int column, const CounterFormat& format)
    : screen_(ui.screen()),
      row_(row),
      column_(column),
      attribute_(screen_.TextAttribute()),
      format_(format),
      captionLength_(format.caption.size()) {
  if (captionLength_ + LongestNumber(format) > kCapacity || column < 1) {
    throw std::invalid_argument("counter line longer than a screen row");
  }
  std::copy(format.caption.begin(), format.caption.end(), text_.begin());
  format_.caption = {};  // the caption lives in text_
}

void CounterLine::Draw(std::size_t index, char c) {
  text_[index] = c;
  screen_.Set(row_, column_ + static_cast<int>(index),
              Cell{static_cast<std::uint8_t>(c), attribute_});
}

void CounterLine::SetCell(std::size_t index, char c) {
  if (text_[index] != c) Draw(index, c);
}

void CounterLine::ShowWhole(std::int64_t value) {
  // text_ holds what the cells show: a cell is written only when it differs, except
  // when the whole line is drawn afresh.
  const bool afresh = !drawn_;
  if (afresh) {
    for (std::size_t i = 0; i < captionLength_; ++i) Draw(i, text_[i]);
  }
  std::size_t i = captionLength_;
  ForEachCharacter(format_, value, [&](char c) {
    if (afresh || text_[i] != c) Draw(i, c);
    ++i;
  });
  const std::size_t length = i;
  if (!afresh) {
    for (; i < length_; ++i) SetCell(i, ' ');
  }
  length_ = length;
  lastDigit_ = length - static_cast<std::size_t>(std::max(format_.trailingBlanks, 0)) - 1;
  value_ = value;
  drawn_ = true;
}

std::string CounterText(const CounterFormat& format, std::int64_t value) {
  std::string text(format.caption);
  ForEachCharacter(format, value, [&](char c) { text += c; });
  return text;
}

}  // namespace brightpost
