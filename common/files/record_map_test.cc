#include "common/files/record_map.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/files/testing/temp_folder.h"

namespace brightpost {
namespace {

constexpr std::size_t kLength = 100;
constexpr int kSlotBits = 16;

// Record n of kLength bytes: its number, then letters, so that each record differs.
std::string Record(int n) {
  std::string record = std::to_string(n) + ":";
  while (record.size() < kLength) record += static_cast<char>('a' + (n + record.size()) % 26);
  return record;
}

std::string Records(int count) {
  std::string data;
  for (int n = 1; n <= count; ++n) data += Record(n);
  return data;
}

// Entries for RecordMap::Copy: record numbers[i] into slot i, in record-number order.
std::vector<std::uint64_t> Entries(const std::vector<int>& numbers) {
  std::vector<std::uint64_t> entries;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    entries.push_back(static_cast<std::uint64_t>(numbers[i]) << kSlotBits | i);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Cuts the file at `path` to `bytes` from another process, as a program outside the
// suite could while the list is open.
void CutFromAnotherProcess(const std::string& path, off_t bytes) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(truncate(path.c_str(), bytes) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class RecordMapTest : public ::testing::Test, protected TempFolder {};

// Each record asked for lands in its slot, whatever the order asked in; records spread
// over many pages (past the point where the pages behind are given back) as well.
TEST_F(RecordMapTest, CopiesEachRecordIntoItsSlot) {
  constexpr int kRecords = 30000;  // 3 MB: pages are given back on the way
  WriteRaw("list.m", Records(kRecords) + "tail");
  LocalFileSystem files(root());
  const RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kShared);
  const RecordMap map(file);
  ASSERT_TRUE(map.mapped());
  EXPECT_EQ(map.count(), kRecords);
  std::vector<int> spread;
  for (int n = kRecords; n >= 1; n -= 997) spread.push_back(n);
  const std::vector<std::vector<int>> cases = {
      {1}, {kRecords}, {5, 3, 9, 3}, {kRecords, 1, 15000, 2}, spread};
  for (const std::vector<int>& numbers : cases) {
    std::vector<std::uint8_t> out(numbers.size() * kLength, 0);
    ASSERT_TRUE(map.Copy(Entries(numbers), kSlotBits, out));
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      EXPECT_EQ(std::string(out.begin() + static_cast<std::ptrdiff_t>(i * kLength),
                            out.begin() + static_cast<std::ptrdiff_t>((i + 1) * kLength)),
                Record(numbers[i]))
          << "slot " << i << " of " << numbers.size();
    }
  }
  // Entries outside the file or its slots are refused, nothing read.
  std::vector<std::uint8_t> one(kLength);
  EXPECT_FALSE(map.Copy(Entries({kRecords + 1}), kSlotBits, one));
  EXPECT_FALSE(map.Copy(Entries({0}), kSlotBits, one));
  EXPECT_FALSE(map.Copy(Entries({1, 2}), kSlotBits, one));
}

// A file whose bytes must all pass through its reads (the fault-injecting file) is not
// mapped: its callers read it.
TEST_F(RecordMapTest, AFileWithoutADescriptorOfItsOwnIsNotMapped) {
  WriteRaw("list.m", Records(10));
  LocalFileSystem disk(root());
  FaultInjectingFileSystem files(disk);
  FaultPlan plan;
  plan.pathContains = "list.m";
  files.SetFaultPlan(&plan);
  const RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kShared);
  const RecordMap map(file);
  EXPECT_FALSE(map.mapped());
  std::vector<std::uint8_t> out(kLength);
  EXPECT_FALSE(map.Copy(Entries({1}), kSlotBits, out));
}

// Another process cuts the file after it was mapped: a copy that meets the cut (past the
// last page, where the access faults, or inside the last page, which reads as zeros)
// reports it instead of ending the program; the caller then reads the records.
TEST_F(RecordMapTest, AFileCutByAnotherProcessIsReportedNotACrash) {
  constexpr int kRecords = 20000;
  WriteRaw("list.m", Records(kRecords));
  LocalFileSystem files(root());
  const RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kShared);
  const RecordMap map(file);
  ASSERT_TRUE(map.mapped());
  CutFromAnotherProcess(root() + "/list.m", 5000 * kLength + 10);
  struct Case {
    const char* name;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {"pages past the cut", {10, 4000, 15000, 19999}},
      {"the record the cut goes through", {5001}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.numbers.size() * kLength);
    EXPECT_FALSE(map.Copy(Entries(c.numbers), kSlotBits, out)) << c.name;
  }
  // And again: the signal is not left blocked after the first.
  std::vector<std::uint8_t> out(kLength);
  EXPECT_FALSE(map.Copy(Entries({12000}), kSlotBits, out));
}

}  // namespace
}  // namespace brightpost
