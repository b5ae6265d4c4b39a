// The table of label stocks and the user's own stock file.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "labels/label_job.h"
#include "labels/text_io.h"

namespace brightpost::labels {
namespace {

// Describes label sheets, rolls and envelopes as rectangles in points, and turns a stock name into
// one of them. One helper fills in a sheet's geometry; rolls and envelopes build on it, and the
// results form a table made once. The user's file is read line by line into a stock that stays
// open until the next [NAME] or the end of the text, when it is completed, checked, and either
// kept or reported. A lookup tries the built-in table before the user's stocks. Distances run from
// the page's top left corner, and rows and columns count from 1.
constexpr double In(double inches) { return inches * kPointsPerInch; }
constexpr double Mm(double mm) { return mm * kPointsPerMm; }

// The inner margin kept free of print on sheet labels: printers place a sheet within
// about a millimetre, and most cut labels have rounded corners.
constexpr double kSheetPadding = In(1.0 / 12);
constexpr double kRollPadding = In(0.06);

Stock Sheet(std::string id, std::string description, double pageW, double pageH, int columns,
            int rows, double labelW, double labelH, double left, double top, double colPitch,
            double rowPitch, double radius, double padding = kSheetPadding) {
  Stock s;
  s.id = std::move(id);
  s.description = std::move(description);
  s.kind = StockKind::kSheet;
  s.pageWidth = pageW;
  s.pageHeight = pageH;
  s.columns = columns;
  s.rows = rows;
  s.labelWidth = labelW;
  s.labelHeight = labelH;
  s.leftMargin = left;
  s.topMargin = top;
  s.columnPitch = colPitch;
  s.rowPitch = rowPitch;
  s.padding = padding;
  s.cornerRadius = radius;
  return s;
}

// One label a page; the pitch (label and gap) is what a continuous-form printer feeds.
Stock Roll(std::string id, std::string description, double labelW, double labelH, double pitch) {
  // The page is the label alone, so the gap exists only in rowPitch: a 15/16 in label at a 1 in
  // pitch leaves 1/16 in between labels.
  Stock s = Sheet(std::move(id), std::move(description), labelW, labelH, 1, 1, labelW, labelH, 0, 0,
                  labelW, pitch, In(1.0 / 16), kRollPadding);
  s.kind = StockKind::kContinuous;
  return s;
}

// An envelope: its cell is the delivery address area, where the Post Office's readers look
// for the address: half an inch in from the left and right edges, above the barcode clear
// zone (the bottom 5/8 inch), at most 2 3/4 inches up from the bottom edge, right of the
// return address.
Stock Envelope(std::string id, std::string description, double w, double h) {
  // The address starts 42% of the way across, rounded to a whole point: just under 4 in on a 9.5
  // in envelope. The half inch minimum counts only for envelopes narrower than about 1.2 in.
  const double areaLeft = std::max(In(0.5), std::round(w * 0.42));
  // Measured down from the top edge. An envelope 4.125 in high starts its area at 1.375 in; one
  // 3.625 in high would start at 0.875 in, so the 1 in minimum applies and keeps space above for
  // the return address.
  const double areaTop = std::max(h - In(2.75), In(1.0));
  const double areaBottom = h - In(0.625);
  // Width and height are what remains between the area's edges: 3.5 - 1.375 = 2.125 in high for a
  // 4.125 in envelope. One too small for an area gets a size of zero or less, which StockProblem
  // turns down.
  Stock s = Sheet(std::move(id), std::move(description), w, h, 1, 1, w - In(0.5) - areaLeft,
                  areaBottom - areaTop, areaLeft, areaTop, w, h, 0, In(0.05));
  s.kind = StockKind::kEnvelope;
  return s;
}

std::vector<Stock> MakeBuiltIns() {
  const double letterW = In(8.5);
  const double letterH = In(11);
  const double a4W = Mm(210);
  const double a4H = Mm(297);
  std::vector<Stock> t;
  t.push_back(Sheet("5160", "Letter 30-up 2-5/8 x 1 in (5160/8160 size)", letterW, letterH, 3, 10,
                    In(2.625), In(1), In(0.1875), In(0.5), In(2.75), In(1), In(0.0625)));
  t.push_back(Sheet("5161", "Letter 20-up 4 x 1 in (5161 size)", letterW, letterH, 2, 10, In(4),
                    In(1), In(0.15625), In(0.5), In(4.1875), In(1), In(0.0625)));
  t.push_back(Sheet("5162", "Letter 14-up 4 x 1-1/3 in (5162 size)", letterW, letterH, 2, 7, In(4),
                    In(4.0 / 3), In(0.15625), In(5.0 / 6), In(4.1875), In(4.0 / 3), In(0.0625)));
  t.push_back(Sheet("5163", "Letter 10-up 4 x 2 in (5163 size)", letterW, letterH, 2, 5, In(4),
                    In(2), In(0.15625), In(0.5), In(4.1875), In(2), In(0.0625)));
  t.push_back(Sheet("5164", "Letter 6-up 4 x 3-1/3 in (5164 size)", letterW, letterH, 2, 3, In(4),
                    In(10.0 / 3), In(0.15625), In(0.5), In(4.1875), In(10.0 / 3), In(0.0625)));
  // These labels are only half an inch high, so they take a smaller padding: 0.04 in on each side
  // leaves 0.42 in to print on, where the usual 1/12 in would leave 0.33 in.
  t.push_back(Sheet("5167", "Letter 80-up 1-3/4 x 1/2 in return address (5167 size)", letterW,
                    letterH, 4, 20, In(1.75), In(0.5), In(0.3), In(0.5), In(2.05), In(0.5),
                    In(0.0625), In(0.04)));
  // The A4 sheets are centred on the page.
  const auto a4 = [&](std::string id, std::string description, int columns, int rows, double w,
                      double h, double columnGap) {
    // The space left over is split evenly between both sides. For L7160, 210 - 3 * 63.5 - 2 * 2.5
    // = 14.5 mm, so the left margin is 7.25 mm. Rows touch each other, so the top margin counts no
    // gaps.
    const double left = (a4W - columns * w - (columns - 1) * columnGap) / 2;
    const double top = (a4H - rows * h) / 2;
    t.push_back(Sheet(std::move(id), std::move(description), a4W, a4H, columns, rows, w, h, left,
                      top, w + columnGap, h, Mm(2)));
  };
  a4("L7160", "A4 21-up 63.5 x 38.1 mm (L7160 size)", 3, 7, Mm(63.5), Mm(38.1), Mm(2.5));
  a4("L7161", "A4 18-up 63.5 x 46.6 mm (L7161 size)", 3, 6, Mm(63.5), Mm(46.6), Mm(2.5));
  a4("L7162", "A4 16-up 99.1 x 33.9 mm (L7162 size)", 2, 8, Mm(99.1), Mm(33.9), Mm(2.5));
  a4("L7163", "A4 14-up 99.1 x 38.1 mm (L7163 size)", 2, 7, Mm(99.1), Mm(38.1), Mm(2.5));
  a4("L7165", "A4 8-up 99.1 x 67.7 mm (L7165 size)", 2, 4, Mm(99.1), Mm(67.7), Mm(2.5));
  t.push_back(
      Roll("roll-3.5x15/16", "Continuous 1-up 3-1/2 x 15/16 in", In(3.5), In(15.0 / 16), In(1)));
  t.push_back(Roll("roll-4x1", "Continuous 1-up 4 x 1 in", In(4), In(1), In(1.0625)));
  // The long edge is the page width, so width comes first here although the description gives the
  // height first.
  t.push_back(Envelope("env10", "Envelope #10 (4-1/8 x 9-1/2 in)", In(9.5), In(4.125)));
  t.push_back(Envelope("env9", "Envelope #9 (3-7/8 x 8-7/8 in)", In(8.875), In(3.875)));
  t.push_back(Envelope("env6-3/4", "Envelope #6-3/4 (3-5/8 x 6-1/2 in)", In(6.5), In(3.625)));
  t.push_back(Envelope("DL", "Envelope DL (110 x 220 mm)", Mm(220), Mm(110)));
  t.push_back(Envelope("C5", "Envelope C5 (162 x 229 mm)", Mm(229), Mm(162)));
  t.push_back(Envelope("C6", "Envelope C6 (114 x 162 mm)", Mm(162), Mm(114)));
  return t;
}

// Ignores case for ASCII letters only, so "l7160" finds "L7160". The sizes must be compared first:
// std::equal is given no end for b and would read past a shorter one.
bool SameId(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// "2.625in", "63.5mm", "12pt" in points; nullopt without a known unit or a number.
std::optional<double> ParseLength(std::string_view text) {
  text = TrimBlanks(text);
  double factor = 0;
  for (const auto& [unit, f] : {std::pair<std::string_view, double>{"mm", kPointsPerMm},
                                {"in", kPointsPerInch},
                                {"pt", 1.0}}) {
    // The text must be longer than the unit, so a bare "mm" does not match and ends as nullopt.
    if (text.size() > unit.size() && text.substr(text.size() - unit.size()) == unit) {
      factor = f;
      text.remove_suffix(unit.size());
      break;
    }
  }
  if (factor == 0) return std::nullopt;
  text = TrimBlanks(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "2.5.1in" fails. Writing !(value >= 0) also turns down
  // "nan", which from_chars accepts, and the upper limit turns down "inf". The limit applies to
  // the number as written, before it becomes points.
  if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0) || value > 1e5) {
    return std::nullopt;
  }
  return value * factor;
}

// "W x H" as two lengths.
std::optional<std::pair<double, double>> ParseSize(std::string_view text) {
  // No unit contains an x, so the first one is the separator. Each side needs its own unit: "4in x
  // 1in" is read, "4 x 1in" is not.
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = ParseLength(text.substr(0, x));
  const auto h = ParseLength(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

std::optional<int> ParseCount(std::string_view text) {
  text = TrimBlanks(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Whole numbers from 1 to 500: "3.5" fails because parsing stops at the point, and 0 would leave
  // a stock without cells.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 500) {
    return std::nullopt;
  }
  return value;
}

// What is wrong with a whole stock, or empty.
std::string StockProblem(const Stock& s) {
  constexpr double kSlack = 0.5;  // points: rounding in the published sizes
  if (s.pageWidth <= 0 || s.pageHeight <= 0) return "needs a page size (page = W x H)";
  if (s.labelWidth <= 0 || s.labelHeight <= 0) return "needs a label size (label = W x H)";
  // The pitch matters only when there is a second column to place; a smaller one would make labels
  // overlap.
  if (s.columns > 1 && s.columnPitch + kSlack < s.labelWidth) {
    return "the column pitch is smaller than the label width";
  }
  if (s.rows > 1 && s.rowPitch + kSlack < s.labelHeight) {
    return "the row pitch is smaller than the label height";
  }
  // The last cell reaches furthest right and down, so it stands for the whole grid. For 5160 it
  // ends at 0.1875 + 2 * 2.75 + 2.625 = 8.3125 in across and 10.5 in down, inside 8.5 x 11 in.
  const Rect last = s.Cell(s.rows, s.columns);
  if (last.Right() > s.pageWidth + kSlack || last.Bottom() > s.pageHeight + kSlack) {
    return "the labels do not fit on the page";
  }
  // PrintableArea takes the padding off both sides, so twice the padding must be less than each
  // dimension.
  if (2 * s.padding >= s.labelWidth || 2 * s.padding >= s.labelHeight) {
    return "the padding leaves no room to print";
  }
  return {};
}

}  // namespace

// Row 2, column 3 of 5160 starts at 0.1875 + 2 * 2.75 = 5.6875 in across and 0.5 + 1 = 1.5 in
// down.
Rect Stock::Cell(int row, int column) const {
  return Rect{leftMargin + (column - 1) * columnPitch, topMargin + (row - 1) * rowPitch, labelWidth,
              labelHeight};
}

Rect Stock::PrintableArea(int row, int column) const {
  const Rect cell = Cell(row, column);
  return Rect{cell.x + padding, cell.y + padding, cell.width - 2 * padding,
              cell.height - 2 * padding};
}

// The top left corner of an envelope, ending 1/4 in left of the delivery area and 0.1 in above it.
// An envelope 4.125 in high gives 1.375 - 0.375 - 0.1 = 0.9 in of height. Neither dimension goes
// below half an inch.
Rect ReturnAddressArea(const Stock& envelope) {
  const double inset = In(0.375);
  return Rect{inset, inset, std::max(envelope.leftMargin - inset - In(0.25), In(0.5)),
              std::max(envelope.topMargin - inset - In(0.1), In(0.5))};
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<Stock>& BuiltInStocks() {
  static const std::vector<Stock> kStocks = MakeBuiltIns();
  return kStocks;
}

// Collects problems instead of throwing, so one bad line or stock does not lose the others. A line
// with a bad value leaves its field as it was, and the stock is still checked as a whole.
UserStocks ParseUserStocks(std::string_view text, std::string_view fileName) {
  UserStocks result;
  std::optional<Stock> current;
  int currentLine = 0;
  const auto problem = [&](int line, const std::string& what) {
    result.problems.push_back(std::string(fileName) + ":" + std::to_string(line) + ": " + what);
  };
  // Completes and checks the open stock, if there is one. This waits until all its lines are read
  // because the keys may come in any order.
  const auto close = [&] {
    if (!current) return;
    if (current->kind == StockKind::kContinuous) {
      current->pageWidth = current->labelWidth;
      current->pageHeight = current->labelHeight;
      // A pitch left out or too small becomes the label height, meaning no gap.
      if (current->rowPitch < current->labelHeight) current->rowPitch = current->labelHeight;
      current->columns = current->rows = 1;
    }
    // A single column needs no pitch from the user. With several columns a pitch of zero stays and
    // fails the check in StockProblem.
    if (current->columns == 1 && current->columnPitch == 0)
      current->columnPitch = current->labelWidth;
    if (current->rows == 1 && current->rowPitch == 0) current->rowPitch = current->labelHeight;
    if (current->kind == StockKind::kEnvelope && current->pageWidth > 0 &&
        current->pageHeight > 0) {
      // An envelope is worked out from its page size alone: label, grid, margins, pitch, padding
      // and radius lines have no effect on it. Without a page size this step is skipped and
      // StockProblem reports the lack.
      Stock envelope =
          Envelope(current->id, current->description, current->pageWidth, current->pageHeight);
      // Envelope returns a new Stock, so the mark set at the [NAME] line has to be set again.
      envelope.fromUserFile = true;
      *current = envelope;
    }
    if (current->description.empty()) current->description = current->id;
    // Problems of a whole stock are reported at its [NAME] line. The first stock to use a name
    // keeps it, and built-in names are taken from the start, "8160" among them because FindStock
    // maps it to 5160.
    if (const std::string why = StockProblem(*current); !why.empty()) {
      problem(currentLine, "stock " + current->id + ": " + why);
    } else if (FindStock(current->id) ||
               std::any_of(result.stocks.begin(), result.stocks.end(),
                           [&](const Stock& s) { return SameId(s.id, current->id); })) {
      problem(currentLine, "stock " + current->id + ": the name is already taken");
    } else {
      result.stocks.push_back(*current);
    }
    current.reset();
  };

  ForEachSettingsLine(text, [&](const SettingsLine& settingsLine) {
    const int lineNumber = settingsLine.number;
    const std::string_view line = settingsLine.text;
    if (settingsLine.controlCharacter) {
      problem(lineNumber, "a control character in the line");
      return;
    }
    // front() needs at least one character, so ForEachSettingsLine must not pass on an empty line.
    if (line.front() == '[') {
      // Closed before the new header is checked, so that after a bad header the lines below it are
      // refused rather than added to the stock above.
      close();
      if (line.back() != ']' || line.size() < 3) {
        problem(lineNumber, "a stock begins with [NAME]");
        return;
      }
      const std::string_view id = TrimBlanks(line.substr(1, line.size() - 2));
      if (id.empty() || id.find_first_of(" \t") != std::string_view::npos) {
        problem(lineNumber, "a stock name is one word");
        return;
      }
      current = Stock{};
      current->id = std::string(id);
      current->fromUserFile = true;
      // The starting padding whatever the kind: a continuous stock keeps it unless the file gives
      // another.
      current->padding = kSheetPadding;
      currentLine = lineNumber;
      return;
    }
    // Only the first '=' separates, so a description may contain others.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      problem(lineNumber, "expected KEY = VALUE");
      return;
    }
    if (!current) {
      problem(lineNumber, "a setting before the first [NAME]");
      return;
    }
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    const std::string_view value = TrimBlanks(line.substr(eq + 1));
    bool ok = true;
    if (key == "description") {
      current->description = std::string(value);
    } else if (key == "kind") {
      if (value == "sheet") {
        current->kind = StockKind::kSheet;
      } else if (value == "continuous") {
        current->kind = StockKind::kContinuous;
      } else if (value == "envelope") {
        current->kind = StockKind::kEnvelope;
      } else {
        problem(lineNumber, "kind is sheet, continuous or envelope");
        return;
      }
    } else if (key == "page" || key == "label" || key == "margins" || key == "pitch") {
      const auto size = ParseSize(value);
      ok = size.has_value();
      if (ok && key == "page") std::tie(current->pageWidth, current->pageHeight) = *size;
      if (ok && key == "label") std::tie(current->labelWidth, current->labelHeight) = *size;
      // Horizontal value first, as in the other pairs: left x top here, column x row for the
      // pitch.
      if (ok && key == "margins") std::tie(current->leftMargin, current->topMargin) = *size;
      if (ok && key == "pitch") std::tie(current->columnPitch, current->rowPitch) = *size;
      if (!ok) {
        problem(lineNumber, std::string(key) + " takes two lengths with units, as 2.625in x 1in");
        return;
      }
    } else if (key == "padding" || key == "radius") {
      const auto length = ParseLength(value);
      if (!length) {
        problem(lineNumber, std::string(key) + " takes a length with a unit (mm, in or pt)");
        return;
      }
      (key == "padding" ? current->padding : current->cornerRadius) = *length;
    } else if (key == "grid") {
      const std::size_t x = value.find('x');
      const auto columns =
          x == std::string_view::npos ? std::nullopt : ParseCount(value.substr(0, x));
      const auto rows =
          x == std::string_view::npos ? std::nullopt : ParseCount(value.substr(x + 1));
      if (!columns || !rows) {
        problem(lineNumber, "grid takes COLUMNS x ROWS, as 3 x 10");
        return;
      }
      current->columns = *columns;
      current->rows = *rows;
    } else {
      problem(lineNumber, "unknown key " + std::string(key) +
                              " (description, kind, page, label, grid, margins, pitch, padding, "
                              "radius)");
    }
  });
  // No header follows the last stock, so without this call it would be lost.
  close();
  return result;
}

UserStocks LoadUserStocks(const FileSystem& workspace) {
  // Having no file is normal and gives no stocks and no problems.
  if (!workspace.Exists(kUserStocksFile)) return {};
  return ParseUserStocks(ReadWholeText(workspace, kUserStocksFile), kUserStocksFile);
}

std::optional<Stock> FindStock(std::string_view id, std::span<const Stock> userStocks) {
  // Another name for the same sheet. The stock returned carries the id "5160", not the name asked
  // for.
  if (SameId(id, "8160")) id = "5160";
  for (const Stock& s : BuiltInStocks()) {
    if (SameId(s.id, id)) return s;
  }
  for (const Stock& s : userStocks) {
    if (SameId(s.id, id)) return s;
  }
  return std::nullopt;
}

}  // namespace brightpost::labels
