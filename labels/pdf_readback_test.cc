// The PDF as a reader sees it: poppler's pdftotext reads every word back with its box,
// qpdf checks the file, pdftoppm draws the barcode for counting its bars.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/files/local_file_system.h"
#include "common/screen/cp437.h"
#include "common/testing/headless_platform.h"
#include "labels/label_job.h"

namespace brightpost::labels {
namespace {

using test_support::TempDir;

// The shell's own "command -v" exits 0 when the tool is on the path; its output is thrown away.
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output; fails the test when it does not exit 0.
std::string RunTool(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // ADD_FAILURE marks the test failed but lets it go on, as ASSERT macros cannot be used in a
  // function that returns a value. The caller then gets an empty string.
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

struct Word {
  int page = 0;  // from 0
  Rect box;
  std::string text;  // UTF-8
};

std::string Unescape(std::string s) {
  // The ampersand goes last: replaced first, an escaped ampersand followed by "lt;" would turn
  // into a "<" that the text never held. Searching on from the character after the replacement
  // keeps a newly formed entity from being replaced a second time.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                 {"&gt;", ">"},
                                 {"&quot;", "\""},
                                 {"&apos;", "'"},
                                 {"&#39;", "'"},
                                 {"&amp;", "&"}}) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
      s.replace(at, from.size(), to);
    }
  }
  return s;
}

// The words of every page as pdftotext -bbox reads them, and the number of pages.
std::vector<Word> ReadWords(const std::string& pdf, int& pages) {
  const std::string html = RunTool("pdftotext -bbox '" + pdf + "' -");
  static const std::regex kWord(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">(.*)</word>)re");
  std::vector<Word> words;
  pages = 0;
  std::istringstream lines(html);
  std::string line;
  while (std::getline(lines, line)) {
    // Relies on pdftotext writing each page tag and each word on a line of its own, with a page's
    // tag ahead of its words; pages - 1 is then the current page, from 0.
    if (line.find("<page ") != std::string::npos) ++pages;
    std::smatch m;
    if (std::regex_search(line, m, kWord)) {
      const double x0 = std::stod(m[1]);
      const double y0 = std::stod(m[2]);
      words.push_back(Word{pages - 1, Rect{x0, y0, std::stod(m[3]) - x0, std::stod(m[4]) - y0},
                           Unescape(m[5])});
    }
  }
  return words;
}

// slack widens the outer box on all four sides, so with 0.6 a word that starts half a point too
// far left still counts as inside.
bool Inside(const Rect& inner, const Rect& outer, double slack) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.Right() <= outer.Right() + slack && inner.Bottom() <= outer.Bottom() + slack;
}

// Records of every shape: full ones, a company alone, lines far too long for small
// labels, a record with no ZIP+4.
std::vector<MailRecord> SampleRecords(int count) {
  std::vector<MailRecord> records;
  for (int i = 0; i < count; ++i) {
    MailRecord r;
    switch (i % 4) {
      case 0:
        r.firstName = "Mr. John Q.";
        r.lastName = "Smith Jr.";
        r.company = "Acme Widgets Inc.";
        r.address1 = "1200 Pennsylvania Avenue NW";
        r.address2 = "Suite " + std::to_string(100 + i);
        r.city = "Washington";
        r.state = "DC";
        r.zip = "205000003";
        break;
      case 1:
        // W and M are among the widest letters, so these lines overflow the small labels and force
        // a cut.
        r.company = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
        r.address1 = "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
        r.city = "Saint Petersburg";
        r.state = "FL";
        r.zip = "33701";
        break;
      case 2:
        r.firstName = "Mary";
        r.lastName = "O'Neil";
        r.address1 = "7 Elm St";
        r.city = "Dover";
        r.state = "DE";
        r.zip = "199011234";
        break;
      default:
        r.firstName = "Bartholomew Alexander";
        r.lastName = "Worthington-Smythe";
        r.company = "International Business Office";
        r.address1 = "Building 12, Floor 3, Room 45";
        r.address2 = "Attention Receiving Department";
        r.city = "Rancho Cucamonga";
        r.state = "CA";
        r.zip = "917301234";
        break;
    }
    records.push_back(r);
  }
  return records;
}

class PdfReadbackTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test's body from running, so a machine without the tools reports
  // skipped tests and not failures.
  void SetUp() override {
    if (!Have("pdftotext") || !Have("qpdf") || !Have("pdftoppm")) {
      GTEST_SKIP() << "poppler-utils and qpdf are needed (scripts/install-deps.sh test)";
    }
  }
  TempDir dir_;
};

// For every stock: a part-used first sheet, a full one and a part-filled last page. Each
// word lies inside the printable area of the cell it belongs to, no word is in a cell left
// free, every label used holds words, and qpdf finds nothing wrong with the file.
TEST_F(PdfReadbackTest, EveryWordLiesInsideItsCellsPrintableAreaOnEveryStock) {
  std::vector<Stock> stocks = BuiltInStocks();
  // A stock parsed from text joins the built-in ones and has to pass the same checks.
  const UserStocks user = ParseUserStocks(
      "[mine]\npage = 210mm x 148mm\nlabel = 90mm x 30mm\ngrid = 2 x 4\n"
      "margins = 10mm x 12mm\npitch = 95mm x 31mm\n",
      "labelstocks.txt");
  ASSERT_EQ(user.stocks.size(), 1u);
  stocks.push_back(user.stocks[0]);
  for (const Stock& stock : stocks) {
    SCOPED_TRACE(stock.id);
    JobOptions options;
    options.stock = stock;
    // Starts in the last column of row 2, or of row 1 where there is just one, so on a stock with
    // several cells the ones before it must stay free.
    options.firstRow = std::min(2, stock.rows);
    options.firstColumn = stock.columns;
    options.returnAddress = {"Brightpost Mailing", "12 Main St", "Springfield IL 62701"};
    const int per = stock.LabelsPerSheet();
    const int start = (options.firstRow - 1) * stock.columns + options.firstColumn - 1;
    // The last label falls a little past the middle of the second sheet. With 30 labels in three
    // columns start is 5 and count is 60 - 5 - 15 + 1 = 41, so 46 cells are used or passed over,
    // and (46 + 29) / 30 gives 2 pages. Stocks of other kinds get three records.
    const int count = stock.kind == StockKind::kSheet ? 2 * per - start - per / 2 + 1 : 3;
    // This id holds a slash, which a path would take for a directory.
    const std::string pdf = dir_.File(stock.id == "env6-3/4" ? "env634.pdf" : "out.pdf");
    auto sink = OpenPdfOutput(pdf, options);
    for (const MailRecord& r : SampleRecords(count)) sink->Add(r);
    const JobSummary summary = sink->Finish();
    const int used = start + count;
    const int expectedPages = (used + per - 1) / per;
    EXPECT_EQ(summary.labels, count);
    EXPECT_EQ(summary.sheets, expectedPages);

    int pages = 0;
    const std::vector<Word> words = ReadWords(pdf, pages);
    EXPECT_EQ(pages, expectedPages);
    std::vector<int> wordsInCell(static_cast<std::size_t>(pages * per), 0);
    bool sawCutMark = false;
    for (const Word& w : words) {
      // The return address belongs to no cell, so its words are left out of the cell checks and
      // counts.
      if (stock.kind == StockKind::kEnvelope && Inside(w.box, ReturnAddressArea(stock), 0.6)) {
        continue;
      }
      // The word's centre picks its cell, so a word that runs over the edge is still given to that
      // cell and then fails the area check, which names the word and both boxes.
      const double cx = w.box.x + w.box.width / 2;
      const double cy = w.box.y + w.box.height / 2;
      int found = -1;
      for (int cell = 0; cell < per && found < 0; ++cell) {
        const Rect c = stock.Cell(cell / stock.columns + 1, cell % stock.columns + 1);
        if (cx >= c.x && cx <= c.Right() && cy >= c.y && cy <= c.Bottom()) found = cell;
      }
      ASSERT_GE(found, 0) << "word outside every cell: " << w.text << " on page " << w.page + 1;
      const Rect area = stock.PrintableArea(found / stock.columns + 1, found % stock.columns + 1);
      EXPECT_TRUE(Inside(w.box, area, 0.6))
          << w.text << " on page " << w.page + 1 << " at " << w.box.x << "," << w.box.y << "-"
          << w.box.Right() << "," << w.box.Bottom() << " outside " << area.x << "," << area.y << "-"
          << area.Right() << "," << area.Bottom();
      ++wordsInCell[static_cast<std::size_t>(w.page * per + found)];
      // These three bytes are the ellipsis in UTF-8. Draw puts it straight after the last letter
      // kept, so the reader sees it as the end of that word.
      if (w.text.size() >= 3 && w.text.compare(w.text.size() - 3, 3, "\xE2\x80\xA6") == 0) {
        sawCutMark = true;
      }
    }
    for (int cell = 0; cell < pages * per; ++cell) {
      // Tests both directions at once: a used cell must hold a word, and a cell before the start
      // or after the last label must hold none.
      const bool shouldHold = cell >= start && cell < used;
      EXPECT_EQ(wordsInCell[static_cast<std::size_t>(cell)] > 0, shouldHold)
          << "cell " << cell % per << " of page " << cell / per + 1;
    }
    // Only the smallest labels cut lines, and each cut line shows its mark.
    EXPECT_EQ(sawCutMark, summary.linesCut > 0);
    // The comparison above also passes when nothing is cut and no mark is seen, so stocks under 3
    // inches wide have to cut at least one line.
    if (stock.labelWidth < 3 * kPointsPerInch) {
      EXPECT_GT(summary.linesCut, 0);
    }
    const std::string check = RunTool("qpdf --check '" + pdf + "'");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  }
}

// The alignment page: one page whatever the start, every cell named inside its printable
// area, and its outline drawn through each corner.
TEST_F(PdfReadbackTest, AlignmentPageOutlinesEveryCell) {
  JobOptions options;
  options.stock = *FindStock("L7163");
  // A start other than the first row shows that the alignment page ignores it.
  options.firstRow = 4;
  const std::string pdf = dir_.File("align.pdf");
  auto sink = OpenPdfOutput(pdf, options);
  const JobSummary summary = WriteAlignmentSheet(*sink);
  EXPECT_EQ(summary.sheets, 1);
  EXPECT_EQ(summary.labels, 0);
  int pages = 0;
  const std::vector<Word> words = ReadWords(pdf, pages);
  EXPECT_EQ(pages, 1);
  int named = 0;
  for (const Word& w : words) {
    // Each cell's text begins with "Row", so counting that word counts the cells that were named.
    if (w.text != "Row") continue;
    ++named;
    bool inside = false;
    for (int row = 1; row <= options.stock.rows; ++row) {
      for (int column = 1; column <= options.stock.columns; ++column) {
        inside = inside || Inside(w.box, options.stock.PrintableArea(row, column), 0.6);
      }
    }
    EXPECT_TRUE(inside) << w.box.x << "," << w.box.y;
  }
  EXPECT_EQ(named, options.stock.LabelsPerSheet());
  // At 72 dots an inch a dot is a point: each cell's corners are dark.
  const std::string base = dir_.File("align");
  RunTool("pdftoppm -r 72 -gray -singlefile '" + pdf + "' '" + base + "'");
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  // A binary PGM has a single whitespace byte between the maximum value and the pixels, which >>
  // leaves unread; without this the picture would shift by one pixel.
  in.get();
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  const auto darkNear = [&](double x, double y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int px = static_cast<int>(std::lround(x)) + dx;
        const int py = static_cast<int>(std::lround(y)) + dy;
        if (px >= 0 && py >= 0 && px < width && py < height &&
            pixels[static_cast<std::size_t>(py) * width + px] < 200) {
          return true;
        }
      }
    }
    return false;
  };
  for (int row = 1; row <= options.stock.rows; ++row) {
    for (int column = 1; column <= options.stock.columns; ++column) {
      const Rect c = options.stock.Cell(row, column);
      for (const double x : {c.x, c.Right()}) {
        for (const double y : {c.y, c.Bottom()}) {
          EXPECT_TRUE(darkNear(x, y)) << "corner " << x << "," << y;
        }
      }
    }
  }
}

// Every CP437 character reaches the PDF as its Unicode form, as a reader extracts it.
TEST_F(PdfReadbackTest, EveryCp437CharacterIsItsUnicodeForm) {
  JobOptions options;
  options.stock = *FindStock("5161");
  const std::string pdf = dir_.File("cp437.pdf");
  auto sink = OpenPdfOutput(pdf, options);
  std::vector<std::string> expected;
  std::string chunk;
  // The characters go out in runs of up to 12, each as the company of its own label, so each run
  // should come back as one word.
  for (int b = 1; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    if (cp == U' ' || cp == 0xA0) continue;  // blanks separate words
    chunk += static_cast<char>(b);
    // Byte 255 is the no-break space skipped above, so the last run has to be closed at 254. The
    // 253 characters left make 21 runs of 12 and one of a single character.
    if (chunk.size() == 12 || b == 254) {
      MailRecord r;
      r.company = chunk;
      sink->Add(r);
      expected.push_back(Cp437ToUtf8(chunk));
      chunk.clear();
    }
  }
  sink->Finish();
  int pages = 0;
  const std::vector<Word> words = ReadWords(pdf, pages);
  // The counts must agree before the loop indexes both lists; a character read as a blank would
  // split a word and show up here.
  ASSERT_EQ(words.size(), expected.size());
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i].text, expected[i]);
}

// The bars drawn: 65 of them at 20-24 an inch, with nothing printed in the clear zones
// beside them.
TEST_F(PdfReadbackTest, IntelligentMailBarsAreDrawnCountableInTheirClearZone) {
  const LocalFileSystem fs(dir_.path().string());
  LabelSettings settings;
  settings.mailerId = "123456";
  settings.Save(fs);
  SettingsSerials serials(fs, {"00", "040", "123456"});
  JobOptions options;
  options.stock = *FindStock("5163");
  options.barcode = BarcodeKind::kIntelligentMail;
  options.mailer = {"00", "040", "123456"};
  options.serials = &serials;
  const std::string pdf = dir_.File("imb.pdf");
  auto sink = OpenPdfOutput(pdf, options);
  MailRecord r = SampleRecords(1)[0];
  sink->Add(r);
  r.zip = "12345";
  sink->Add(r);
  const JobSummary summary = sink->Finish();
  // The two labels take serials 0 and 1, and only the second, with its 5-digit ZIP, counts as
  // lacking a ZIP+4.
  EXPECT_EQ(summary.withoutZip4, 1);
  EXPECT_EQ(summary.firstSerial, 0);
  EXPECT_EQ(summary.lastSerial, 1);

  // The first cell drawn at 600 dots an inch, in grey levels.
  constexpr int kDpi = 600;
  const Rect cell = options.stock.Cell(1, 1);
  // An inch is 72 points and 600 pixels, so a cell that starts 36 points in is cropped from pixel
  // 300.
  const int x0 = static_cast<int>(cell.x / 72 * kDpi);
  const int y0 = static_cast<int>(cell.y / 72 * kDpi);
  const int w = static_cast<int>(cell.width / 72 * kDpi);
  const int h = static_cast<int>(cell.height / 72 * kDpi);
  const std::string base = dir_.File("bars");
  RunTool("pdftoppm -r " + std::to_string(kDpi) + " -gray -f 1 -l 1 -x " + std::to_string(x0) +
          " -y " + std::to_string(y0) + " -W " + std::to_string(w) + " -H " + std::to_string(h) +
          " -singlefile '" + pdf + "' '" + base + "'");
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  ASSERT_EQ(magic, "P5");
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  // Makes no range check, so x and y have to lie inside the picture.
  const auto dark = [&](int x, int y) {
    return pixels[static_cast<std::size_t>(y) * width + x] < 128;
  };
  // The row that crosses the most bars is the tracker's: every bar has one.
  int bestRow = 0;
  std::vector<std::pair<int, int>> bestRuns;
  for (int y = 0; y < height; ++y) {
    // A run is the first and last x of a dark stretch. It opens at a dark pixel with a light one,
    // or the picture's edge, to its left, and its end moves on for as long as the pixels stay
    // dark.
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < width; ++x) {
      if (dark(x, y) && (x == 0 || !dark(x - 1, y))) runs.push_back({x, x});
      if (dark(x, y)) runs.back().second = x;
    }
    if (runs.size() > bestRuns.size()) {
      bestRuns = runs;
      bestRow = y;
    }
  }
  // Stops the test here on a wrong count, as front() and back() below need a list that is not
  // empty.
  ASSERT_EQ(bestRuns.size(), 65u);
  const double first = (bestRuns.front().first + bestRuns.front().second) / 2.0;
  const double last = (bestRuns.back().first + bestRuns.back().second) / 2.0;
  // Between the centres of the first and last of 65 bars lie 64 pitches. At 22 bars an inch that
  // is 64 / 22 * 600, about 1745 pixels, which gives 22 back.
  const double perInch = 64 / ((last - first) / kDpi);
  EXPECT_GE(perInch, 20);
  EXPECT_LE(perInch, 24);
  // The barcode's rows: where its bars are dark. Nothing else is printed within 1/8 inch
  // of it to either side, and the zone lies inside the label.
  int top = bestRow;
  int bottom = bestRow;
  // Each bar crosses bestRow, so walking up and down from there in the bar's middle column finds
  // its two ends; the furthest ends over the whole code give its height.
  for (const auto& run : bestRuns) {
    const int x = (run.first + run.second) / 2;
    int y = bestRow;
    while (y > 0 && dark(x, y - 1)) --y;
    top = std::min(top, y);
    y = bestRow;
    while (y + 1 < height && dark(x, y + 1)) ++y;
    bottom = std::max(bottom, y);
  }
  // An eighth of an inch is 75 pixels. The picture is cropped to the label, so the two asserts
  // show that the zones lie inside it, and they also keep dark() within the picture in the loops
  // below.
  const int clear = kDpi / 8;
  ASSERT_GE(bestRuns.front().first - clear, 0);
  ASSERT_LT(bestRuns.back().second + clear, width);
  for (int y = top; y <= bottom; ++y) {
    for (int x = bestRuns.front().first - clear; x < bestRuns.front().first; ++x) {
      ASSERT_FALSE(dark(x, y)) << "print left of the barcode at " << x << "," << y;
    }
    for (int x = bestRuns.back().second + 1; x <= bestRuns.back().second + clear; ++x) {
      ASSERT_FALSE(dark(x, y)) << "print right of the barcode at " << x << "," << y;
    }
  }
  // The 1 counts both end rows. The nominal 0.145 in is 87 pixels, and the limits allow 75 to 99.
  const double heightIn = (bottom - top + 1) / static_cast<double>(kDpi);
  EXPECT_GE(heightIn, 0.125);
  EXPECT_LE(heightIn, 0.165);
}

}  // namespace
}  // namespace brightpost::labels
