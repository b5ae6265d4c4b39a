/*
 * Converts numbers to screen and stored text and runs the keyed entry of one amount. A starting
 * value becomes field text in InitialText, the FieldEditor returns the edited text, and
 * MaskedEntryValue cuts that text to the mask and has ReadNumber parse it. NumberEntry repeats
 * this path while the result is negative, then prints the accepted value through GroupedNumber.
 * Both number texts start from TwoDecimals, which drops the sign; RangeNumberText puts it back.
 */
#include "selection/number_entry.h"

#include <cmath>
#include <cstdio>

#include "selection/date_entry.h"

namespace brightpost::selection {

namespace {

// The magnitude of a finite value with two decimals ("1234.50").
std::string TwoDecimals(double value) {
  char buffer[400];  // the largest double has 309 whole digits
  std::snprintf(buffer, sizeof buffer, "%.2f", std::fabs(value));
  return buffer;
}

std::string WithoutBlanks(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ') kept += c;
  }
  return kept;
}

// The text a field starts with: the stored form with exactly two decimals. A text
// longer than the field loses its leading blank first, so that no digit is cut off.
std::string InitialText(double value, int cells) {
  // This also empties the field after NumberEntry refuses a value, because it restarts with 0.
  if (value == 0) return "";
  std::string text = RangeNumberText(value);
  const std::size_t point = text.find('.');
  if (point == std::string::npos) {
    text += ".00";
  } else if (text.size() - point == 2) {
    text += '0';
  }
  // 123456789.12 is 13 characters with its blank but has 12 cells; a "-" is kept.
  if (static_cast<int>(text.size()) > cells && text.front() == ' ') text.erase(0, 1);
  return text;
}

}  // namespace

NumberMask ParseNumberMask(std::string_view mask) {
  NumberMask result;
  for (char c : mask) {
    if (c == '#') {
      ++(result.hasPoint ? result.decimals : result.integerDigits);
    } else if (c == '.') {
      result.hasPoint = true;
    } else if (c == ',') {
      ++result.commas;
    }
  }
  return result;
}

std::string GroupedNumber(double value) {
  // Infinity and NaN print without a point, and the grouping loop needs one to know where to stop.
  if (!std::isfinite(value)) value = 0;
  const std::string plain = TwoDecimals(value);
  const std::size_t point = plain.find('.');
  std::string grouped;
  for (std::size_t i = 0; i < point; ++i) {
    // point - i counts the whole digits still to copy: in "1234.50" it is 3 at i = 1, giving
    // "1,234.50". The i > 0 test keeps "100.00" from starting with a comma.
    if (i > 0 && (point - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  return grouped + plain.substr(point);
}

std::string RangeNumberText(double value) {
  if (!std::isfinite(value)) value = 0;
  std::string digits = TwoDecimals(value);
  while (digits.back() == '0') digits.pop_back();
  // Zero stripping stops at the point, so "100.00" ends as "100", not "1".
  if (digits.back() == '.') digits.pop_back();
  if (digits.size() > 1 && digits.front() == '0') digits.erase(0, 1);  // ".5", as BASIC printed it
  if (digits.empty()) digits = "0";
  // A value that rounds to zero, such as -0.001, gets the blank instead of "-0".
  const bool negative = value < 0 && digits != "0";
  return (negative ? "-" : " ") + digits;
}

double MaskedEntryValue(std::string_view text, const NumberMask& mask) {
  const std::size_t point = text.find('.');
  // Blanks go before the cut, so " 123456789.1" keeps its nine whole digits. A "-" does take up
  // one of the positions.
  std::string whole = WithoutBlanks(text.substr(0, point));
  std::string decimals =
      point == std::string_view::npos ? "" : WithoutBlanks(text.substr(point + 1));
  // The digits typed first are kept: an over-long integer part loses its end.
  if (static_cast<int>(whole.size()) > mask.integerDigits) {
    whole.resize(static_cast<std::size_t>(mask.integerDigits));
  }
  if (static_cast<int>(decimals.size()) > mask.decimals) {
    decimals.resize(static_cast<std::size_t>(mask.decimals));
  }
  return ReadNumber(whole + "." + decimals);
}

NumberEntryResult NumberEntry(Ui& ui, int row, int column, std::string_view maskText,
                              double value) {
  const NumberMask mask = ParseNumberMask(maskText);
  const int cells = mask.cells();
  ScreenBuffer& screen = ui.screen();
  const int windowAttribute = screen.TextAttribute();
  FieldEditor editor(ui, NumberVariant(), row, column, cells);
  for (;;) {
    // Clears the column just after the field, which the wider formatted value of an earlier entry
    // may have filled.
    ui.FastPrintAt(row, column + cells, " ", windowAttribute);
    editor.Start(InitialText(value, cells));
    const FieldEntryResult entry = editor.Edit();
    value = MaskedEntryValue(entry.entryText, mask);
    if (value < 0) {
      ui.ErrorTone();
      value = 0;
      continue;
    }
    std::string shown = GroupedNumber(value);
    const auto width = static_cast<std::size_t>(mask.outputWidth());
    // Right-aligns the value. The test also keeps the unsigned subtraction from wrapping when the
    // text is wider, as with 123,456,789.12 (14 characters for 13 columns).
    if (shown.size() < width) shown.insert(0, width - shown.size(), ' ');
    ui.FastPrintAt(row, column, shown, windowAttribute);
    screen.Locate(row, column + editor.position() - 1);
    return NumberEntryResult{value, entry.exit};
  }
}

}  // namespace brightpost::selection
