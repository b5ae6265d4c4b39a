// The brightpost command run in-process on a temporary workspace: a table of command
// lines with the exit status and the text each must give.

#include "cli/cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/files/local_file_system.h"
#include "common/files/rollback_journal.h"
#include "common/format/mail_record.h"
#include "tools/sample_list.h"

namespace brightpost::cli {
namespace {

namespace fs = std::filesystem;

// Gives a test its own empty folder and runs the command inside the test process, so both streams
// can be read back as strings.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel test runs, and the tests of one run, out of
    // each other's folder.
    dir_ = fs::temp_directory_path() /
           ("bp_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  Result Run(std::vector<std::string> args) {
    // The fixture's -C comes first, so a -C in a case is taken relative to it: -C nowhere means
    // dir_/nowhere. The last argument of Main keeps progress bars out of err.
    args.insert(args.begin(), {"brightpost", "-C", dir_.string()});
    std::ostringstream out;
    std::ostringstream err;
    const int status = Main(args, out, err, false);
    return {status, out.str(), err.str()};
  }
  // Writes a list with the given number of records. Lists are registered in the order of the
  // calls, which expected texts such as "(registered: SMITH, JONES)" rely on.
  void Sample(const std::string& name, int records, bool current) {
    sample::SampleOptions options;
    options.name = name;
    options.records = records;
    options.makeCurrent = current;
    options.pathBlank = true;
    const std::vector<sample::ZipCity> zips = {
        {"10001", "NEW YORK", "NY"}, {"60601", "CHICAGO", "IL"}, {"94105", "SAN FRANCISCO", "CA"}};
    sample::WriteSampleList(LocalFileSystem(dir_.string()), zips, options);
  }

  fs::path dir_;
};

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // a piece stdout must hold ("" = anything)
  std::string err;  // a piece stderr must hold ("" = stderr empty)
};

TEST_F(CliTest, CommandLines) {
  Sample("SMITH", 40, true);
  Sample("JONES", 25, false);
  const std::vector<Case> cases = {
      {{"--version"}, 0, "brightpost 0.", ""},
      {{"help"}, 0, "sample", ""},
      {{"help", "use"}, 0, "NAME", ""},
      {{"use", "--help"}, 0, "current.mai", ""},
      {{"help", "nosuch"}, 2, "", "brightpost: 'nosuch' is not a brightpost command (see"},
      {{}, 2, "", "Exit status"},
      // A slip of the keyboard: the word named, the nearest known one offered, in order.
      {{"frobnicate"}, 2, "", "brightpost: 'frobnicate' is not a brightpost command (see "},
      {{"imprt", "x.csv"},
       2,
       "",
       "brightpost: 'imprt' is not a brightpost command; did you mean 'import'?\n"},
      {{"srot", "--by", "zip"}, 2, "", "'srot' is not a brightpost command; did you mean 'sort'?"},
      {{"exp"}, 2, "", "did you mean 'export'?"},  // the only command it begins
      {{"help", "lsits"}, 2, "", "'lsits' is not a brightpost command; did you mean 'lists'?"},
      {{"export", "--ordr", "sorted"},
       2,
       "",
       "brightpost: '--ordr' is not an option of brightpost export; did you mean '--order'?\n"},
      {{"import", "--nme", "X", "x.csv"}, 2, "", "'--nme' is not an option of brightpost import;"},
      {{"check", "-all"}, 2, "", "did you mean '--all'?"},
      {{"--wiat", "3", "lists"}, 2, "", "'--wiat' is not an option of brightpost; did you mean"},
      {{"lists", "-x"},
       2,
       "",
       "'-x' is not an option of brightpost lists (see 'brightpost lists --help')"},
      {{"use", "SMITH", "JONES"},
       2,
       "",
       "'JONES' is not an argument of brightpost use (see 'brightpost use --help')"},
      {{"use"}, 2, "", "(see 'brightpost use --help')"},
      {{"sort", "--by", "-zip", "--ordr"}, 2, "", "'--ordr' is not an option of brightpost sort"},
      {{"--wait", "-1", "lists"}, 2, "", "brightpost: "},
      {{"--wait", "1e300", "lists"}, 0, "SMITH", ""},
      {{"--wait", "soon", "lists"}, 2, "", "brightpost: "},
      {{"lists"}, 0, "* SMITH", ""},
      {{"lists"}, 0, "  JONES", ""},
      {{"lists", "--json"}, 0, "\"name\": \"JONES\"", ""},
      {{"use", "nobody"},
       4,
       "",
       "brightpost: mfnames.mai: no list named NOBODY (registered: SMITH, JONES)"},
      {{"use", "\x1b]0;x\x07"}, 4, "", "no list named \\x1b]0;X\\x07"},  // shown escaped
      {{"use", "jones"}, 0, "JONES is the current list", ""},
      {{"lists"}, 0, "* JONES", ""},
      {{"sort", "--by", "zip,-last"},
       0,
       "JONES: 25 records in the order zip,-last written to JONES.srt",
       ""},
      {{"sort", "smith", "--by", "city"}, 0, "SMITH: 40 records", ""},
      {{"sort", "--help"}, 0, "case-blind", ""},
      {{"sort", "--by", "zip,name"}, 2, "", "brightpost: --by: unknown sort key \"name\""},
      {{"sort"}, 2, "", "--by is required"},
      {{"sort", "nobody", "--by", "zip"}, 4, "", "brightpost: mfnames.mai: no list named NOBODY"},
      {{"check"}, 0, "no problems found (JONES)", ""},
      {{"check", "--all"}, 0, "no problems found (SMITH, JONES)", ""},
      {{"check", "--all", "smith"}, 2, "", "not both"},
      {{"check", "--json", "smith"}, 0, "\"problems\": 0", ""},
      {{"-C", "nowhere", "lists"}, 4, "", "nowhere: no such folder (brightpost init makes one)"},
      {{"init", "fresh"}, 0, "made the folder", ""},
      {{"-C", "fresh", "lists"}, 0, "NAME", ""},  // an empty table
      {{"init", "sub/ws"}, 0, "made an empty mfnames.mai", ""},
      {{"init", "sub/ws"}, 0, "", ""},  // again: nothing to do, nothing overwritten
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.out.empty()) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  // The two sorts' keys, kept for the programs that offer the same sort again.
  std::ifstream keys(dir_ / "sortkeys.mai", std::ios::binary);
  const std::string kept{std::istreambuf_iterator<char>(keys), {}};
  EXPECT_EQ(kept,
            "JONES   zip,-last" + std::string(63, ' ') + "SMITH   city" + std::string(68, ' '));
}

// The reports of work done: on stdout, nouns in the right number, one word for the folder
// of the programs; stderr only for what went wrong.
TEST_F(CliTest, ReportsCountInTheRightNumberOnStdout) {
  Sample("SMITH", 1, true);
  fs::create_directories(dir_ / "DATA");
  {
    std::ofstream csv(dir_ / "one.csv");
    csv << "first,last,zip\nANN,LEE,12345\nBOB,LEE,123456789012\n";
  }
  Result r = Run({"import", "one.csv", "--name", "ONE", "--dir", "DATA"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("one.csv: 1 row refused; nothing was registered"), std::string::npos)
      << r.err;
  r = Run({"import", "one.csv", "--name", "ONE", "--dir", "DATA", "--skip-bad-rows"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("imported 1 record into list ONE from one.csv\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n1 row refused and left out\n"), std::string::npos) << r.out;

  r = Run({"export", "SMITH", "-o", "smith.csv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wrote 1 record of SMITH to " + (dir_ / "smith.csv").string() + "\n");
  EXPECT_EQ(r.err, "");
  r = Run({"sort", "--by", "zip"});
  EXPECT_EQ(r.out, "SMITH: 1 record in the order zip written to SMITH.srt\n");

  r = Run({"lists"});
  EXPECT_NE(r.out.find("(the workspace)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DATA/\n"), std::string::npos) << r.out;
  const auto json = nlohmann::json::parse(Run({"lists", "--json"}).out);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["folder"], "");
  EXPECT_EQ(json[0]["base"], "SMITH");
  EXPECT_EQ(json[1]["path"], "DATA/");
  EXPECT_EQ(json[1]["folder"], "DATA/");
  EXPECT_EQ(json[1]["base"], "DATA/ONE");
}

// A folder without mfnames.mai is not a workspace: the commands that read or change
// registered lists refuse there and create nothing; one with only the table is read as
// it is (no current list), still without a file added.
TEST_F(CliTest, CommandsOnListsRefuseAFolderThatIsNotAWorkspace) {
  const std::vector<std::vector<std::string>> commands = {
      {"lists"},        {"lists", "--json"},
      {"check"},        {"check", "--all"},
      {"export"},       {"export", "SMITH", "-o", "out.csv"},
      {"use", "SMITH"}, {"sort", "--by", "zip"},
      {"duplicates"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    const Result r = Run(command);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "brightpost: " + dir_.string() +
                         ": not a workspace, no mfnames.mai (brightpost init makes one)\n");
    EXPECT_TRUE(fs::is_empty(dir_));
  }
  std::ofstream(dir_ / "MFNAMES.MAI").close();  // the table alone, in another letter case
  EXPECT_EQ(Run({"lists"}).status, 0);
  EXPECT_EQ(Run({"check", "--all"}).status, 0);
  EXPECT_EQ(Run({"export"}).status, 4);  // no current list: an error, but no file made
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A workspace given as a relative -C: every command finds and makes its files in it, once.
TEST_F(CliTest, AWorkspaceNamedByARelativePathGetsTheNewListsFiles) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const auto run = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"brightpost", "-C", "ws"});
    std::ostringstream out;
    std::ostringstream err;
    const int status = Main(args, out, err, false);
    return Result{status, out.str(), err.str()};
  };
  const Result init = run({"init"});
  const Result sample = run({"sample", "--name", "S", "--records", "20", "--path-blank"});
  const Result exported = run({"export", "S", "--fields", "first,last", "-o", "s.csv"});
  const Result imported = run({"import", "s.csv", "--name", "T"});
  const Result checked = run({"check", "T"});
  const Result sorted = run({"sort", "T", "--by", "last"});
  const Result sortedAgain = run({"sort", "T", "--by", "-last"});  // over the one just written
  fs::current_path(before);
  EXPECT_EQ(sorted.status, 0) << sorted.err;
  EXPECT_EQ(sortedAgain.status, 0) << sortedAgain.err;
  EXPECT_EQ(fs::file_size(dir_ / "ws" / "T.srt"), fs::file_size(dir_ / "ws" / "T.m") / 240 * 4);
  EXPECT_FALSE(fs::exists(dir_ / "ws" / "T.srt-new"));
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(sample.status, 0) << sample.err;
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("imported"), std::string::npos) << imported.out;
  EXPECT_EQ(checked.status, 0) << checked.err << checked.out;
  EXPECT_TRUE(fs::exists(dir_ / "ws" / "T.m"));
}

// Every finding of a list damaged in known ways, one line each with its record number.
TEST_F(CliTest, CheckReportsEachFindingWithItsRecord) {
  Sample("SMITH", 30, true);
  // Overwrites bytes in place; opening for both input and output keeps the rest of the file, where
  // an output stream alone would truncate it.
  const auto poke = [&](const std::string& file, std::int64_t offset, std::string bytes) {
    std::fstream f(dir_ / file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  const auto append = [&](const std::string& file, std::string bytes) {
    std::ofstream(dir_ / file, std::ios::app | std::ios::binary) << bytes;
  };
  // Record n starts at byte 240 * (n - 1), and the status is its first byte.
  poke("SMITH.m", 240 * 1, "X");           // record 2: status
  poke("SMITH.m", 240 * 2 + 147, "ZZ");    // record 3: state
  // The ZIP field is nine bytes, 149 to 157: four digits here, five blanks from the next line.
  poke("SMITH.m", 240 * 3 + 149, "1234");  // record 4: ZIP of 4 digits
  poke("SMITH.m", 240 * 3 + 153, std::string(5, ' '));
  poke("SMITH.m", 240 * 4 + 185, std::string("\x01\0\0\0", 4));    // record 5: damaged number
  // Exponent byte 0x94 means 2 to the 20th and the mantissa with its implied top bit is 0xFA /
  // 256, so the value is 1048576 * 0.9765625 = 1024000.
  poke("SMITH.m", 240 * 5 + 185, std::string("\0\0\x7A\x94", 4));  // record 6: 1024000, no date
  // 0x88 scales by 256 and 0x48 with the implied bit gives 0xC8 / 256, together 200.
  poke("SMITH.m", 240 * 6 + 189, std::string("\0\0\x48\x88", 4));  // record 7: points to .um 200
  // 0x81 scales by 2 and the implied bit alone is one half: the value 1, already present among the
  // 30 sorted entries.
  append("SMITH.srt", std::string("\0\0\0\x81", 4));               // record 1 again, 31 entries
  append("SMITH.srt", std::string("\0\0\x70\x87", 4));             // 120: outside the list
  // Makes the length 30 * 240 + 3 = 7203 bytes.
  append("SMITH.m", "abc");
  std::ofstream(dir_ / "current.mai", std::ios::binary) << "NOBODY  ";

  const Result alone = Run({"check"});  // the current list is the unregistered one
  EXPECT_EQ(alone.status, 1) << alone.err;
  EXPECT_EQ(alone.out,
            "current.mai: names the list \"NOBODY\", which mfnames.mai does not register\n"
            "1 problem found (no lists)\n");

  const Result r = Run({"check", "--all"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> expected = {
      "current.mai: names the list \"NOBODY\", which mfnames.mai does not register",
      // One finding's line, split for its length.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "SMITH.m: length 7203 is not a whole number of 240-byte records (3 bytes after record 30 are "
      "never read)",
      "SMITH.m: record 2: status byte 0x58 is not blank, D or n",
      "SMITH.m: record 3: state code \"ZZ\" is unknown",
      "SMITH.m: record 4: ZIP code \"1234     \" is not 5 or 9 digits",
      "SMITH.m: record 5: date bytes 01 00 00 00 are not a valid number",
      "SMITH.m: record 6: date 1024000 is not a YYMMDD date (bytes 00 00 7A 94)",
      "SMITH.m: record 7: user-field pointer 200 is outside SMITH.um",
      "SMITH.srt: holds 32 entries for 30 records; formletter will not walk it",
      "SMITH.srt: record 31: record 1 appears a second time",
      "SMITH.srt: record 32: entry 120 is not a record of the list (1 to 30)",
      "11 problems found (SMITH)",
  };
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Has to stop the test on a mismatch, since the loop below indexes got by the size of expected.
  ASSERT_EQ(got.size(), expected.size()) << r.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Compares the start of the line, because some expected texts leave out the tail, such as the
    // record count of SMITH.um.
    EXPECT_EQ(got[i].substr(0, expected[i].size()), expected[i]);
  }
}

// The numbers and dates at the edges of what check accepts: each alone in a clean list,
// found or not as its case says (a quick test passes most records; it must never pass one
// that the full check would report).
TEST_F(CliTest, CheckFindsNumbersAndDatesAtTheirEdges) {
  struct NumberCase {
    const char* what;
    std::size_t offset;  // in the mail record
    std::string bytes;
    bool found;
  };
  const auto mbf = [](double v) {
    const MbfSingle m = *MbfSingle::FromDouble(v);
    return std::string(m.bytes.begin(), m.bytes.end());
  };
  const std::vector<NumberCase> cases = {
      {"no date", 185, std::string(4, '\0'), false},
      {"date 991231", 185, mbf(991231), false},
      {"date 000229 (a leap year)", 185, mbf(229), false},
      {"date 010229", 185, mbf(10229), true},
      {"date 991232", 185, mbf(991232), true},
      {"date 860431", 185, mbf(860431), true},
      {"date 870101.5", 185, mbf(870101.5), true},
      {"date -870101", 185, mbf(-870101), true},
      {"date of exponent 0 and other bytes", 185, std::string("\0\0\x01\0", 4), true},
      {"date 2^24", 185, mbf(16777216), true},
      {"numeric -0.25", 193, mbf(-0.25), false},
      {"numeric of exponent 0 and other bytes", 193, std::string("\x01\0\0\0", 4), true},
      {"pointer 0", 189, std::string(4, '\0'), false},
      {"pointer 1 (the list has no user fields)", 189, mbf(1), true},
      {"pointer 0.5", 189, mbf(0.5), true},
      {"pointer -1", 189, mbf(-1), true},
      {"pointer past the user fields", 189, mbf(1e6), true},
      {"pointer 2^31", 189, mbf(2147483648.0), true},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Sample("SMITH", 3, true);
    {
      std::fstream f(dir_ / "SMITH.m", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(240 + c.offset));
      f.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    const Result r = Run({"check"});
    EXPECT_EQ(r.status, c.found ? 1 : 0) << r.out;
    EXPECT_EQ(r.out.find("SMITH.m: record 2: ") != std::string::npos, c.found) << r.out;
  }
}

// What scripts read: the JSON of lists and check parses and says what the text says.
TEST_F(CliTest, JsonForScripts) {
  Sample("SMITH", 30, true);
  Sample("JONES", 20, false);
  // Byte 0 of the file is the status of record 1, so exactly one finding is expected below.
  std::fstream(dir_ / "JONES.m", std::ios::in | std::ios::out | std::ios::binary).write("X", 1);
  const auto lists = nlohmann::json::parse(Run({"lists", "--json"}).out);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]["name"], "SMITH");
  EXPECT_EQ(lists[0]["current"], true);
  EXPECT_EQ(lists[1]["current"], false);
  EXPECT_EQ(lists[1]["records"], 20);
  EXPECT_EQ(lists[0]["files"]["srt"], true);
  EXPECT_EQ(lists[0]["user_fields"].size(), 5u);
  EXPECT_EQ(lists[0]["user_fields"][0]["type"].get<std::string>().size(), 1u);

  const Result r = Run({"check", "--all", "--json"});
  EXPECT_EQ(r.status, 1);
  const auto report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["lists"], nlohmann::json({"SMITH", "JONES"}));
  ASSERT_EQ(report["problems"], 1);
  EXPECT_EQ(report["findings"][0]["list"], "JONES");
  EXPECT_EQ(report["findings"][0]["record"], 1);
  EXPECT_EQ(report["findings"][0]["problem"], "status");
}

TEST_F(CliTest, DuplicatesFindsPlantedCopiesAndMarksAllButTheFirst) {
  Sample("SMITH", 30, true);
  std::array<std::uint8_t, MailRecord::kSize> bytes{};
  {
    RecordFile mail =
        LocalFileSystem(dir_.string()).OpenRecords("SMITH.m", MailRecord::kSize, OpenMode::kLocked);
    mail.Read(4, bytes);
    bytes[0] = ' ';
    mail.Write(4, bytes);
    MailRecord copy = MailRecord::Decode(bytes);
    copy.lastName = copy.lastName.Trimmed() + "X";  // a slip: one letter more
    if (copy.lastName.Trimmed().size() < 6) copy.lastName = MailRecord::Decode(bytes).lastName;
    mail.Write(31, copy.Encode());  // record 31: a copy of 4
    mail.Read(9, bytes);
    bytes[0] = ' ';  // active, as its copies are
    mail.Write(9, bytes);
    mail.Write(32, bytes);  // 32 and 33: copies of 9
    mail.Write(33, bytes);
  }  // released: the command opens it itself

  const Result text = Run({"duplicates"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("keep   record 4: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("record 31: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("keep   record 9: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("SMITH: 2 groups of likely one person, 5 records"), std::string::npos)
      << text.out;

  const Result csv = Run({"duplicates", "--format", "csv"});
  EXPECT_EQ(csv.out.substr(0, 26), "group,score,record,keep,co");
  EXPECT_NE(csv.out.find("2,100,33,no,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.err.find("2 groups"), std::string::npos);

  const Result jsonl = Run({"duplicates", "--format", "jsonl"});
  std::istringstream lines(jsonl.out);
  std::string line;
  std::vector<std::vector<int>> groups;
  while (std::getline(lines, line)) {
    std::vector<int> records;
    const auto group = nlohmann::json::parse(line);
    for (const auto& r : group["records"]) records.push_back(r["record"]);
    groups.push_back(records);
  }
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{4, 31}, {9, 32, 33}}));

  const Result marked = Run({"duplicates", "--mark"});
  EXPECT_NE(marked.out.find("record 33 marked deleted (kept: record 9)"), std::string::npos);
  EXPECT_NE(marked.out.find("3 records marked deleted"), std::string::npos) << marked.out;
  const RecordFile after =
      LocalFileSystem(dir_.string()).OpenRecords("SMITH.m", MailRecord::kSize, OpenMode::kShared);
  std::string statuses;
  for (const int n : {4, 9, 31, 32, 33}) {
    after.Read(n, bytes);
    statuses += static_cast<char>(bytes[0]);
  }
  EXPECT_EQ(statuses, "  DDD");
  EXPECT_FALSE(fs::exists(dir_ / "SMITH.m-journal"));
  EXPECT_NE(Run({"duplicates"}).out.find("0 groups"), std::string::npos);
}

TEST_F(CliTest, InitCopiesTheDictionaryOnlyOverAnEmptyOne) {
  std::ofstream(dir_ / "city.mai").close();  // left empty by an earlier placenorm run
  // Dummy content of a telling length: init must leave an existing table alone, so the size is
  // still 264 afterwards.
  std::ofstream(dir_ / "mfnames.mai") << std::string(264, 'x');
  fs::create_directory(dir_ / "a");  // a drive folder in lower case counts
  const Result r = Run({"init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(fs::file_size(dir_ / "city.mai"), 100000u);
  EXPECT_EQ(fs::file_size(dir_ / "mfnames.mai"), 264u);
  EXPECT_EQ(fs::file_size(dir_ / "setup.mai"), 0u);
  EXPECT_TRUE(fs::is_directory(dir_ / "B"));
  // With a present, making A as well would give two folders for one drive letter on a
  // case-sensitive file system.
  EXPECT_FALSE(fs::exists(dir_ / "A"));
  // A dictionary of one's own is kept.
  std::ofstream(dir_ / "city.mai", std::ios::trunc) << "mine";
  EXPECT_EQ(Run({"init"}).status, 0);
  EXPECT_EQ(fs::file_size(dir_ / "city.mai"), 4u);
  // A file where the folder should be is an error.
  std::ofstream(dir_ / "plain").close();
  const Result bad = Run({"init", "plain"});
  EXPECT_EQ(bad.status, 4);
  EXPECT_NE(bad.err.find("plain: exists and is not a folder"), std::string::npos) << bad.err;
}

// The built command in a process of its own while this process holds the list.
// A rewrite of the list stopped part-way (its journal beside it, the list half-new):
// --replace rolls it back first, as every opener does, then replaces the list, and no
// journal is left to be applied to the new one.
TEST_F(CliTest, ImportReplaceRollsBackAStoppedRewriteFirst) {
  Sample("SMITH", 50, true);
  const LocalFileSystem files(dir_.string());
  const auto slurp = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  {  // the state a kill leaves: the journal of a batch and the list written over by it
    RecordFile list = files.OpenRecords("SMITH.m", 240, OpenMode::kLocked);
    RollbackJournal journal(files, list);
    std::vector<std::uint8_t> before(240 * 50);
    ASSERT_EQ(list.ReadBlock(1, 50, before), 50);
    std::vector<std::uint8_t> after = before;
    for (std::size_t r = 0; r < 50; ++r) after[r * 240 + 149] = '9';
    journal.Overwrite(1, before, after);
    const std::string stopped = slurp(dir_ / "SMITH.m-journal");
    journal.Close();
    std::ofstream(dir_ / "SMITH.m-journal", std::ios::binary) << stopped;
  }
  std::ofstream(dir_ / "new.csv") << "first,last,zip\nAnn,Lee,12345\nBo,Ng,60601\n";
  const Result r = Run({"import", "new.csv", "--name", "SMITH", "--replace"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("imported 2 records into list SMITH (replaced)"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "SMITH.m-journal"));
  EXPECT_EQ(fs::file_size(dir_ / "SMITH.m"), 2u * 240);
}

// The built command in a process of its own while this process holds the list.
class CliProcessTest : public CliTest {
 protected:
  struct Child {
    pid_t pid;
    std::string errFile;
  };
  // Starts the command without waiting, so that the test can release a lock while the child runs.
  // The result must go to Wait, or the child stays a zombie until the test process ends.
  Child Start(const std::vector<std::string>& args) {
    const char* build = std::getenv("BRIGHTPOST_BUILD_DIR");
    // Without the variable the path is found from the running test: /b/tests/t leads to
    // /b/bin/brightpost.
    std::string program = build != nullptr
                              ? std::string(build) + "/bin/brightpost"
                              : (fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                 "bin" / "brightpost")
                                    .string();
    std::vector<std::string> all = {program, "-C", dir_.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Taken once the vector is complete, as growing it would move the strings and leave these
    // pointers dangling; posix_spawn wants the closing null.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child{0, (dir_ / ("err" + std::to_string(children_++))).string()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, child.errFile.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return child;
  }
  static int Wait(const Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A child ended by a signal yields -1, which matches none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  int children_ = 0;
};

TEST_F(CliProcessTest, AHeldListIsRefusedOrWaitedFor) {
  Sample("SMITH", 50, true);
  const LocalFileSystem files(dir_.string());
  // Held through a pointer so that the lock can be dropped in mid-test.
  auto held = std::make_unique<RecordFile>(files.OpenRecords("SMITH.m", 240, OpenMode::kLocked));

  // Refused at once: status 3, the file named.
  Child refused = Start({"sort", "--by", "zip"});
  EXPECT_EQ(Wait(refused), 3);
  EXPECT_NE(Read(refused.errFile).find("SMITH.m: in use by another program"), std::string::npos)
      << Read(refused.errFile);
  // Either no sorted file exists or it is whole, 50 records * 4 bytes = 200: the refused run must
  // not leave a partial one.
  EXPECT_FALSE(fs::exists(dir_ / "SMITH.srt") && fs::file_size(dir_ / "SMITH.srt") != 200u);

  // --wait gives up after its time, still status 3.
  const auto start = std::chrono::steady_clock::now();
  Child gaveUp = Start({"--wait", "0.4", "check"});
  EXPECT_EQ(Wait(gaveUp), 3);
  // A lower limit is the bound that holds on a busy machine, where starting the child may add to
  // the time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

  // --wait while the holder lets go within the time: the job runs.
  Child waited = Start({"--wait", "20", "sort", "--by", "-zip"});
  // 0.3 seconds let the child start and meet the lock; should it start later, the job succeeds all
  // the same.
  const timespec pause{0, 300'000'000};
  ::nanosleep(&pause, nullptr);
  // Destroying the RecordFile gives up the lock, well within the 20 seconds the child may wait.
  held.reset();
  EXPECT_EQ(Wait(waited), 0) << Read(waited.errFile);
  EXPECT_EQ(fs::file_size(dir_ / "SMITH.srt"), 200u);

  // Writing the sorted order is refused while a reader holds the .srt file.
  auto reader = files.OpenRecords("SMITH.srt", 4, OpenMode::kShared);
  // The mail file is free again; this time the output file is the one held, so the message names
  // SMITH.srt.
  Child writer = Start({"sort", "--by", "zip"});
  EXPECT_EQ(Wait(writer), 3);
  EXPECT_NE(Read(writer.errFile).find("SMITH.srt: in use"), std::string::npos);
}

}  // namespace
}  // namespace brightpost::cli
