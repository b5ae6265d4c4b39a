/*
 * Pins down the exchange line in both directions, first in memory and then through real files in a
 * temporary directory. Records go through DataLine or PutDataLine and are compared byte for byte
 * with text built here independently. Returned lines go through ParseExchangeLine and
 * StoreExchangeRecord, which must change the exchanged fields and the chosen slush field and leave
 * the rest of the record alone. The file tests drive ExchangeWriter and ExchangeReader in the
 * order callers need: caption first, then records, with Close before the file is read back.
 * Failures are provoked too: unusable lines, a missing or locked file, and a disk that fills up.
 */
#include "exchange/exchange_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/testing/headless_platform.h"

namespace brightpost::exchange {
namespace {

// The length is passed explicitly because an ExchangeLine is a bare array of 148 characters with
// no terminating NUL.
std::string Text(const ExchangeLine& line) { return std::string(line.data(), line.size()); }

// Works both ways, as resize does: a short value gains blanks at its end and a value longer than
// `width` loses its tail.
std::string Pad(std::string_view value, std::size_t width) {
  std::string text(value);
  text.resize(width, ' ');
  return text;
}

// The line as the coders' layout describes it, built by position from the values.
std::string Expected(std::string_view company, std::string_view address1, std::string_view address2,
                     std::string_view city, std::string_view state, std::string_view zip,
                     std::string_view route, std::string_view slush = "") {
  // The widths add up to 30 + 30 + 30 + 16 + 2 + 9 + 4 + 2 = 123; sixteen quotes, seven commas and
  // CR LF bring the line to 148 bytes. Changing a width here without changing kExchangeLineLength
  // would break that sum. The values are put in as given, so a caller must already have written
  // apostrophes where the record holds double quotes.
  return "\"" + Pad(company, 30) + "\",\"" + Pad(address1, 30) + "\",\"" + Pad(address2, 30) +
         "\",\"" + Pad(city, 16) + "\",\"" + Pad(state, 2) + "\",\"" + Pad(zip, 9) + "\",\"" +
         Pad(route, 4) + "\",\"" + Pad(slush, 2) + "\"\r\n";
}

// The caption is spelled out in full instead of being built with Expected, so a mistake in the
// helper's widths cannot hide one in HeaderLine. "Zip  ____" has two blanks and four underscores,
// which makes exactly the nine characters of the ZIP field.
TEST(ExchangeLine, HeaderLineIsTheCaptionsAtFieldWidth) {
  const std::string header = Text(HeaderLine());
  EXPECT_EQ(header,
            "\"Company                       \",\"Address 1                     \","
            "\"Address 2                     \",\"City            \",\"ST\",\"Zip  ____\","
            "\"CR99\",\"SL\"\r\n");
  EXPECT_EQ(header.size(), 148u);
}

// Each record is put through all the ways of making its line, which must agree to the byte. The
// cases run from wholly blank fields to fields with no room for padding.
TEST(ExchangeLine, DataLinesAreByteExactWithQuotesTurnedIntoApostrophes) {
  struct Case {
    const char* what;
    MailRecord record;
    std::string expected;
  };
  MailRecord quoted;
  quoted.company = "The \"Best\" Shop";
  quoted.address1 = "12 \"A\" Street, Apt 3";
  // A value that is nothing but a double quote: it must come out as one apostrophe and 29 blanks,
  // since a quote left as it is would close the item early.
  quoted.address2 = "\"";
  quoted.city = "O\"Fallon";
  quoted.state = "MO";
  quoted.zip = "633661234";
  quoted.carrierRoute = "C\"01";
  MailRecord plain;  // every field blank, five-digit ZIP without add-on below
  MailRecord fiveDigits;
  fiveDigits.company = "Acme";
  fiveDigits.city = "Springfield";
  fiveDigits.state = "IL";
  fiveDigits.zip = "62701";
  // A copy of the record above marked as deleted. Its expected line is the same, because the
  // status does not affect the line and leaving out deleted records is not DataLine's job.
  MailRecord deleted = fiveDigits;
  deleted.status = 'D';
  deleted.firstName = "Not";  // fields outside the exchange never show
  deleted.dataLine = "secret";
  MailRecord full;  // every exchanged field at its full width, commas inside
  // 29 characters and a comma fill the 30 exactly, so the comma stands right before the closing
  // quote; in address1 it stands right after the opening one.
  full.company = std::string(29, 'c') + ",";
  full.address1 = "," + std::string(29, 'a');
  full.address2 = std::string(30, 'b');
  full.city = std::string(16, 'y');
  full.state = "ST";
  full.zip = "123456789";
  full.carrierRoute = "R999";
  const Case cases[] = {
      {"quotes", quoted,
       Expected("The 'Best' Shop", "12 'A' Street, Apt 3", "'", "O'Fallon", "MO", "633661234",
                "C'01")},
      {"all blank", plain, Expected("", "", "", "", "", "", "")},
      {"five digits", fiveDigits, Expected("Acme", "", "", "Springfield", "IL", "62701", "")},
      {"deleted", deleted, Expected("Acme", "", "", "Springfield", "IL", "62701", "")},
      {"full width", full,
       Expected(std::string(29, 'c') + ",", "," + std::string(29, 'a'), std::string(30, 'b'),
                std::string(16, 'y'), "ST", "123456789", "R999")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = Text(DataLine(c.record));
    EXPECT_EQ(line, c.expected);
    // Zero-filled at the start, so a position PutDataLine failed to write would show up as a NUL
    // in the comparison.
    ExchangeLine fromImage{};
    PutDataLine(c.record.Encode(), fromImage);  // the same line from the stored bytes
    EXPECT_EQ(Text(fromImage), c.expected);
    // Passing false is allowed only for a record without any double quote. In these cases an
    // apostrophe in the expected line can come only from a converted quote, so its absence shows
    // that the precondition holds.
    if (c.expected.find('\'') == std::string::npos) {  // told that no byte is a quote
      EXPECT_EQ(Text(DataLine(c.record, false)), c.expected);
    }
    EXPECT_EQ(line.size(), 148u);
  }
}

// The splitting rules, one per case. Eight items need seven commas outside quotes: seven bare
// commas give eight empty items, while six give seven items and so nullopt. A comma at the very
// end still opens an eighth, empty item, and a line wrapped in one pair of quotes is a single item
// however many commas it holds.
TEST(ExchangeLine, ParsesQuotedAndBareItems) {
  struct Case {
    const char* line;
    std::optional<std::vector<std::string>> items;  // nullopt: fewer than eight
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {R"("a","b","c","d","e","f","g","h")", V{"a", "b", "c", "d", "e", "f", "g", "h"}},
      // Blanks inside quotes are kept, before a quote skipped; commas inside quotes stay.
      {R"( "a, b ",  "c" ,"d","e","f","g","h",  "  ")",
       V{"a, b ", "c", "d", "e", "f", "g", "h", "  "}},
      {R"(a,b,c,d,e,f,g,h)", V{"a", "b", "c", "d", "e", "f", "g", "h"}},
      // Bare items: leading blanks skipped, the rest up to the comma kept.
      {R"(  one two , x,,, ,IL,627011234,C001,12)",
       V{"one two ", "x", "", "", "", "IL", "627011234", "C001"}},
      {R"("a","b","c","d","e","f","g",)", V{"a", "b", "c", "d", "e", "f", "g", ""}},
      {R"("a","b","c","d","e","f","g","h","extra","more")",
       V{"a", "b", "c", "d", "e", "f", "g", "h"}},
      // Text after a closing quote belongs to no item; an open quote runs to the end.
      {R"("a"xyz,"b","c","d","e","f","g","h, i)", V{"a", "b", "c", "d", "e", "f", "g", "h, i"}},
      {R"("a","b","c","d","e","f","g")", std::nullopt},
      {R"("a,b,c,d,e,f,g,h")", std::nullopt},
      {"", std::nullopt},
      {",,,,,,", std::nullopt},
      {",,,,,,,", V{"", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto parsed = ParseExchangeLine(c.line);
    // Checked before the items are touched: a failed ASSERT leaves the test, so neither optional
    // is read below while empty. Where both are empty the case is done.
    ASSERT_EQ(parsed.has_value(), c.items.has_value());
    if (!parsed) continue;
    const V items = {std::string(parsed->company),      std::string(parsed->address1),
                     std::string(parsed->address2),     std::string(parsed->city),
                     std::string(parsed->state),        std::string(parsed->zip),
                     std::string(parsed->carrierRoute), std::string(parsed->slushCode)};
    EXPECT_EQ(items, *c.items);
  }
}

TEST(ExchangeLine, AWrittenLineReadsBackAsItsFields) {
  MailRecord record;
  record.company = "Smith, \"Jones\" & Co";
  record.zip = "62701";
  record.carrierRoute = "R1";
  const ExchangeLine line = DataLine(record);
  // 146 is the 148-byte line without CR LF, because the parser takes lines without their line end.
  const auto items = ParseExchangeLine(std::string_view(line.data(), 146));
  ASSERT_TRUE(items);
  // The comma inside the quotes does not split the item, the padding is kept up to the full 30,
  // and the double quotes have become apostrophes for good: parsing alone cannot bring them back.
  // That is left to StoreExchangeRecord.
  EXPECT_EQ(items->company, Pad("Smith, 'Jones' & Co", 30));
  EXPECT_EQ(items->zip, "62701    ");
  EXPECT_EQ(items->carrierRoute, "R1  ");
  EXPECT_EQ(items->slushCode, "  ");
}

// Reading stops at the first character that cannot continue the number, so "12AB" gives 12 and "1
// 2" gives 1. A sign or a point with no digit is no number and gives 0, not nullopt; nullopt is
// kept for numbers too large to store.
TEST(ExchangeLine, SlushNumbersReadTheWayNumbersAreTyped) {
  struct Case {
    const char* item;
    double value;
  };
  const Case cases[] = {{"12", 12},   {"  7", 7},    {"-3", -3}, {"+5", 5},
                        {"1.5", 1.5}, {".25", 0.25}, {"4.", 4},  {"12AB", 12},
                        {"AB", 0},    {"  ", 0},     {"", 0},    {"-", 0},
                        {".", 0},     {"1 2", 1},    {"0", 0},   {"99", 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const auto number = SlushNumber(c.item);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->ToDouble(), c.value);
  }
  // The bytes are compared because the value alone would not do: in this format a zero exponent
  // byte means 0 whatever the other three bytes hold.
  EXPECT_EQ(SlushNumber("  ")->bytes, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // Sixty nines are about 1e60, far above the largest stored single, about 1.7e38.
  EXPECT_FALSE(SlushNumber(std::string(60, '9')));
}

TEST(ExchangeLine, WholeNumbersAreStoredAsTheCodecStoresThem) {
  // Both signs, through zero and past 65536, where a whole number starts to need a third byte.
  // ASSERT stops at the first mismatch, since a broken conversion could otherwise report 140001
  // failures.
  for (std::int32_t v = -70000; v <= 70000; ++v) {
    ASSERT_EQ(SlushWhole(v), MbfSingle::FromWhole(v)) << v;
  }
  // The stored single has 24 significant bits, so 2^24 - 1 is the last value below the limit of
  // the fast way, and 2^24 + 1 is the first whole number it cannot hold exactly. From there on the
  // two functions must also agree on rounding, as for 999999999, which needs 30 bits.
  for (const std::int32_t v :
       {(1 << 24) - 1, 1 << 24, (1 << 24) + 1, -(1 << 24) + 1, 999999999, -999999999, 123456789}) {
    EXPECT_EQ(SlushWhole(v), MbfSingle::FromWhole(v)) << v;
  }
}

TEST(ExchangeLine, StoringChangesOnlyTheExchangedFieldsAndTheChosenSlushField) {
  // Fields outside the exchange are given values of their own, so that a store which blanked or
  // overwrote one of them would be seen.
  MailRecord before;
  before.status = 'D';
  before.company = "Old Co";
  before.firstName = "Ann";
  before.lastName = "Lee";
  before.address1 = "1 Old Rd";
  before.selectCodes = "XY";
  before.phone = "555";
  before.date = MbfSingle::FromWhole(871124);
  before.userFieldsRecNo = MbfSingle::FromWhole(4);
  before.numeric = MbfSingle::FromWhole(77);
  before.dataLine = "keep me please";
  before.indexWords[2] = MbfSingle::FromWhole(9);
  // State, ZIP and carrier route are each longer than their field and must be cut to 2, 9 and 4
  // characters; the empty third item must blank address2 instead of leaving it alone.
  const auto items =
      ParseExchangeLine(R"("New Company and a name longer than thirty","2 New St","","Town",)"
                        R"("ILX","627011234extra","C0012","12")");
  ASSERT_TRUE(items);

  struct Case {
    SlushOption option;
    TextField<15> dataLine;
    MbfSingle numeric;
  };
  // In each case the slush field not chosen keeps its earlier value. "12" must replace all of
  // "keep me please", with blanks after it, and not just its first two characters.
  const Case cases[] = {
      {SlushOption::kDataLine, TextField<15>("12"), before.numeric},
      {SlushOption::kNumeric, before.dataLine, MbfSingle::FromWhole(12)},
      {SlushOption::kNeither, before.dataLine, before.numeric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    MailRecord record = before;
    StoreExchangeRecord(*items, c.option, record);
    MailRecord expected = before;
    // The thirtieth character is the blank after "longer", which looks the same as padding, so 29
    // visible characters are expected.
    expected.company = "New Company and a name longer";  // cut to 30
    expected.address1 = "2 New St";
    expected.address2 = "";
    expected.city = "Town";
    expected.state = "IL";
    expected.zip = "627011234";
    expected.carrierRoute = "C001";
    expected.dataLine = c.dataLine;
    expected.numeric = c.numeric;
    // Comparing the encoded images covers all 240 stored bytes, including fields this test never
    // names.
    EXPECT_EQ(record.Encode(), expected.Encode());
  }
  // A blank slush code stores a blank data line or 0.
  const auto blank = ParseExchangeLine(R"("","","","","","","","  ")");
  MailRecord record = before;
  StoreExchangeRecord(*blank, SlushOption::kDataLine, record);
  EXPECT_TRUE(record.dataLine.IsBlank());
  StoreExchangeRecord(*blank, SlushOption::kNumeric, record);
  EXPECT_TRUE(record.numeric.IsZero());
  // A number that does not fit leaves the record untouched.
  const std::string huge = "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"," + std::string(50, '9');
  // Back to the starting record, as the two stores above have already changed it. Items "a" to "g"
  // all differ from its fields, so storing any of them before the slush number is found too large
  // would fail the comparison below.
  record = before;
  EXPECT_THROW(StoreExchangeRecord(*ParseExchangeLine(huge), SlushOption::kNumeric, record),
               ExchangeFormatError);
  EXPECT_EQ(record, before);
}

TEST(ExchangeLine, DoubleQuotesComeBackWhereTheCoderLeftTheFieldAlone) {
  MailRecord before;
  before.company = "The \"Best\" Shop";
  before.address1 = "12 \"A\" Street";
  before.city = "O'Fallon";
  const ExchangeLine written = DataLine(before);
  std::string line(written.data(), 146);
  line.replace(34, 6, "12 'B'");  // the coder changed address line 1 only
  MailRecord record = before;
  StoreExchangeRecord(*ParseExchangeLine(line), SlushOption::kNeither, record);
  EXPECT_EQ(record.company, before.company);
  EXPECT_EQ(record.address1, TextField<30>("12 'B' Street"));
  EXPECT_EQ(record.city, before.city);
}

TEST(ExchangeFile, WriterAndReaderOverARealFile) {
  test_support::TempDir dir;
  LocalFileSystem files(dir.path().string());
  ExchangeWriter writer(files.CreateText("OUT.ZIP"));
  writer.WriteHeader();
  MailRecord record;
  record.company = "One";
  writer.Write(record);
  record.company = "Two";
  writer.Write(record);
  // Needed before the file is read: three lines are far fewer than the 2048 the writer gathers, so
  // until now they may exist only in its buffer.
  writer.Close();
  const std::string bytes = dir.Read("OUT.ZIP");
  ASSERT_EQ(bytes.size(), 3 * 148u);

  // Opened in lower case though created in upper case: the name is found whatever its case.
  ExchangeReader reader = OpenExchangeReader(files, "out.zip");
  reader.SkipHeader();
  ExchangeRecord items;
  ASSERT_TRUE(reader.Next(items));
  EXPECT_EQ(items.company, Pad("One", 30));
  ASSERT_TRUE(reader.Next(items));
  EXPECT_EQ(items.company, Pad("Two", 30));
  EXPECT_EQ(reader.lineNumber(), 3);
  EXPECT_FALSE(reader.Next(items));
}

// The reading rules for returned files: a line is the bytes up to LF (a CR before it is
// part of the line end), the last line may lack its line end, the caption is known by its
// eight items; a line longer than the bound, and a file of CR line ends, are refused at
// once with messages of their own. Each file is read with small blocks too, so that lines
// straddle them.
TEST(ExchangeFile, ReaderTakesLinesAsTheCodersReturnThem) {
  test_support::TempDir dir;
  LocalFileSystem files(dir.path().string());
  const std::string caption = Text(HeaderLine());
  const std::string line = Expected("One", "1 Main St", "", "Ames", "IA", "50010", "C001");
  const std::string body = line.substr(0, 146);
  struct Case {
    const char* what;
    std::string file;
    int goodLines;      // lines read before the error (or the end)
    const char* error;  // a part of the message, or nullptr: a clean end
    int errorLine = 0;  // the line it names, when not the one after the good ones
  };
  // The bound is tested on both sides: "a,b,c,d,e,f,g," is 14 bytes, so 1010 more make the 1024
  // allowed and 1011 make one too many. The CR is not counted, so the accepted line has 1025 bytes
  // before its LF. The file of CR line ends is eight pieces of 147 bytes, 1176 in all, so it
  // passes the bound without a single LF.
  const std::vector<Case> cases = {
      {"caption and two lines", caption + line + line, 2, nullptr},
      {"a Ctrl-Z mark ends the file", caption + line + "\x1A" + line, 1, nullptr},
      {"LF line ends", caption.substr(0, 146) + "\n" + body + "\n" + body + "\n", 2, nullptr},
      {"last line without its line end", caption + line + body, 2, nullptr},
      {"last line ending in CR alone", caption + line + body + "\r", 2, nullptr},
      {"short and unquoted lines", caption + "a,b,c,d,e,f,g,h\r\n" + "\"One\",,,,IA,50010,,\n", 2,
       nullptr},
      {"empty file", "", 0, "does not start with the caption line the export writes"},
      {"no caption: the first line is data", line + line, 0,
       "does not start with the caption line the export writes"},
      {"another caption", "\"Firm   " + caption.substr(8) + line, 0,
       "does not start with the caption line the export writes"},
      {"a short line", caption + line + "\"short\",\"line\"\r\n" + line, 1,
       "has fewer than eight items"},
      {"an empty line", caption + line + "\r\n" + line, 1, "has fewer than eight items"},
      {"a 2 KiB line", caption + line + std::string(2048, 'x') + "\r\n" + line, 1,
       "is longer than 1024 bytes"},
      {"1024 bytes and CR LF", caption + "a,b,c,d,e,f,g," + std::string(1010, 'h') + "\r\n", 1,
       nullptr},
      {"1025 bytes and CR LF", caption + "a,b,c,d,e,f,g," + std::string(1011, 'h') + "\r\n", 0,
       "is longer than 1024 bytes"},
      {"CR line ends",
       caption.substr(0, 146) + "\r" + body + "\r" + body + "\r" + body + "\r" + body + "\r" +
           body + "\r" + body + "\r" + body + "\r",
       0, "its lines end in CR alone", 1},
  };
  // An exported line is 148 bytes, so with reads of 150 the line starts drift against the reads
  // and both items and line ends get split. Such a read is also shorter than the 1024-byte line
  // that must be taken, which therefore has to be put together from several reads.
  for (const std::size_t block : {ExchangeReader::kBlockBytes, std::size_t{150}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      dir.Write("a.zip", c.file);
      // Opened as records of one byte and handed to the constructor directly, because
      // OpenExchangeReader takes no block size.
      ExchangeReader reader(files.OpenRecords("a.zip", 1, OpenMode::kShared), "a.zip", block);
      ExchangeRecord items;
      // Declared outside the try so that the lines read before an exception still count in the
      // check after it.
      int read = 0;
      try {
        reader.SkipHeader();
        while (reader.Next(items)) ++read;
        EXPECT_EQ(c.error, nullptr) << "read to the end";
      } catch (const ExchangeFormatError& e) {
        // Must be an ASSERT: the lines below make a string from the expected text and search for
        // it, which a null pointer does not allow.
        ASSERT_NE(c.error, nullptr) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        if (!std::string(c.error).starts_with("does not")) {
          const int named = c.errorLine > 0 ? c.errorLine : c.goodLines + 2;
          const std::string at = "line " + std::to_string(named) + " of ";
          EXPECT_TRUE(std::string(e.what()).starts_with(at)) << e.what();
        }
      }
      EXPECT_EQ(read, c.goodLines);
    }
  }
}

// The caption as coders return it: its items shortened, unquoted, in another case, with
// blanks around them; anything else in the first line is not the caption.
TEST(ExchangeFile, CaptionIsKnownByItsItems) {
  // Blanks around an item and letter case do not matter, and a ninth item is ignored, but blanks
  // inside an item count: "Zip ____" with one blank is refused. Seven items are refused with the
  // same exception type as wrong captions.
  test_support::TempDir dir;
  LocalFileSystem files(dir.path().string());
  const std::string data = Expected("One", "1 Main St", "", "Ames", "IA", "50010", "C001");
  for (const auto& [first, isCaption] : std::vector<std::pair<std::string, bool>>{
           {Text(HeaderLine()), true},
           {"Company,Address 1,Address 2,City,ST,Zip  ____,CR99,SL\n", true},
           {"\"COMPANY\", \"address 1\",\"Address 2 \",  City,st,\"zip  ____\",cr99,\"sl\"\r\n",
            true},
           {"Company,Address 1,Address 2,City,ST,Zip  ____,CR99,SL,extra\r\n", true},
           {"Company,Address 1,Address 2,City,ST,Zip ____,CR99,SL\r\n", false},
           {"Company,Address 1,Address 2,City,ST,Zip  ____,CR99\r\n", false},
           {"Firm,Address 1,Address 2,City,ST,Zip  ____,CR99,SL\r\n", false},
           {data, false},
       }) {
    SCOPED_TRACE(first);
    dir.Write("a.zip", first + data);
    ExchangeReader reader = OpenExchangeReader(files, "a.zip");
    if (isCaption) {
      EXPECT_NO_THROW(reader.SkipHeader());
    } else {
      EXPECT_THROW(reader.SkipHeader(), ExchangeFormatError);
    }
  }
}

TEST(ExchangeFile, ReadsLinesAcrossBlocksAndStopsAtARunOnLineWithoutGrowing) {
  test_support::TempDir dir;
  LocalFileSystem files(dir.path().string());
  std::string text = Text(HeaderLine());
  MailRecord record;
  // With the caption this makes 20001 lines of 148 bytes, 2960148 in all, or about 2.8 blocks of 1
  // MiB, so lines must be carried over from one block to the next.
  for (int n = 1; n <= 20000; ++n) {  // about three blocks of lines
    record.company = "Company " + std::to_string(n);
    text += Text(DataLine(record));
  }
  text += std::string(3 << 20, 'x');  // a line of megabytes without a line end
  dir.Write("big.zip", text);
  ExchangeReader reader = OpenExchangeReader(files, "big.zip");
  reader.SkipHeader();
  ExchangeRecord items;
  for (int n = 1; n <= 20000; ++n) {
    ASSERT_TRUE(reader.Next(items)) << n;
    ASSERT_EQ(items.company, Pad("Company " + std::to_string(n), 30)) << n;
  }
  // Checked before the run-on line is tried, so the number is that of the last good line, caption
  // included.
  EXPECT_EQ(reader.lineNumber(), 20001);
  EXPECT_THROW(reader.Next(items), ExchangeFormatError);
}

TEST(ExchangeFile, AMissingFileIsAnErrorAndIsNotCreated) {
  test_support::TempDir dir;
  LocalFileSystem files(dir.path().string());
  EXPECT_THROW(OpenExchangeReader(files, "none.zip"), FileError);
  EXPECT_FALSE(dir.Exists("none.zip"));
  std::filesystem::create_directory(dir.path() / "folder.zip");
  // A directory of that name exists, but opening it must fail like a missing file and not give a
  // reader.
  EXPECT_THROW(OpenExchangeReader(files, "folder.zip"), FileError);
  // Found whatever the case of its name, and refused while another program holds it.
  dir.Write("CASE.ZIP", Text(HeaderLine()));
  // The reader is a temporary that is gone at the end of this statement, so it is not what stands
  // in the way of the writer opened next.
  EXPECT_NO_THROW(OpenExchangeReader(files, "case.zip").SkipHeader());
  // Kept in a named variable so that the file is still held when the reader tries to open it.
  TextWriter holder = files.AppendText("CASE.ZIP");
  EXPECT_THROW(OpenExchangeReader(files, "case.zip"), FileInUseError);
}

TEST(ExchangeFile, AFullDiskKeepsWholeLinesAndIsReportedAtClose) {
  test_support::TempDir dir;
  LocalFileSystem disk(dir.path().string());
  FaultInjectingFileSystem files(disk);
  FaultPlan full;
  constexpr std::size_t kBufferBytes = ExchangeWriter::kBufferLines * 148;
  // A buffer is 2048 * 148 = 303104 bytes, so the limit is 454656. The first flush fits; the
  // second would take the file to 606208 and fails partway.
  full.writeLimit = kBufferBytes + kBufferBytes / 2;  // one buffer of lines and part of the next
  files.SetFaultPlan(&full);
  // Declared outside the checked block, so it outlives the exception, and after the fault plan, so
  // the plan still exists when its destructor runs.
  ExchangeWriter writer(files.CreateText("OUT.ZIP"));
  EXPECT_THROW(
      {
        writer.WriteHeader();
        for (std::size_t i = 0; i < 3 * ExchangeWriter::kBufferLines; ++i) {
          // The error may already come from here, when a full buffer is flushed to make room for
          // the next line, so the whole sequence and not just Close is expected to throw.
          writer.Write(MailRecord{});
        }
        writer.Close();
      },
      FileError);
  const std::size_t kept = dir.Read("OUT.ZIP").size();
  // Nothing of the failed second buffer may remain, not even the lines that would have fitted
  // below the limit.
  EXPECT_EQ(kept, kBufferBytes);  // the first buffer of lines, whole
}

}  // namespace
}  // namespace brightpost::exchange
