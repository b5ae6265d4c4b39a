#include "combine/merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/testing/bytes.h"
#include "common/testing/headless_platform.h"

namespace brightpost::combine {
namespace {

using test_support::TempDir;

using test_support::Bytes;

MailRecord Person(char status, std::string_view last, int userRecord) {
  MailRecord r;
  r.status = status;
  r.company = "Acme";
  r.firstName = "Ann";
  r.lastName = last;
  r.city = "Springfield";
  r.state = "IL";
  r.zip = "627011234";
  r.date = MbfSingle::FromWhole(910315);
  r.userFieldsRecNo = MbfSingle::FromWhole(userRecord);
  r.numeric = MbfSingle::FromWhole(42);
  r.dataLine = "data";
  r.carrierRoute = "C001";
  for (int i = 0; i < 6; ++i)
    r.indexWords[static_cast<std::size_t>(i)] = MbfSingle::FromWhole(i + 7);
  return r;
}

std::string Encode(const std::vector<MailRecord>& records) {
  std::string bytes;
  for (const MailRecord& r : records) bytes += Bytes(r.Encode());
  return bytes;
}

std::vector<MailRecord> Decode(const std::string& bytes) {
  std::vector<MailRecord> records;
  for (std::size_t at = 0; at + MailRecord::kSize <= bytes.size(); at += MailRecord::kSize) {
    std::array<std::uint8_t, MailRecord::kSize> image{};
    std::memcpy(image.data(), bytes.data() + at, MailRecord::kSize);
    records.push_back(MailRecord::Decode(image));
  }
  return records;
}

// The offsets the merge works with are those of the record codec: the appended record,
// decoded, is the source with a blank status, no user-field record and no index words.
TEST(MergeRecord, AppendedRecordMatchesTheCodecsFields) {
  for (const char status : {' ', 'n', 'x'}) {
    SCOPED_TRACE(std::string("status '") + status + "'");
    const MailRecord source = Person(status, "Baker", 77);
    std::array<std::uint8_t, MailRecord::kSize> out{};
    MakeAppendedRecord(source.Encode(), out);
    MailRecord expected = source;
    expected.status = ' ';
    expected.userFieldsRecNo = MbfSingle{};
    expected.indexWords = {};
    EXPECT_EQ(MailRecord::Decode(out), expected);
    EXPECT_EQ(Bytes(out), Bytes(expected.Encode()));
  }
}

// The first list's records copied in one pass: active pointers cleared, deleted records
// and records without a pointer as they are, an MBF zero with stray mantissa bytes written
// as four zero bytes; a partial tail is not copied. A new file that held a stale list is
// emptied first by MergeRecords, so the records go after what `to` holds.
TEST(AppendFirstListRecords, ClearsTheActiveRecordsPointersOnly) {
  TempDir dir;
  LocalFileSystem files(dir.path().string());
  std::vector<MailRecord> records = {
      Person(' ', "One", 5),   Person('D', "Two", 6),  Person(' ', "Three", 0),
      Person('n', "Four", 8),  Person('D', "Five", 0), Person(' ', "Six", 9),
      Person(' ', "Seven", 0),
  };
  records[6].userFieldsRecNo.bytes = {1, 2, 3, 0};  // reads as 0, bytes not all zero
  dir.Write("L.m", Encode(records) + "tail");
  dir.Write("NEW.m", "");

  const RecordFile from = files.OpenRecords("L.m", MailRecord::kSize, OpenMode::kShared);
  RecordFile to = files.OpenRecords("NEW.m", MailRecord::kSize, OpenMode::kLocked);
  EXPECT_EQ(AppendFirstListRecords(from, to), 4);
  to.Close();

  std::vector<MailRecord> expected = records;
  for (const int i : {0, 3, 5, 6})
    expected[static_cast<std::size_t>(i)].userFieldsRecNo = MbfSingle{};
  EXPECT_EQ(dir.Read("NEW.m"), Encode(expected));
  EXPECT_EQ(dir.Read("L.m"), Encode(records) + "tail");  // the source is only read
}

TEST(AppendActiveRecords, AppendsTheActiveRecordsInOrder) {
  TempDir dir;
  LocalFileSystem files(dir.path().string());
  const std::vector<MailRecord> first = {Person(' ', "Keep", 3)};
  const std::vector<MailRecord> second = {
      Person('D', "Gone1", 1), Person(' ', "A", 2), Person('n', "B", 0),
      Person('D', "Gone2", 0), Person(' ', "C", 5),
  };
  dir.Write("NEW.m", Encode(first));
  dir.Write("SECOND.m", Encode(second));
  RecordFile to = files.OpenRecords("NEW.m", MailRecord::kSize, OpenMode::kLocked);
  const RecordFile from = files.OpenRecords("SECOND.m", MailRecord::kSize, OpenMode::kLocked);
  EXPECT_EQ(AppendActiveRecords(from, to), 3);
  to.Close();

  const std::vector<MailRecord> merged = Decode(dir.Read("NEW.m"));
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0], first[0]);
  const char* lastNames[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(lastNames[i]);
    const MailRecord& r = merged[static_cast<std::size_t>(i) + 1];
    EXPECT_EQ(r.lastName.Trimmed(), lastNames[i]);
    EXPECT_EQ(r.status, ' ');
    EXPECT_TRUE(r.userFieldsRecNo.bytes == (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(r.indexWords, (std::array<MbfSingle, 6>{}));
    EXPECT_EQ(r.date, MbfSingle::FromWhole(910315));
    EXPECT_EQ(r.numeric, MbfSingle::FromWhole(42));
    EXPECT_EQ(r.carrierRoute.Trimmed(), "C001");
  }
  EXPECT_EQ(dir.Read("SECOND.m"), Encode(second));  // the source is only read
}

// A disk that fills up in the middle of an append: an error, and the file still ends on a
// whole record (no half-written record).
TEST(AppendActiveRecords, FullDiskLeavesWholeRecordsOnly) {
  TempDir dir;
  LocalFileSystem disk(dir.path().string());
  FaultInjectingFileSystem files(disk);
  std::vector<MailRecord> second(10, Person(' ', "Z", 0));
  dir.Write("NEW.m", Encode({Person(' ', "Keep", 0)}));
  dir.Write("SECOND.m", Encode(second));
  FaultPlan fullDisk;
  fullDisk.pathContains = "NEW.m";
  fullDisk.writeLimit = 1000;  // four records and a bit
  files.SetFaultPlan(&fullDisk);
  RecordFile to = files.OpenRecords("NEW.m", MailRecord::kSize, OpenMode::kLocked);
  const RecordFile from = files.OpenRecords("SECOND.m", MailRecord::kSize, OpenMode::kLocked);
  EXPECT_THROW(AppendActiveRecords(from, to), FileError);
  to.Close();
  EXPECT_EQ(dir.Read("NEW.m").size() % MailRecord::kSize, 0u);
}

TEST(DirectoryPrefix, TrimsAndTurnsBackslashesIntoSlashes) {
  const struct {
    const char* stored;
    const char* prefix;
  } cases[] = {
      {"                              ", ""},
      {"LISTS\\                       ", "LISTS/"},
      {"data/old/                     ", "data/old/"},
      {"A\\B\\", "A/B/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPrefix(c.stored), c.prefix) << "stored '" << c.stored << "'";
  }
}

}  // namespace
}  // namespace brightpost::combine
