// Export and import of whole lists: the round trip on generator lists, the other output
// forms and the import's answers to bad tables.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "cli/cp437_text.h"
#include "cli/csv.h"
#include "cli/table_export.h"
#include "cli/table_import.h"
#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/testing/one_processor.h"
#include "tools/sample_list.h"
#include "tools/zip_table.h"

namespace brightpost::cli {
namespace {

namespace fs = std::filesystem;
using test_support::OneProcessor;

// Takes the length first and then reads the whole file in one call. A path that does not exist
// ends in the exception of fs::file_size, before fopen is tried.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::vector<std::uint8_t> bytes(fs::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  // An empty vector may give a null data pointer, which fread must not be handed, so an empty file
  // skips the read and comes back as an empty vector.
  if (!bytes.empty()) {
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
  return bytes;
}

// Gives each test a directory of its own. MakeList writes the list ORIG there, Export turns it
// into text, and Import appends the text's rows to COPY, so a test compares ORIG with COPY byte
// for byte. A test that imports twice and looks at the files must remove COPY in between. encoder_
// lives as long as the test, so its count of changes adds up over all the imports made with it.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cli-table-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, so it needs a writable buffer, and
    // pattern holds the real path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // files_ is an optional because its directory is known only now; the helpers dereference it
    // and count on SetUp having run.
    files_.emplace(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A generator list of `records` records, with CP437 letters and graphics written into
  // the names, company and a user text field of every fifth record.
  void MakeList(std::int64_t records) {
    // Static, so the ZIP table is read once for the whole test program and not again for each
    // list.
    static const auto kZips = sample::ReadZipTable(BRIGHTPOST_ZIP_TABLE);
    sample::SampleOptions options;
    options.name = "ORIG";
    options.records = records;
    options.pathBlank = true;
    options.deleted = 0.05;
    sample::WriteSampleList(*files_, kZips, options);
    RecordFile mail = files_->OpenRecords("ORIG.m", MailRecord::kSize, OpenMode::kLocked);
    // 34 is the width of one user-fields record, the total of the sample's user fields. The three
    // helpers that open a .um file must agree on it, since it decides where record n starts.
    RecordFile user = files_->OpenRecords("ORIG.um", 34, OpenMode::kLocked);
    // A hex escape takes in as many hex digits as follow it, so "\xA4a" would be read as one
    // escape. The last name also holds a comma and quotes, which the CSV writer must quote and
    // double.
    const char* const firsts[] = {"Fran\x87ois", "J\x81rgen", "\x90mile",
                                  "Ma\xA4\x61na, \"Jr\""};  // \x61: the a after \xA4
    const char* const lasts[] = {"\xC9\xCD\xBB\xBA\xC8\xBC", "M\x81ller", "\x01\x02\x03\x7F",
                                 "\xE1\xE0\xE2\xFF"};
    // Records are numbered from 1. Those rewritten here walk through the four names in turn: n = 5
    // gives k = 1, n = 10 gives 2, n = 15 gives 3 and n = 20 gives 0.
    for (std::int64_t n = 5; n <= records; n += 5) {
      std::array<std::uint8_t, MailRecord::kSize> image;
      mail.Read(n, image);
      MailRecord r = MailRecord::Decode(image);
      const auto k = static_cast<std::size_t>(n / 5 % 4);
      r.firstName = firsts[k];
      r.lastName = lasts[k];
      // The length 5 is given because the text holds a NUL, at which a plain C string would end.
      // The import refuses a raw NUL byte, so this company name comes back only if the export
      // writes it in another form.
      r.company = std::string("A\0B,C", 5) + "\xB0\xB1\xB2";
      r.Encode(image);
      mail.Write(n, image);
      // The pointer is the number of the record's user-fields record, counted from 1 and stored as
      // an MBF single; 0 means that it has none, and then there is nothing to patch.
      const double pointer = r.userFieldsRecNo.ToDouble();
      if (pointer >= 1) {
        std::array<std::uint8_t, 34> u;
        user.Read(static_cast<std::int64_t>(pointer), u);
        // Overwrites 8 bytes from offset 20 on: Z, \x81, the four letters "rich" and two \xDB. The
        // other 26 bytes of the record stay as the generator wrote them.
        std::memcpy(u.data() + 20, "Z\x81rich\xDB\xDB", 8);
        user.Write(static_cast<std::int64_t>(pointer), u);
      }
    }
  }

  // Exports ORIG and collects the pieces handed to the sink into one string. The source holds bare
  // pointers to the three record files, so they must stay open until ExportTable returns.
  std::string Export(const ExportOptions& options, ExportSummary* summary = nullptr) {
    RecordFile mail = files_->OpenRecords("ORIG.m", MailRecord::kSize, OpenMode::kShared);
    RecordFile user = files_->OpenRecords("ORIG.um", 34, OpenMode::kShared);
    RecordFile sorted = files_->OpenRecords("ORIG.srt", 4, OpenMode::kShared);
    ExportSource source{&mail, &user, &sorted, sample::SampleUserFields()};
    std::string out;
    const ExportSummary s = ExportTable(source, options, [&](std::string_view b) { out += b; });
    if (summary) *summary = s;
    return out;
  }

  // Runs the overload of ImportTable that reads the header itself. COPY.um is opened with 34-byte
  // records, which fits only options whose user fields total 34 bytes, as DefaultImport's do, or
  // that define none, when the file is left untouched.
  ImportSummary Import(const std::string& csv, ImportOptions options = DefaultImport(),
                       char delimiter = ',') {
    RecordFile mail = files_->OpenRecords("COPY.m", MailRecord::kSize, OpenMode::kLocked);
    RecordFile user = files_->OpenRecords("COPY.um", 34, OpenMode::kLocked);
    CsvReader reader(StringSource(csv), {}, delimiter);
    return ImportTable(reader, options, mail, &user, encoder_);
  }

  static ImportOptions DefaultImport() {
    ImportOptions options;
    options.userFields = sample::SampleUserFields();
    return options;
  }

  fs::path dir_;
  std::optional<LocalFileSystem> files_;
  Cp437Encoder encoder_;
};

TEST_F(TableTest, RoundTripGivesTheSameBytesForEveryExportedRecord) {
  MakeList(3000);
  ExportSummary exported;
  const std::string csv = Export({}, &exported);
  const ImportSummary imported = Import(csv);
  // The message is put together only when the assertion fails, that is when something was refused,
  // so refusals[0] is not read from an empty vector on success.
  ASSERT_EQ(imported.refused, 0) << imported.refusals[0].message;
  EXPECT_EQ(imported.rows, exported.rows);

  const auto original = ReadBytes(dir_ / "ORIG.m");
  const auto copy = ReadBytes(dir_ / "COPY.m");
  const auto originalUser = ReadBytes(dir_ / "ORIG.um");
  const auto copyUser = ReadBytes(dir_ / "COPY.um");
  std::size_t k = 0;
  std::int64_t withUser = 0;
  // n walks the records of ORIG and k those of COPY. A deleted record was not exported, so it
  // moves n alone: if record 3 is deleted, record 4 of ORIG is compared with record 3 of COPY.
  for (std::size_t n = 0; n < original.size() / 240; ++n) {
    const std::uint8_t* record = original.data() + n * 240;
    if (record[0] == 'D') continue;
    ASSERT_LT(k, copy.size() / 240);
    ASSERT_EQ(std::memcmp(record, copy.data() + k * 240, 240), 0) << "record " << n + 1;
    // The pointer takes the 4 bytes from offset 189. The whole 240-byte records were just found
    // equal, so the number read from ORIG holds for COPY too.
    MbfSingle pointer;
    std::memcpy(pointer.bytes.data(), record + 189, 4);
    if (const auto p = static_cast<std::size_t>(pointer.ToDouble()); p > 0) {
      ASSERT_LE(p * 34, copyUser.size());
      // User record p starts at (p - 1) * 34, so p = 3 is at byte 68. The number is the same in
      // both files although the mail records moved up, because the userrec column carries it.
      EXPECT_EQ(std::memcmp(originalUser.data() + (p - 1) * 34, copyUser.data() + (p - 1) * 34, 34),
                0)
          << "user record " << p;
      ++withUser;
    }
    ++k;
  }
  EXPECT_EQ(k, copy.size() / 240);
  // Guards against a comparison that passes because hardly any record had user fields to compare.
  EXPECT_GT(withUser, 1000);
  // All the text came out of CP437, so each character has its exact form there and nothing may
  // have been replaced by a lookalike.
  EXPECT_EQ(encoder_.changes(), 0);
}

TEST_F(TableTest, RoundTripWithDeletedRecordsGivesIdenticalFiles) {
  MakeList(1000);
  ExportOptions options;
  options.deleted = DeletedRecords::kInclude;
  // With the deleted records exported too, no record changes its number, so the files can be
  // compared whole and not record by record.
  const ImportSummary imported = Import(Export(options));
  ASSERT_EQ(imported.refused, 0);
  EXPECT_EQ(ReadBytes(dir_ / "COPY.m"), ReadBytes(dir_ / "ORIG.m"));
  EXPECT_EQ(ReadBytes(dir_ / "COPY.um"), ReadBytes(dir_ / "ORIG.um"));
}

// Tab-separated text as export writes it (no quoting: a quote is a character) reads back
// to the same files, on one thread and on several.
TEST_F(TableTest, TabSeparatedRoundTripGivesIdenticalFiles) {
  MakeList(1000);
  ExportOptions exportOptions;
  exportOptions.deleted = DeletedRecords::kInclude;
  exportOptions.format = TableFormat::kTsv;
  const std::string tsv = Export(exportOptions);
  // Makes sure the list really has quote characters in it; without them the table would say
  // nothing about how quotes are read back.
  ASSERT_NE(tsv.find("\"Jr\""), std::string::npos);
  EXPECT_EQ(SniffDelimiter(tsv), '\t');
  // With -1 a single reader takes the whole input and pieceBytes has no effect; with 3 the text is
  // cut into pieces of about 4096 bytes.
  for (const int workers : {-1, 3}) {
    SCOPED_TRACE(workers);
    ImportOptions options = DefaultImport();
    options.workers = workers;
    options.pieceBytes = 4096;
    // The import appends, so the second pass would otherwise double the files. On the first pass
    // there is nothing to remove, which fs::remove reports by its result and not by an exception.
    fs::remove(dir_ / "COPY.m");
    fs::remove(dir_ / "COPY.um");
    const ImportSummary imported = Import(tsv, options, '\t');
    ASSERT_EQ(imported.refused, 0) << imported.refusals[0].message;
    EXPECT_EQ(ReadBytes(dir_ / "COPY.m"), ReadBytes(dir_ / "ORIG.m"));
    EXPECT_EQ(ReadBytes(dir_ / "COPY.um"), ReadBytes(dir_ / "ORIG.um"));
  }
}

// The header export writes carries the user fields' definitions, so that the table
// imports as it is: empty and repeated captions too, each to its own slot.
TEST_F(TableTest, TheHeaderDefinesTheUserFields) {
  // Three of the four header cells are definitions; "first" is a plain column and takes no slot.
  // The second has no caption and a lower-case type, the third repeats the caption of the first.
  CsvReader reader(StringSource("first,Notes:C:5,:c:3,Notes:N:4\r\nAnn,x,yz,2.5\r\n"));
  const TableHeader header = ReadTableHeader(reader);
  const auto fields = HeaderUserFields(header);
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)[0].fieldName.Trimmed(), "Notes");
  EXPECT_EQ((*fields)[1].fieldName.Trimmed(), "");
  EXPECT_EQ((*fields)[1].fieldType, 'C');
  EXPECT_EQ((*fields)[2].fieldType, 'N');
  // A length of 0 marks a slot that no header cell filled.
  EXPECT_EQ((*fields)[3].fieldLength, 0);
  ImportOptions options;
  options.userFields = *fields;
  RecordFile mail = files_->OpenRecords("COPY.m", MailRecord::kSize, OpenMode::kLocked);
  // 12 is the total width of the three fields: 5 for Notes, 3 for the one without a caption and 4
  // for the number. It has to match the definitions passed in the options.
  RecordFile user = files_->OpenRecords("COPY.um", 12, OpenMode::kLocked);
  // The header was already taken from this reader, so it is passed along and the import goes on
  // with the row after it. The overload without a header would take "Ann" for a column name.
  const ImportSummary summary = ImportTable(reader, header, options, mail, &user, encoder_);
  ASSERT_EQ(summary.refused, 0) << summary.refusals[0].message;
  EXPECT_EQ(summary.userRecords, 1);
  const auto bytes = ReadBytes(dir_ / "COPY.um");
  ASSERT_EQ(bytes.size(), 12u);
  // The text fields are filled up with blanks to their widths: "x" to 5 bytes, then "yz" to 3. The
  // number follows at offset 8 as a 4-byte MBF single.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "x    yz ");
  MbfSingle donation;
  std::memcpy(donation.bytes.data(), bytes.data() + 8, 4);
  EXPECT_EQ(donation.ToDouble(), 2.5);

  // The columns the list gets are named as export names them; their headers read back.
  std::string headers;
  // A column's name must be unique, so only the first Notes is named after its caption; the empty
  // and the repeated one are named by slot, user2 and user3. The header keeps the caption as it
  // was given.
  for (const Column& c : ListColumns(*fields)) {
    if (c.user) headers += c.name + "=" + c.header + " ";
  }
  EXPECT_EQ(headers, "notes=Notes:C:5 user2=:C:3 user3=Notes:N:4 ");

  CsvReader wrong(StringSource("first,Notes:X:5,Big:C:300\r\n"));
  EXPECT_THROW(HeaderUserFields(ReadTableHeader(wrong)), ImportError);  // C 1 to 255
}

TEST(SniffDelimiterTest, TheHeaderRowTellsTheDelimiter) {
  // The second line holds a semicolon, a comma and a tab, and none of them may count: the header
  // row alone decides.
  EXPECT_EQ(SniffDelimiter("first,last\r\nA;B,C\tD\r\n"), ',');
  // The comma stands inside a caption, and the two tabs still win.
  EXPECT_EQ(SniffDelimiter("first\tlast\tMember, Type\n"), '\t');
  EXPECT_EQ(SniffDelimiter("first;last;zip\r\n"), ';');
  // With a single column, or no text at all, there is nothing to tell the delimiter by, and a
  // comma is assumed.
  EXPECT_EQ(SniffDelimiter("first\n"), ',');
  EXPECT_EQ(SniffDelimiter(""), ',');
}

// User fields with no user-fields file to hold them are a caller's mistake, refused before
// a row is read rather than stored into a user record of no width.
TEST_F(TableTest, UserFieldsWithoutTheirFileAreRefused) {
  RecordFile mail = files_->OpenRecords("COPY.m", MailRecord::kSize, OpenMode::kLocked);
  CsvReader reader(StringSource("first,Notes:C:5\r\nAnn,x\r\n"));
  // std::invalid_argument is a logic_error and not a runtime_error, so this mistake in the call
  // cannot be taken for an ImportError about the table.
  EXPECT_THROW(ImportTable(reader, DefaultImport(), mail, nullptr, encoder_),
               std::invalid_argument);
  EXPECT_EQ(mail.RecordCount(), 0);
}

TEST_F(TableTest, ChoosesRecordsOrderAndColumns) {
  MakeList(200);
  ExportOptions options;
  // Columns are asked for by name or by caption, in any letter case: "ZIP" finds zip, "Member
  // Type" a caption and "donation" a name. The header answers with its own spelling and, for user
  // fields, with the whole definition.
  options.fields = {"last", "ZIP", "Member Type", "donation"};
  options.deleted = DeletedRecords::kOnly;
  options.order = RecordOrder::kReverse;
  const std::string csv = Export(options);
  CsvReader reader(StringSource(csv));
  CsvRow row;
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(std::vector<std::string>(row.fields.begin(), row.fields.end()),
            (std::vector<std::string>{"last", "zip", "Member Type:C:12", "Donation:N:4"}));
  // The deleted records, last first.
  std::vector<std::int64_t> expected;
  RecordFile mail = files_->OpenRecords("ORIG.m", MailRecord::kSize, OpenMode::kShared);
  // Built by walking the mail file from its end, so expected holds the deleted records' numbers in
  // falling order, the order the export was asked for.
  for (std::int64_t n = mail.RecordCount(); n >= 1; --n) {
    std::array<std::uint8_t, 240> image;
    mail.Read(n, image);
    if (image[0] == 'D') expected.push_back(n);
  }
  std::size_t rows = 0;
  while (reader.Next(row)) {
    ASSERT_LT(rows, expected.size());
    std::array<std::uint8_t, 240> image;
    mail.Read(expected[rows], image);
    // The file stores names in CP437 and the table holds UTF-8, so the stored name is converted
    // before the two are compared.
    std::string last;
    AppendCp437AsUtf8(last, MailRecord::Decode(image).lastName.Trimmed());
    EXPECT_EQ(row.fields[0], last);
    ++rows;
  }
  EXPECT_EQ(rows, expected.size());

  options.fields = {"nosuch"};
  EXPECT_THROW(Export(options), ExportError);
}

TEST_F(TableTest, ThreadsWriteWhatOneThreadWrites) {
  // The rows formatted and written (in turn) by worker threads are the bytes one thread
  // writes, in every format, order and choice of records; and a write that fails stops
  // the export with its error, with nothing written after it.
  MakeList(30000);  // a few chunks of rows
  RecordFile mail = files_->OpenRecords("ORIG.m", MailRecord::kSize, OpenMode::kShared);
  RecordFile user = files_->OpenRecords("ORIG.um", 34, OpenMode::kShared);
  // No sorted-order file is given, which is allowed because none of the cases asks for the sorted
  // order.
  const ExportSource source{&mail, &user, nullptr, sample::SampleUserFields()};
  struct Case {
    TableFormat format;
    RecordOrder order;
    DeletedRecords deleted;
  };
  for (const Case& c :
       {Case{TableFormat::kCsv, RecordOrder::kRecord, DeletedRecords::kLeaveOut},
        Case{TableFormat::kTsv, RecordOrder::kReverse, DeletedRecords::kInclude},
        Case{TableFormat::kJsonLines, RecordOrder::kRecord, DeletedRecords::kOnly}}) {
    SCOPED_TRACE(static_cast<int>(c.format));
    ExportOptions options;
    options.format = c.format;
    options.order = c.order;
    options.deleted = c.deleted;
    std::string alone;
    {
      // The guard lives only in this block, so it is gone before the run with three workers below.
      const OneProcessor one;  // no thread starts
      ASSERT_TRUE(one.ok());
      ExportTable(source, options, [&](std::string_view b) { alone += b; });
    }
    options.workers = 3;
    std::string threaded;
    int pieces = 0;
    // The worker threads call this sink in turn, one at a time, which is why it can append to
    // plain variables without a lock.
    ExportTable(source, options, [&](std::string_view b) {
      threaded += b;
      ++pieces;
    });
    EXPECT_EQ(threaded, alone);
    // The part below fails the third call, so the output must come in at least three pieces for
    // that call to happen.
    ASSERT_GT(pieces, 2);

    int calls = 0;
    std::string written;
    EXPECT_THROW(ExportTable(source, options,
                             [&](std::string_view b) {
                               // Thrown before the append, so written holds just the first two
                               // pieces. The count staying at 3 shows that no worker called again
                               // after the error.
                               if (++calls == 3) throw FileError("out.csv", ENOSPC, "cannot write");
                               written += b;
                             }),
                 FileError);
    EXPECT_EQ(calls, 3);  // nothing after the failed write
    EXPECT_EQ(written, alone.substr(0, written.size()));
  }
}

TEST_F(TableTest, SortedOrderFollowsTheSortedOrderFile) {
  MakeList(300);
  ExportOptions options;
  options.order = RecordOrder::kSorted;
  options.deleted = DeletedRecords::kInclude;
  options.fields = {"last", "first"};
  const std::string csv = Export(options);
  // Row i is the record that entry i of the sorted-order file names.
  RecordFile mail = files_->OpenRecords("ORIG.m", MailRecord::kSize, OpenMode::kShared);
  RecordFile sorted = files_->OpenRecords("ORIG.srt", 4, OpenMode::kShared);
  CsvReader reader(StringSource(csv));
  CsvRow row;
  ASSERT_TRUE(reader.Next(row));
  std::int64_t rows = 0;
  // Shows that the sorted order differs from the record order somewhere; if they were the same, an
  // export that ignored the sorted file would pass as well.
  bool outOfRecordOrder = false;
  while (reader.Next(row)) {
    ++rows;
    MbfSingle entry;
    // Entry i is a record number counted from 1, stored as an MBF single, so row 1 of the table
    // belongs to the record that entry 1 names.
    sorted.Read(rows, entry.bytes);
    const auto number = static_cast<std::int64_t>(entry.ToDouble());
    outOfRecordOrder = outOfRecordOrder || number != rows;
    std::array<std::uint8_t, 240> image;
    mail.Read(number, image);
    std::string last;
    AppendCp437AsUtf8(last, MailRecord::Decode(image).lastName.Trimmed());
    ASSERT_EQ(row.fields[0], last) << "row " << rows;
  }
  EXPECT_EQ(rows, 300);
  EXPECT_TRUE(outOfRecordOrder);

  // A sorted-order file of another length is refused before anything is written.
  fs::resize_file(dir_ / "ORIG.srt", 8);
  EXPECT_THROW(Export(options), ExportError);
}

TEST_F(TableTest, TabsAndJsonLinesCarryTheSameValues) {
  MakeList(50);
  ExportOptions options;
  options.fields = {"first", "last", "date", "number", "joined", "donation"};
  options.format = TableFormat::kJsonLines;
  const std::string jsonl = Export(options);
  options.format = TableFormat::kTsv;
  const std::string tsv = Export(options);
  options.format = TableFormat::kCsv;
  const std::string csv = Export(options);

  // Tab-separated text has no quoting: each line split at its tabs.
  std::vector<std::vector<std::string>> tsvRows;
  // Split by hand because CsvReader with its default settings would treat a quote as the start of
  // a quoted field. The loop relies on a line feed at the end of each row: the next one starts at
  // end + 1.
  for (std::size_t from = 0; from < tsv.size();) {
    const std::size_t end = tsv.find('\n', from);
    std::vector<std::string> cells;
    for (std::size_t c = from;;) {
      const std::size_t tab = tsv.find('\t', c);
      // A tab found beyond the line feed belongs to a later row, so the rest of this line is its
      // last cell.
      if (tab == std::string::npos || tab > end) {
        cells.push_back(tsv.substr(c, end - c));
        break;
      }
      cells.push_back(tsv.substr(c, tab - c));
      c = tab + 1;
    }
    tsvRows.push_back(cells);
    from = end + 1;
  }
  CsvReader csvReader(StringSource(csv));
  CsvRow csvRow;
  ASSERT_TRUE(csvReader.Next(csvRow));
  std::size_t at = 0;
  int lines = 0;
  while (at < jsonl.size()) {
    const std::size_t end = jsonl.find('\n', at);
    // An ordered_json keeps the keys as they were written, while the plain json type would sort
    // them; the check of key i against field i below needs that order.
    const auto object = nlohmann::ordered_json::parse(jsonl.substr(at, end - at));
    at = end + 1;
    ASSERT_LT(static_cast<std::size_t>(lines + 1), tsvRows.size());
    const std::vector<std::string>& tsvRow = tsvRows[static_cast<std::size_t>(lines + 1)];
    ASSERT_TRUE(csvReader.Next(csvRow));
    std::size_t i = 0;
    for (const auto& [key, value] : object.items()) {
      EXPECT_EQ(key, options.fields[i]);
      // Stays empty for a value that is neither a string nor a number, which must then match an
      // empty cell.
      std::string text;
      if (value.is_string()) text = value.get<std::string>();
      if (value.is_number()) {
        // Numbers are JSON numbers with the digits of the table's cell.
        text = value.dump();
        EXPECT_TRUE(key == "number" || key == "donation") << key;
      }
      EXPECT_EQ(text, csvRow.fields[i]) << key << " on JSON line " << lines + 1;
      EXPECT_EQ(tsvRow[i], std::string(csvRow.fields[i])) << key;
      ++i;
    }
    ++lines;
  }
  EXPECT_GT(lines, 40);
  EXPECT_EQ(tsvRows.size(), static_cast<std::size_t>(lines + 1));
}

TEST_F(TableTest, BadTablesAreRefusedWithTheirLines) {
  // A null error means that the import runs to its end and refuses the given number of rows;
  // otherwise the import must throw, and refused and firstRefusal are not looked at.
  struct Case {
    const char* name;
    std::string csv;
    const char* error;     // an ImportError or CsvError saying this, or
    std::int64_t refused;  // this many refused rows
    const char* firstRefusal;
  };
  const std::string header = "first,last,zip,date,number,member_type,joined\r\n";
  // Texts that hold NUL bytes carry their length, since a C string would end at the first one. The
  // UTF-16 text is split after \xFE because the f that follows is a hex digit and would join the
  // escape. Expected messages are parts of the full ones, found by search.
  const Case cases[] = {
      {"empty file", "", "no header row", 0, ""},
      {"missing header", "John,Smith,12345\r\nAnn,Lee,54321\r\n",
       "the first line must be the header row", 0, ""},
      {"unknown column", "first,nickname\r\nJohn,Jo\r\n", "unknown column \"nickname\"", 0, ""},
      {"column twice", "first,First\r\n", "names the column first twice", 0, ""},
      {"unclosed quote", header + "\"John,Smith\r\n", "is not closed", 0, ""},
      {"ragged rows", header + "John,Smith\r\nAnn,Lee,1,,,,\r\n", nullptr, 1,
       "line 2: the row has 2 fields, the header 7"},
      {"invalid UTF-8", header + "J\xF6hn,Smith,,,,,\r\n", nullptr, 1,
       "line 2: column 1 is not UTF-8 text (the file is probably Latin-1 or Windows-1252"},
      {"UTF-16 with its byte-order mark",
       std::string("\xFF\xFE"
                   "f\0i\0r\0s\0t\0\r\0\n\0",
                   16),
       "line 1: the file is UTF-16 text", 0, ""},
      {"UTF-16 without one", std::string("\0f\0i\0r\0s\0t\0\r\0\n\0A\0\r\0\n", 18),
       "iconv -f UTF-16 -t UTF-8", 0, ""},
      {"NUL byte", header + std::string("Jo\0hn,Smith,,,,,\r\n", 18), nullptr, 1,
       "line 2: column 1 holds a NUL byte"},
      {"1 MB field", header + std::string(1 << 20, 'x') + ",,,,,,\r\n", nullptr, 1,
       "line 2: column 1 is longer than 4096 bytes"},
      {"a million columns", header + std::string(1000000, ',') + "\r\n", nullptr, 1,
       "line 2: more than 256 columns"},
      {"too long", header + "Bartholomew Fitzgerald,Smith,,,,,\r\n", nullptr, 1,
       "line 2: column first: \"Bartholomew Fitzgerald\" is 22 characters long, the field holds "
       "20"},
      {"not a date", header + "A,B,,1987-02-30,,,\r\n", nullptr, 1,
       "column date: \"1987-02-30\" is not a date"},
      {"not a number", header + "A,B,,,12abc,,\r\n", nullptr, 1,
       "column number: \"12abc\" is not a number"},
      {"no CP437 form", header + "\xE4\xB8\xAD,B,,,,,\r\n", nullptr, 1,
       "U+4E2D \"\xE4\xB8\xAD\" has no form in the list's character set"},
      {"control bytes quoted in a message", header + "A,B,,\"\x1B]0;t\x07\r\xC2\x9B\",,,\r\n",
       nullptr, 1, "column date: \"\\x1b]0;t\\x07\\x0d\\xc2\\x9b\" is not a date"},
      {"byte-order mark and mixed line ends", "\xEF\xBB\xBF" + header + "A,B,,,,,\nC,D,,,,,\r\n",
       nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    try {
      // The cases all append to the same COPY files, which does no harm because only the summary,
      // counted anew for each import, is checked.
      const ImportSummary summary = Import(c.csv);
      EXPECT_EQ(c.error, nullptr) << c.name << ": no error";
      EXPECT_EQ(summary.refused, c.refused) << c.name;
      if (c.refused > 0 && !summary.refusals.empty()) {
        // The line number is kept apart from the message, so it is put in front here for the
        // expected text to name both.
        const std::string text =
            "line " + std::to_string(summary.refusals[0].line) + ": " + summary.refusals[0].message;
        EXPECT_NE(text.find(c.firstRefusal), std::string::npos) << c.name << ": " << text;
      }
    } catch (const std::runtime_error& e) {
      // Must stop the test here, since the next check searches for c.error and cannot be given a
      // null pointer.
      ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST_F(TableTest, MappedIgnoredAndTransliteratedColumns) {
  ImportOptions options = DefaultImport();
  options.maps = {{"Surname", "last"}, {"Given Name", "first"}};
  // Matches the column "Notes" in spite of the other letter case, so the "x" in that cell goes
  // nowhere.
  options.ignore = {"notes"};
  const ImportSummary summary = Import(
      "Given "
      "Name,Surname,Notes,Region\r\n\xC5\x81ucja,Erd\xC5\x91s,x,\xE2\x80\x9CN\xE2\x80\x9D\r\n",
      options);
  ASSERT_EQ(summary.refused, 0) << summary.refusals[0].message;
  EXPECT_EQ(summary.rows, 1);
  EXPECT_EQ(summary.userRecords, 1);
  // One for the stroked L, one for the o with the double acute and one for each of the two curly
  // quotes.
  EXPECT_EQ(encoder_.changes(), 4);
  RecordFile mail = files_->OpenRecords("COPY.m", MailRecord::kSize, OpenMode::kShared);
  std::array<std::uint8_t, 240> image;
  mail.Read(1, image);
  const MailRecord r = MailRecord::Decode(image);
  EXPECT_EQ(r.firstName.Trimmed(), "Lucja");
  // The o with a double acute has no place in CP437, so it became an o with a diaeresis, which is
  // byte \x94 there.
  EXPECT_EQ(r.lastName.Trimmed(), "Erd\x94s");
  EXPECT_EQ(r.userFieldsRecNo.ToDouble(), 1);
  const auto user = ReadBytes(dir_ / "COPY.um");
  // Region lies at offset 20 of the user record and is 8 bytes wide: the three characters "N" with
  // straight quotes, then five blanks.
  EXPECT_EQ(std::string(user.begin() + 20, user.begin() + 28), "\"N\"     ");
}

// A table with a userrec column imported without user fields (the user columns left out)
// gives records that point to no user-fields record, as a list without them must.
TEST_F(TableTest, WithoutUserFieldsNoRecordPointsIntoTheUserFile) {
  ImportOptions options;
  // With no user fields defined there is no column called member_type, so the header would be
  // refused if it were not ignored.
  options.ignore = {"member_type"};
  const ImportSummary summary =
      Import("first,userrec,member_type\r\nAnn,5,Gold\r\nBob,0,\r\nCy,,\r\n", options);
  ASSERT_EQ(summary.refused, 0) << summary.refusals[0].message;
  EXPECT_EQ(summary.rows, 3);
  EXPECT_EQ(summary.userRecords, 0);
  // Only Ann's 5 counts as cleared; Bob's 0 and Cy's empty cell already meant no user record.
  EXPECT_EQ(summary.pointersCleared, 1);
  const auto mail = ReadBytes(dir_ / "COPY.m");
  ASSERT_EQ(mail.size(), 3u * MailRecord::kSize);
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(std::vector<std::uint8_t>(mail.begin() + n * 240 + 189, mail.begin() + n * 240 + 193),
              std::vector<std::uint8_t>(4, 0))
        << "record " << n + 1;
  }
}

// Everything an import gives, as text: the files' bytes, the summary and the
// transliterations, or the error it threw.
std::string ImportOutcome(LocalFileSystem& files, const std::string& csv,
                          const ImportOptions& options, char delimiter = ',') {
  // Starts from no files, as the import appends and the outcome must depend on this one call only.
  for (const char* name : {"COPY.m", "COPY.um"}) {
    if (files.Exists(name)) files.Remove(name);
  }
  std::string outcome;
  try {
    // Opened inside the try block so that both files are closed again before they are reopened
    // below to be read.
    RecordFile mail = files.OpenRecords("COPY.m", MailRecord::kSize, OpenMode::kLocked);
    RecordFile user = files.OpenRecords("COPY.um", 34, OpenMode::kLocked);
    CsvReader reader(StringSource(csv), {}, delimiter);
    // A new encoder for each call, so the tally holds the replacements of this import alone.
    Cp437Encoder encoder;
    const ImportSummary s = ImportTable(reader, options, mail, &user, encoder);
    outcome = "rows " + std::to_string(s.rows) + " refused " + std::to_string(s.refused) +
              " truncated " + std::to_string(s.truncated) + " user records " +
              std::to_string(s.userRecords) + " changes " + std::to_string(encoder.changes()) +
              "\n";
    for (const RefusedRow& r : s.refusals) {
      outcome += "line " + std::to_string(r.line) + ": " + r.message + "\n";
    }
    for (const auto& [change, count] : encoder.tally()) {
      outcome += change.first + ">" + change.second + " " + std::to_string(count) + "\n";
    }
  } catch (const std::runtime_error& e) {
    // After an error only its text is compared, not the records written before it.
    return std::string("error: ") + e.what();
  }
  std::string bytes;
  for (const char* name : {"COPY.m", "COPY.um"}) {
    // With a record length of 1 the record count is the number of bytes, and one ReadBlock from
    // record 1 takes in the whole file.
    RecordFile f = files.OpenRecords(name, 1, OpenMode::kShared);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(f.RecordCount()));
    if (!data.empty()) f.ReadBlock(1, f.RecordCount(), data);
    bytes.append(data.begin(), data.end());
    bytes += "|";
  }
  return outcome + bytes;
}

TEST_F(TableTest, PiecesOnThreadsGiveWhatOneThreadGives) {
  // Rows whose cuts fall everywhere: quoted fields holding line breaks and doubled quotes,
  // characters of two and three bytes, transliterated ones, empty lines, bad rows and a
  // row longer than a piece may be.
  const std::string header = "first,last,company,zip,date,number,member_type,joined,userrec\r\n";
  std::string rows = header;
  // Thirty rows of each kind, with the plain ones twice as many because both 8 and 9 fall to the
  // default.
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 10) {
      case 0:
        rows += "\"Ann\r\nMarie\",\"O\"\"Neil\",\"A,\nB\",12345-6789,1987-02-03,12.5,x,,\r\n";
        break;
      case 1:
        rows += "Fran\xC3\xA7ois,Erd\xC5\x91s,\xE2\x80\x9CQ\xE2\x80\x9D \xE2\x95\x94,,,-3,,,\n";
        break;
      case 2:
        rows += "\n\r\n";
        break;
      case 3:
        rows += "\xC5\x81ucja,\"\n\n\",,,,," + n + ",2001-01-01,\r\n";
        break;
      case 4:
        rows += "Bartholomew Fitzgerald,Smith,,,,,,,\r\n";  // too long
        break;
      case 5:
        rows += "A,B,,,1987-02-30,,,,\r\n";  // not a date
        break;
      case 6:
        rows += "A,B\r\n";  // ragged
        break;
      case 7:
        // All thirty of these rows name user record 7, so what becomes of a repeated number must
        // also come out the same with any cutting.
        rows += "Z,Y,,,,," + n + ",,7\r\n";  // a user record named by userrec
        break;
      default:
        rows += "P" + n + ",Q,,,,," + n + ",,\r\n";
        break;
    }
  }
  // Far beyond the longestPiece of 2000 set below, so it makes the importing thread read the rest
  // of the input itself.
  const std::string longRow = "\"" + std::string(100000, 'x') + "\",a,,,,,,,\r\n";
  const std::string tail = "End,Row,,,,,,,\r\n";
  struct Case {
    const char* name;
    std::string csv;
  };
  // Most of the broken texts have more rows behind the bad place, so that workers may already be
  // busy with later pieces when the error is met. The error text must still be the one a single
  // reader gives.
  const Case cases[] = {
      {"good and bad rows", rows},
      {"no line break at the end", rows + "Last,One,,,,,,,"},
      {"a row longer than a piece may be", header + "A,B,,,,,,,\r\n" + longRow + rows},
      {"a quote inside an unquoted field", rows + "A,B\"C,,,,,,,\r\n" + rows},
      {"a quoted field never closed", rows + "\"A,B,,,,,,,\r\n" + tail},
      {"text after a closing quote", rows + "\"A\"B,,,,,,,,\r\n" + rows},
      {"a lone CR", rows + "A,B\r,,,,,,,\r\n"},
  };
  for (const Case& c : cases) {
    ImportOptions one = DefaultImport();
    one.workers = -1;
    const std::string expected = ImportOutcome(*files_, c.csv, one);
    // A piece holds whole rows, so a size of 1 cuts the text about as finely as it can be cut,
    // while 1 << 20 is more than any of these tables is long.
    for (const std::size_t pieceBytes : {1, 5, 64, 1000, 1 << 20}) {
      for (const int workers : {1, 3}) {
        ImportOptions pieces = DefaultImport();
        pieces.workers = workers;
        pieces.pieceBytes = pieceBytes;
        pieces.longestPiece = 2000;
        EXPECT_EQ(ImportOutcome(*files_, c.csv, pieces), expected)
            << c.name << ", pieces of " << pieceBytes << " bytes, " << workers << " workers";
      }
    }
  }
}

// Rows the fast path splits and stores (printable ASCII without quotes), their cells
// drawn from values of every form each column reads or refuses, with LF or CR LF line
// ends, in CSV and tab-separated text, with each setting that changes what a cell
// becomes: the same files, summary and refusals as the reader of the whole input gives.
TEST_F(TableTest, AFullDiskStopsAnImportOnThreadsAsOnOne) {
  // The records are written by the threads that encode them, in turn: a write that fails
  // is the import's error, met with threads as without, the others waiting for their turn
  // let go.
  std::string csv = "first,last,zip,member_type\r\n";
  for (int i = 0; i < 3000; ++i) csv += "P" + std::to_string(i) + ",Q,12345,x\r\n";
  for (const int workers : {-1, 0, 1, 3}) {
    for (const char* name : {"COPY.m", "COPY.um"}) {
      if (files_->Exists(name)) files_->Remove(name);
    }
    FaultPlan plan;
    plan.pathContains = "COPY.m";
    // Room for 500 whole records and 17 bytes of the next, 120017 bytes in all, so the disk fills
    // in the middle of a record and long before the 3000 records are written.
    plan.writeLimit = 240 * 500 + 17;
    FaultInjectingFileSystem faulty(*files_);
    faulty.SetFaultPlan(&plan);
    // Both files are opened through the faulty file system, which holds a pointer to plan; only
    // COPY.m matches its path and meets the limit.
    RecordFile mail = faulty.OpenRecords("COPY.m", MailRecord::kSize, OpenMode::kLocked);
    RecordFile user = faulty.OpenRecords("COPY.um", 34, OpenMode::kLocked);
    ImportOptions options = DefaultImport();
    options.workers = workers;
    // A row is about 16 bytes, so a piece has some 60 rows and many pieces are still to come when
    // the write fails. A worker left waiting for its turn would hang the test.
    options.pieceBytes = 1000;
    CsvReader reader(StringSource(csv));
    try {
      ImportTable(reader, options, mail, &user, encoder_);
      ADD_FAILURE() << workers << " workers: no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.errorNumber(), ENOSPC) << workers << " workers";
    }
    // The disk was filled exactly to its limit, so the error came from the full disk and not from
    // something earlier.
    EXPECT_EQ(plan.bytesWritten, plan.writeLimit) << workers << " workers";
  }
}

TEST_F(TableTest, SimpleRowsGiveWhatTheReaderGives) {
  // One list per column, in the order of the header below. None of the values holds a comma, a tab
  // or a quote, which lets them be joined without quoting.
  const std::vector<std::vector<std::string>> values = {
      // the first two of each accepted
      {"", "Ann", "Bartholomew Fitzgerald", "12345678901234567890", "-1.5E-07", "x y"},  // first
      {"", "02108", "2108", "021081234", "02108-1234", "0210-81234", "2108123", "AB1 2CD"},
      {"", "1987-02-28", "1988-02-29", "1987-02-29", "1910-12-31", "870228", "0", "2010-12-31"},
      {"", "0", "507.25", "-0.5", "0.00", "12345678", "1e5", "abc", " 7", "+2.5"},  // number
      {"1", "7", "", "0", "16777217", "x"},                                         // userrec
      {"", "Gold", "01:00:00 PM", "2.00E+01", "Gold member 1"},                     // member_type
      {"", "1999-12-31", "991231", "1999-13-01"},                                   // joined
      {"", "1PM", "2E1", "-", "0"},                                                 // codes
  };
  const std::string header = "first,zip,date,number,userrec,member_type,joined,codes";
  // The fixed seed makes the table the same from run to run.
  std::mt19937 random(5);
  std::string rows;
  for (int i = 0; i < 3000; ++i) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k > 0) rows += ',';
      // Mostly one of the first two values of a column (accepted), else any.
      rows += values[k][random() % (random() % 8 < 7 ? 2 : values[k].size())];
    }
    // Mixes the line ends, CR LF on one row in nine, and puts an empty line after one row in 97;
    // line numbers in the refusals must still agree.
    rows += i % 9 == 0 ? "\r\n" : "\n";
    if (i % 97 == 0) rows += "\n";
  }
  std::string tabs = header + "\n" + rows;
  // Safe as a plain replacement because the commas in this text are all delimiters.
  for (char& c : tabs) {
    if (c == ',') c = '\t';
  }
  struct Case {
    const char* name;
    bool truncate;
    ShortZip shortZip;
  };
  const Case cases[] = {{"refusing", false, ShortZip::kRefuse},
                        {"--truncate --pad-zip", true, ShortZip::kPad},
                        {"--keep-short-zip", false, ShortZip::kKeep}};
  for (const Case& c : cases) {
    for (const auto& [csv, delimiter] :
         {std::pair{header + "\n" + rows, ','}, std::pair{tabs, '\t'}}) {
      ImportOptions one = DefaultImport();
      one.workers = -1;
      one.truncate = c.truncate;
      one.shortZip = c.shortZip;
      const std::string expected = ImportOutcome(*files_, csv, one, delimiter);
      // Copied from the reference options, so the two imports differ only in how the rows are
      // shared out.
      ImportOptions pieces = one;
      pieces.workers = 2;
      pieces.pieceBytes = 4000;
      EXPECT_EQ(ImportOutcome(*files_, csv, pieces, delimiter), expected)
          << c.name << (delimiter == '\t' ? ", tabs" : ", commas");
    }
  }
}

TEST(UserFieldTest, ParsesDefinitions) {
  const UserFieldDef def = ParseUserField("Member Type:C:12");
  EXPECT_EQ(def.fieldType, 'C');
  EXPECT_EQ(def.fieldName.Trimmed(), "Member Type");
  EXPECT_EQ(def.fieldLength, 12);
  // The type may be given in lower case and is stored as a capital.
  EXPECT_EQ(ParseUserField("Joined:d:4").fieldType, 'D');
  // In turn: parts left out, an unknown type, a date shorter than 4, a length of 0, no caption, a
  // caption too long, and text after the length. The empty caption is refused here, while
  // HeaderUserFields takes it from a table's header.
  for (const char* bad : {"Joined", "Joined:D", "Joined:X:4", "Joined:D:2", "Joined:C:0", ":C:4",
                          "A very long field name:C:4", "Joined:C:4x"}) {
    EXPECT_THROW(ParseUserField(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace brightpost::cli
