/*
 * Checks on real files in a temporary folder that records changed in place reach the disk whole
 * and leave the rest alone. Each test changes first bytes in ascending order and compares the file
 * with a separately edited copy, once after normal flushes and once after a write that is cut off.
 */
#include "exchange/record_rewriter.h"

#include <gtest/gtest.h>

#include <string>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/testing/headless_platform.h"

namespace brightpost::exchange {
namespace {

constexpr std::size_t kLength = 10;

// The last byte is the index modulo 10, so a record written over its neighbour shows up in the
// comparison.
std::string Records(int count, char fill) {
  std::string data;
  for (int i = 0; i < count; ++i)
    data += std::string(kLength - 1, fill) + static_cast<char>('0' + i % 10);
  return data;
}

// Rewrites records 1..upTo, turning their first byte into '*'.
void Mark(RecordRewriter& rewriter, int from, int upTo) {
  for (int n = from; n <= upTo; ++n) rewriter.Record(n)[0] = '*';
}

TEST(RecordRewriter, RewritesInPlaceInBlocksAndOnlyOnFlush) {
  // The 20 records do not divide evenly by 3 or 7, and 256 takes them all in one block.
  for (const int block : {1, 3, 7, 256}) {
    SCOPED_TRACE(block);
    test_support::TempDir dir;
    LocalFileSystem files(dir.path().string());
    dir.Write("list.m", Records(20, 'a') + "tail");  // a partial tail is never touched
    RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
    RecordRewriter rewriter(file, block);
    EXPECT_EQ(rewriter.recordCount(), 20);
    Mark(rewriter, 1, 5);
    rewriter.Flush();
    std::string expected = Records(20, 'a') + "tail";
    for (int n = 0; n < 5; ++n) expected[static_cast<std::size_t>(n) * kLength] = '*';
    EXPECT_EQ(dir.Read("list.m"), expected);
    Mark(rewriter, 6, 20);
    rewriter.Flush();
    for (int n = 5; n < 20; ++n) expected[static_cast<std::size_t>(n) * kLength] = '*';
    EXPECT_EQ(dir.Read("list.m"), expected);
    // The four bytes of the tail are less than a record, so 20 stays the last valid number.
    EXPECT_THROW(rewriter.Record(21), FileError);
  }
}

TEST(RecordRewriter, AFailedWriteLeavesEachRecordOldOrNew) {
  test_support::TempDir dir;
  LocalFileSystem disk(dir.path().string());
  FaultInjectingFileSystem files(disk);
  dir.Write("list.m", Records(12, 'a'));
  FaultPlan full;
  full.pathContains = "list.m";
  full.writeLimit = 4 * kLength + 2 * kLength;  // the first block of 4, then 2 of the next
  files.SetFaultPlan(&full);
  RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
  RecordRewriter rewriter(file, 4);
  // The error can come from Record inside Mark, when moving on writes back a full block, so both
  // calls stand in the expectation.
  EXPECT_THROW(
      {
        Mark(rewriter, 1, 12);
        rewriter.Flush();
      },
      FileError);
  const std::string data = dir.Read("list.m");
  ASSERT_EQ(data.size(), 12 * kLength);
  std::string expected = Records(12, 'a');
  for (int n = 0; n < 6; ++n) expected[static_cast<std::size_t>(n) * kLength] = '*';
  EXPECT_EQ(data, expected);
}

}  // namespace
}  // namespace brightpost::exchange
