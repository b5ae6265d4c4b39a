#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "common/files/local_file_system.h"
#include "common/testing/headless_platform.h"
#include "labels/label_job.h"
#include "labels/label_walk.h"
#include "labels/text_io.h"

namespace brightpost::labels {
namespace {

using test_support::TempDir;

MailRecord Record(std::string_view first, std::string_view last, std::string_view company,
                  std::string_view address1, std::string_view address2, std::string_view city,
                  std::string_view state, std::string_view zip) {
  MailRecord r;
  r.firstName = first;
  r.lastName = last;
  r.company = company;
  r.address1 = address1;
  r.address2 = address2;
  r.city = city;
  r.state = state;
  r.zip = zip;
  return r;
}

// The published sizes of the common sheets: labels a sheet and the label in inches.
TEST(StocksTest, BuiltInSheetsHaveTheirPublishedGeometryAndFitTheirPages) {
  struct Case {
    const char* id;
    int perSheet;
    double widthIn;
    double heightIn;
  };
  const Case cases[] = {
      {"5160", 30, 2.625, 1},
      {"8160", 30, 2.625, 1},
      {"5161", 20, 4, 1},
      {"5162", 14, 4, 4.0 / 3},
      {"5163", 10, 4, 2},
      {"5164", 6, 4, 10.0 / 3},
      {"5167", 80, 1.75, 0.5},
      {"L7160", 21, 2.5, 1.5},
      {"L7161", 18, 2.5, 1.8346},
      {"L7162", 16, 3.9016, 1.3346},
      {"L7163", 14, 3.9016, 1.5},
      {"L7165", 8, 3.9016, 2.6654},
      {"roll-3.5x15/16", 1, 3.5, 0.9375},
      {"roll-4x1", 1, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto stock = FindStock(c.id);
    ASSERT_TRUE(stock);
    EXPECT_EQ(stock->LabelsPerSheet(), c.perSheet);
    EXPECT_NEAR(stock->labelWidth / kPointsPerInch, c.widthIn, 0.001);
    EXPECT_NEAR(stock->labelHeight / kPointsPerInch, c.heightIn, 0.001);
  }
  for (const Stock& s : BuiltInStocks()) {
    SCOPED_TRACE(s.id);
    EXPECT_EQ(s.description.find("Avery"), std::string::npos);
    const Rect first = s.Cell(1, 1);
    const Rect last = s.Cell(s.rows, s.columns);
    EXPECT_GE(first.x, 0);
    EXPECT_GE(first.y, 0);
    EXPECT_LE(last.Right(), s.pageWidth + 0.5);
    EXPECT_LE(last.Bottom(), s.pageHeight + 0.5);
    if (s.columns > 1) {
      EXPECT_GE(s.columnPitch + 0.5, s.labelWidth);
    }
    if (s.rows > 1) {
      EXPECT_GE(s.rowPitch + 0.5, s.labelHeight);
    }
  }
  for (const char* id : {"env10", "env9", "env6-3/4", "DL", "C5", "C6"}) {
    SCOPED_TRACE(id);
    const auto e = FindStock(id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, StockKind::kEnvelope);
    // The delivery area: half an inch from the sides, 5/8 inch clear at the bottom, and
    // apart from the return address.
    const Rect area = e->Cell(1, 1);
    EXPECT_GE(area.x, 36 - 0.01);
    EXPECT_LE(area.Right(), e->pageWidth - 36 + 0.01);
    EXPECT_LE(area.Bottom(), e->pageHeight - 45 + 0.01);
    const Rect back = ReturnAddressArea(*e);
    EXPECT_TRUE(back.Right() <= area.x || back.Bottom() <= area.y);
  }
  EXPECT_FALSE(FindStock("9999"));
  EXPECT_TRUE(FindStock("l7163"));  // letter case does not matter
}

TEST(StocksTest, UserStockFileIsReadAndItsMistakesNamedByLine) {
  const UserStocks good = ParseUserStocks(
      "# my labels\n"
      "[club]\n"
      "description = Club sheet 2 x 6\n"
      "page = 8.5in x 11in\n"
      "label = 4in x 1.5in\n"
      "grid = 2 x 6\n"
      "margins = 0.15625in x 1in\n"
      "pitch = 4.1875in x 1.5in\n"
      "\n"
      "[tag]\n"
      "kind = continuous\n"
      "label = 54mm x 25mm\n"
      "pitch = 54mm x 28mm\n",
      "labelstocks.txt");
  EXPECT_TRUE(good.problems.empty()) << good.problems.front();
  ASSERT_EQ(good.stocks.size(), 2u);
  EXPECT_EQ(good.stocks[0].LabelsPerSheet(), 12);
  EXPECT_TRUE(good.stocks[0].fromUserFile);
  EXPECT_NEAR(good.stocks[1].rowPitch, 28 * kPointsPerMm, 1e-9);
  EXPECT_TRUE(FindStock("CLUB", good.stocks));

  struct Case {
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"page = 1in x 1in\n", "labelstocks.txt:1: a setting before the first [NAME]"},
      {"[a]\npage = 8.5 x 11\n", "labelstocks.txt:2: page takes two lengths with units"},
      {"[a]\ngrid = 0 x 3\n", "labelstocks.txt:2: grid takes COLUMNS x ROWS"},
      {"[a]\ncolour = red\n", "labelstocks.txt:2: unknown key colour"},
      {"[a]\npage = 8.5in x 11in\nlabel = 4in x 1in\ngrid = 3 x 1\npitch = 4in x 1in\n",
       "labelstocks.txt:1: stock a: the labels do not fit on the page"},
      {"[5160]\npage = 8.5in x 11in\nlabel = 4in x 1in\n",
       "labelstocks.txt:1: stock 5160: the name is already taken"},
      {"[two words]\n", "labelstocks.txt:1: a stock name is one word"},
      {"[a]\njust text\n", "labelstocks.txt:2: expected KEY = VALUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const UserStocks bad = ParseUserStocks(c.text, "labelstocks.txt");
    ASSERT_FALSE(bad.problems.empty());
    EXPECT_EQ(bad.problems.front().rfind(c.problem, 0), 0u) << bad.problems.front();
  }
}

TEST(AddressBlockTest, LinesFromTheRecordWithEmptyOnesLeftOut) {
  struct Case {
    MailRecord record;
    bool postal;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {Record("Mr. John Q.", "Smith Jr.", "Acme Inc.", "12 Main St.", "", "Springfield", "IL",
              "627011234"),
       false,
       {"Mr. John Q. Smith Jr.", "Acme Inc.", "12 Main St.", "Springfield IL 62701-1234"}},
      // The company alone when the record has no name.
      {Record("", "", "Acme Inc.", "PO Box 7", "", "Dover", "DE", "19901"),
       false,
       {"Acme Inc.", "PO Box 7", "Dover DE 19901"}},
      {Record("Mary", "O'Neil*PHD", "", "", "Apt. #4, 12-14 Elm St.", "St. Paul", "mn",
              "55101    "),
       true,
       {"MARY ONEIL PHD", "APT #4 12-14 ELM ST", "ST PAUL MN 55101"}},
      // A ZIP field that is no ZIP code is printed as stored.
      {Record("Ann", "Lee", "", "1 Rue Haute", "", "Paris", "", "F-75001"),
       false,
       {"Ann Lee", "1 Rue Haute", "Paris F-75001"}},
      {Record("", "", "", "", "", "", "", ""), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "empty" : c.lines.front());
    EXPECT_EQ(BuildAddressBlock(c.record, c.postal), c.lines);
  }
  // Accented letters take their CP437 capitals in the postal form.
  const MailRecord accented = Record("Ren\x82", "M\x81ller", "", "", "", "", "", "");
  EXPECT_EQ(BuildAddressBlock(accented, true), std::vector<std::string>{"REN\x90 M\x9ALLER"});
  EXPECT_EQ(RoutingCode(Record("", "", "", "", "", "", "", "12345678 ")), "12345");
  EXPECT_EQ(RoutingCode(Record("", "", "", "", "", "", "", "123456789")), "123456789");
  EXPECT_EQ(RoutingCode(Record("", "", "", "", "", "", "", "1234")), "");
}

// The four examples the Intelligent Mail barcode standard publishes (USPS-B-3200, its
// appendix): tracking code 01 234 567094 987654321 with routing codes of 0, 5, 9 and 11
// digits, and the published bar strings.
TEST(BarcodeTest, IntelligentMailBarsMatchThePublishedExamples) {
  struct Case {
    const char* routing;
    const char* bars;
  };
  const Case cases[] = {
      {"", "ATTFATTDTTADTAATTDTDTATTDAFDDFADFDFTFFFFFTATFAAAATDFFTDAADFTFDTDT"},
      {"01234", "DTTAFADDTTFTDTFTFDTDDADADAFADFATDDFTAAAFDTTADFAAATDFDTDFADDDTDFFT"},
      {"012345678", "ADFTTAFDTTTTFATTADTAAATFTFTATDAAAFDDADATATDTDTTDFDTDATADADTDFFTFA"},
      {"01234567891", "AADTFFDFTDADTAADAATFDTDDAAADDTDTTDAFADADDDTFFFDDTTTADFAAADFTDAADA"},
  };
  const MailerIdentity identity{"01", "234", "567094"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routing);
    EXPECT_EQ(IntelligentMailBars(TrackingCode(identity, 987654321), c.routing), c.bars);
  }
  EXPECT_THROW(IntelligentMailBars("0123456709498765432", ""), LabelError);
  EXPECT_THROW(IntelligentMailBars("01234567094987654321", "1234"), LabelError);
  EXPECT_THROW(IntelligentMailBars("05234567094987654321", ""), LabelError);  // 2nd digit 0-4
}

// The legacy code, by the published rule written out here: each digit five bars of which
// two are full (weights 7 4 2 1 0, 0 = 11000), a check digit that makes the sum a multiple
// of ten, a full frame bar at each end.
TEST(BarcodeTest, LegacyBarsFollowThePublishedRule) {
  const char* const kDigits[10] = {"FFHHH", "HHHFF", "HHFHF", "HHFFH", "HFHHF",
                                   "HFHFH", "HFFHH", "FHHHF", "FHHFH", "FHFHH"};
  for (const std::string digits : {"12345", "987654321", "00000000000"}) {
    SCOPED_TRACE(digits);
    int sum = 0;
    std::string expected = "F";
    for (const char d : digits) {
      expected += kDigits[d - '0'];
      sum += d - '0';
    }
    expected += kDigits[(10 - sum % 10) % 10];
    expected += "F";
    EXPECT_EQ(PostnetBars(digits), expected);
  }
}

TEST(BarcodeTest, TrackingCodeSerialWidthFollowsTheMailerId) {
  EXPECT_EQ(TrackingCode({"00", "040", "123456"}, 42), "00040123456000000042");
  EXPECT_EQ(TrackingCode({"00", "040", "912345678"}, 42), "00040912345678000042");
  EXPECT_THROW(TrackingCode({"00", "040", "912345678"}, 1000000), LabelError);
  EXPECT_EQ(LargestSerial({"00", "040", "123456"}), 999999999);
  EXPECT_EQ(LargestSerial({"00", "040", "912345678"}), 999999);
  EXPECT_NE(MailerIdentityProblem({"00", "040", "12345"}), "");
  EXPECT_NE(MailerIdentityProblem({"05", "040", "123456"}), "");
  EXPECT_NE(MailerIdentityProblem({"00", "40", "123456"}), "");
  EXPECT_NE(MailerIdentityProblem({"00", "040", "923456"}), "");
  EXPECT_EQ(MailerIdentityProblem({"00", "040", "923456789"}), "");
}

TEST(JobTest, BarcodeRefusedOnStockTooSmallForItAndItsClearZones) {
  TempDir dir;
  const LocalFileSystem fs(dir.path().string());
  SettingsSerials serials(fs, {"00", "040", "123456"});
  struct Case {
    const char* stock;
    bool fits;
  };
  const Case cases[] = {{"5160", false},          {"5167", false}, {"L7160", false},
                        {"5161", true},           {"5163", true},  {"L7163", true},
                        {"roll-3.5x15/16", true}, {"env10", true}, {"C6", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stock);
    JobOptions options;
    options.stock = *FindStock(c.stock);
    options.barcode = BarcodeKind::kIntelligentMail;
    options.mailer = {"00", "040", "123456"};
    options.serials = &serials;
    const std::string why = JobProblem(options);
    EXPECT_EQ(why.empty(), c.fits) << why;
    if (!c.fits) {
      EXPECT_NE(why.find("clear zones"), std::string::npos) << why;
    }
  }
  JobOptions options;
  options.stock = *FindStock("5160");
  options.firstRow = 11;
  EXPECT_NE(JobProblem(options), "");
  options.firstRow = 10;
  options.firstColumn = 3;
  EXPECT_EQ(JobProblem(options), "");
  options.copies = 0;
  EXPECT_NE(JobProblem(options), "");
}

TEST(SettingsTest, RoundTripAndMistakesNamedByLine) {
  LabelSettings s;
  // A no-break space (byte 255) stays one through the file.
  s.returnAddress = {"Caf\x82 Brightpost", "12\xFFMain St"};
  s.mailerId = "123456";
  s.nextSerial = 77;
  s.postalForm = true;
  s.lastStock = "5163";
  s.printerOffsets["office"] = {1.5, -0.25};
  EXPECT_EQ(LabelSettings::Parse(s.Format(), "labels.cfg"), s);
  // The return address is UTF-8 in the file, for a person's editor.
  EXPECT_NE(s.Format().find("Caf\xC3\xA9"), std::string::npos);
  EXPECT_NE(s.Format().find("12\xC2\xA0Main"), std::string::npos);

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"mailer-id = 12345\n", "labels.cfg:1: mailer-id is 6 or 9 digits"},
      {"\n# x\nnext-serial = -1\n", "labels.cfg:3: next-serial is a number"},
      {"barcode-identifier = 07\n", "labels.cfg:1: barcode-identifier is 2 digits"},
      {"printer-offset = office 1\n", "labels.cfg:1: printer-offset takes QUEUE X Y"},
      {"colour = red\n", "labels.cfg:1: unknown key colour"},
      {"postal-form\n", "labels.cfg:1: expected KEY = VALUE"},
      {"return-address = Caf\xe9\n", "labels.cfg:1: the return address is not UTF-8 text"},
      {"return-address = A\x01B\n", "labels.cfg:1: a control character in the line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      LabelSettings::Parse(c.text, "labels.cfg");
      ADD_FAILURE() << "accepted";
    } catch (const LabelError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(SettingsTest, SavingOldSettingsNeverLowersTheStoredSerial) {
  TempDir dir;
  const LocalFileSystem fs(dir.path().string());
  LabelSettings screen;  // as a settings screen loaded it
  screen.mailerId = "123456";
  screen.nextSerial = 10;
  screen.Save(fs);
  {
    SettingsSerials serials(fs, {"00", "040", "123456"}, 100);
    EXPECT_EQ(serials.Take(), 10);
    EXPECT_EQ(LabelSettings::Load(fs).nextSerial, 110);  // reserved before it is used
    screen.returnAddress = {"New Name"};
    screen.Save(fs);  // the screen's stale 10 must not come back
    EXPECT_EQ(LabelSettings::Load(fs).nextSerial, 110);
  }
  // A job that ends hands back what it did not use, when nobody reserved after it.
  EXPECT_EQ(LabelSettings::Load(fs).nextSerial, 11);
  EXPECT_EQ(LabelSettings::Load(fs).returnAddress, std::vector<std::string>{"New Name"});
}

TEST(SettingsTest, TwoJobsNeverShareASerialAndAKilledJobOnlySkipsSome) {
  TempDir dir;
  const LocalFileSystem fs(dir.path().string());
  LabelSettings s;
  s.mailerId = "123456";
  s.Save(fs);
  const MailerIdentity identity{"00", "040", "123456"};
  std::set<std::int64_t> seen;
  {
    SettingsSerials a(fs, identity, 7);
    SettingsSerials b(fs, identity, 7);
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(seen.insert(a.Take()).second);
      EXPECT_TRUE(seen.insert(b.Take()).second);
    }
  }
  // A job killed after taking serials: it never hands them back, and the next job starts
  // after everything it had reserved.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    SettingsSerials killed(fs, identity, 1000);
    std::int64_t last = 0;
    for (int i = 0; i < 5; ++i) last = killed.Take();
    (void)!::write(pipeFds[1], &last, sizeof last);
    ::_exit(0);  // no destructor runs, as after a kill
  }
  std::int64_t childLast = 0;
  ASSERT_EQ(::read(pipeFds[0], &childLast, sizeof childLast),
            static_cast<ssize_t>(sizeof childLast));
  ::waitpid(child, nullptr, 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  SettingsSerials after(fs, identity);
  EXPECT_GT(after.Take(), childLast);
  EXPECT_FALSE(dir.Exists("labels.cfg.tmp"));
}

TEST(SettingsTest, SerialsRunOutWithAClearMessage) {
  TempDir dir;
  const LocalFileSystem fs(dir.path().string());
  LabelSettings s;
  s.mailerId = "912345678";
  s.nextSerial = 999999;
  s.Save(fs);
  SettingsSerials serials(fs, {"00", "040", "912345678"});
  EXPECT_EQ(serials.Take(), 999999);
  EXPECT_THROW(serials.Take(), LabelError);
  // Serials of another mailer ID than the saved one are refused.
  SettingsSerials other(fs, {"00", "040", "123456"});
  EXPECT_THROW(other.Take(), LabelError);
}

// The walk: a list of six records (one deleted) and a sorted order.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mail_.emplace(fs_.OpenRecords("W.m", MailRecord::kSize, OpenMode::kLocked));
    sorted_.emplace(fs_.OpenRecords("W.srt", 4, OpenMode::kLocked));
    const char* states[] = {"NY", "CA", "NY", "TX", "NY", "CA"};
    const int order[] = {6, 2, 4, 1, 3, 5};  // the sorted order, record numbers
    for (int i = 0; i < 6; ++i) {
      MailRecord r = Record("P", std::to_string(i + 1), "", "", "", "", states[i], "10001");
      if (i == 2) r.status = 'D';
      mail_->Write(i + 1, r.Encode());
      const MbfSingle n = MbfSingle::FromWhole(order[i]);
      sorted_->Write(i + 1, n.bytes);
    }
  }
  std::vector<int> Walk(WalkOrder order, const selection::SelectionCriteria& criteria = {}) {
    return Walk(WalkOrderOf(order), criteria);
  }
  std::vector<int> Walk(const selection::WalkOrder& order,
                        const selection::SelectionCriteria& criteria = {},
                        const PositionHook& atPosition = {}) {
    std::vector<int> numbers;
    const std::array<UserFieldDef, 10> none{};
    WalkSelected(
        WalkFiles{*mail_, &*sorted_, nullptr, none}, criteria, order,
        [&](const MailRecord&, std::int64_t n) {
          numbers.push_back(static_cast<int>(n));
          return true;
        },
        atPosition);
    return numbers;
  }
  TempDir dir_;
  LocalFileSystem fs_{dir_.path().string()};
  std::optional<RecordFile> mail_;
  std::optional<RecordFile> sorted_;
};

TEST_F(WalkTest, OrdersAndSelectionAsTheMergeExportWalks) {
  EXPECT_EQ(Walk(WalkOrder::kRecord), (std::vector<int>{1, 2, 4, 5, 6}));
  EXPECT_EQ(Walk(WalkOrder::kReverse), (std::vector<int>{6, 5, 4, 2, 1}));
  EXPECT_EQ(Walk(WalkOrder::kSorted), (std::vector<int>{6, 2, 4, 1, 5}));
  // Bulk mail order: the run ends at the first deleted record.
  EXPECT_EQ(Walk(WalkOrder::kBulk), (std::vector<int>{6, 2, 4, 1}));
  selection::SelectionCriteria ny;
  ny.stateList[0] = "NY";
  EXPECT_EQ(Walk(WalkOrder::kRecord, ny), (std::vector<int>{1, 5}));
  selection::SelectionCriteria limited;
  limited.startRecord = 2;
  limited.recordLimit = 2;
  EXPECT_EQ(Walk(WalkOrder::kRecord, limited), (std::vector<int>{2, 4}));
  // A sorted order that does not match the list is refused, not walked.
  sorted_->TruncateTo(5);
  EXPECT_THROW(Walk(WalkOrder::kSorted), LabelError);
}

// The program's orders beyond the command line's words (sorted backwards, bulk mail
// backwards) and its per-position hook, which sees every position before its record and
// ends the walk there (Esc).
TEST_F(WalkTest, SortedBackwardsAndThePositionHook) {
  selection::SelectionCriteria ny;
  ny.stateList[0] = "NY";
  EXPECT_EQ(Walk({.sorted = true, .reverse = true}), (std::vector<int>{5, 1, 4, 2, 6}));
  EXPECT_EQ(Walk({.sorted = true, .reverse = true}, ny), (std::vector<int>{5, 1}));
  // Backwards, bulk mail order passes over the deleted records and does not ask the filter.
  EXPECT_EQ(Walk({.sorted = true, .reverse = true, .bulkMail = true}, ny),
            (std::vector<int>{5, 1, 4, 2, 6}));
  std::vector<std::int64_t> positions;
  const auto untilFour = [&](std::int64_t position) {
    positions.push_back(position);
    return position != 4;
  };
  EXPECT_EQ(Walk(selection::WalkOrder{}, {}, untilFour), (std::vector<int>{1, 2}));
  EXPECT_EQ(positions, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(RawTextTest, LinesWithTheSetUpFilesCodesAndFormFeeds) {
  TempDir dir;
  SetupRecord setup;
  setup.lpt1Codes[10] = 27;  // six lines an inch: ESC 2
  setup.lpt1Codes[11] = 50;
  setup.formFeedCodes[0] = 12;
  setup.barcodeCodes.fill(8224);  // blanked by the colour set-up: 16 is used
  const MailRecord r =
      Record("Ann", "Lee", "", "1 Long Street Name That Goes On", "", "Dover", "DE", "199011234");

  JobOptions roll;
  roll.stock = *FindStock("roll-3.5x15/16");
  RawTextOptions raw;
  raw.printerBarcode = true;
  raw.columnsPerLine = 20;
  auto sink = OpenRawTextOutput(dir.File("lpt"), setup, raw, roll);
  sink->Add(r);
  const JobSummary summary = sink->Finish();
  EXPECT_EQ(summary.labels, 1);
  EXPECT_EQ(summary.linesCut, 1);
  // 20 columns, 6 lines for the one-inch pitch at 6 lines an inch.
  EXPECT_EQ(dir.Read("lpt"),
            "\x1b"
            "2Ann Lee\r\n1 Long Street Name~\r\nDover DE 19901-1234\r\n\x10"
            "199011234\r\n\r\n\r\n");

  JobOptions envelope;
  envelope.stock = *FindStock("env10");
  envelope.returnAddress = {"Bright Co"};
  auto envelopeSink = OpenRawTextOutput(dir.File("env"), setup, RawTextOptions{}, envelope);
  envelopeSink->Add(r);
  envelopeSink->Add(r);
  envelopeSink->Finish();
  const std::string bytes = dir.Read("env");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\f'), 2);
  EXPECT_EQ(bytes.rfind("\x1b"
                        "2Bright Co\r\n",
                        0),
            0u);
  // The delivery address starts at the delivery area's column, at 10 characters an inch.
  const auto indent = static_cast<std::size_t>(envelope.stock.leftMargin / kPointsPerInch * 10);
  EXPECT_NE(bytes.find("\n" + std::string(indent, ' ') + "Ann Lee\r\n"), std::string::npos);

  // A control byte stored in a record never reaches the printer as a command, and a code
  // above 255 in setup.mai (the screens take up to 999) is no byte and is not sent.
  setup.lpt1Codes[12] = 300;
  auto hostile = OpenRawTextOutput(dir.File("hostile"), setup, RawTextOptions{}, roll);
  hostile->Add(Record("A\x1b@", "B\x0c", "", "", "", "", "", ""));
  hostile->Finish();
  EXPECT_EQ(dir.Read("hostile").substr(0, 10),
            "\x1b"
            "2A?@ B?\r\n");

  JobOptions sheet;
  sheet.stock = *FindStock("5160");
  EXPECT_THROW(OpenRawTextOutput(dir.File("x"), setup, RawTextOptions{}, sheet), LabelError);
}

}  // namespace
}  // namespace brightpost::labels
