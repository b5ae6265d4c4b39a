#include "exchange/record_rewriter.h"

#include <gtest/gtest.h>

#include <string>

#include "common/files/fault_plan.h"
#include "common/testing/headless_platform.h"

namespace brightpost::exchange {
namespace {

constexpr std::size_t kLength = 10;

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
  for (const int block : {1, 3, 7, 256}) {
    SCOPED_TRACE(block);
    test_support::TempDir dir;
    FileSystem files(dir.path().string());
    dir.Write("list.m", Records(20, 'a') + "tail");  // a partial tail is never touched
    RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
    RecordRewriter rewriter(files, file, block * kLength);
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
    EXPECT_THROW(rewriter.Record(21), FileError);
  }
}

// The disk fills up inside the second block (its journal or its records, as the limit
// falls): after the next open the first block is rewritten, the second as it was, and no
// journal is left.
TEST(RecordRewriter, AFailedWriteLeavesEachRecordOldOrNew) {
  for (const std::int64_t limit : {600, 700, 1200, 1300, 1700}) {
    SCOPED_TRACE(limit);
    test_support::TempDir dir;
    FileSystem files(dir.path().string());
    dir.Write("list.m", Records(12, 'a'));
    FaultPlan full;
    full.pathContains = "list.m";
    full.writeLimit = limit;
    files.SetFaultPlan(&full);
    {
      RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
      RecordRewriter rewriter(files, file, 4 * kLength);
      EXPECT_THROW(
          {
            Mark(rewriter, 1, 12);
            rewriter.Close();
          },
          FileError);
    }
    {  // the next open: a journal left because the records' write could not be undone
      FileSystem next(dir.path().string());
      RecordFile file = next.OpenRecords("list.m", kLength, OpenMode::kLocked);
      RecoverJournal(next, file);
    }
    const std::string data = dir.Read("list.m");
    ASSERT_EQ(data.size(), 12 * kLength);
    const std::string old = Records(12, 'a');
    int fresh = 0;
    for (std::size_t n = 0; n < 12; ++n) {
      const std::string record = data.substr(n * kLength, kLength);
      std::string marked = old.substr(n * kLength, kLength);
      marked[0] = '*';
      if (record == marked) {
        ++fresh;
      } else {
        EXPECT_EQ(record, old.substr(n * kLength, kLength)) << "record " << n + 1;
      }
    }
    EXPECT_EQ(fresh % 4, 0);
    EXPECT_FALSE(dir.Exists("list.m-journal"));
  }
}

}  // namespace
}  // namespace brightpost::exchange
