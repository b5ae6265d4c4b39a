#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files/block_reader.h"
#include "common/files/block_rewriter.h"
#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/files/testing/temp_folder.h"

namespace brightpost {
namespace {

constexpr std::size_t kLength = 10;

// Records of kLength bytes: `fill` and the record's number mod 10 at its end.
std::string Records(int count, char fill) {
  std::string data;
  for (int i = 0; i < count; ++i)
    data += std::string(kLength - 1, fill) + static_cast<char>('0' + (i + 1) % 10);
  return data;
}

class BlockTest : public ::testing::Test, protected TempFolder {
 protected:
  void Write(const std::string& bytes) const { WriteRaw("list.m", bytes); }
  std::string Read() const { return ReadRaw("list.m"); }
  const std::string root_ = root();
};

// Every record once, in the order asked for, whatever the block size; a partial tail is
// never read.
TEST_F(BlockTest, ReaderWalksForwardsAndBackwards) {
  Write(Records(10, 'a') + "tail");
  LocalFileSystem files(root_);
  const RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kShared);
  struct Case {
    ReadDirection direction;
    std::int64_t from;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {ReadDirection::kForward, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {ReadDirection::kForward, 4, {4, 5, 6, 7, 8, 9, 10}},
      {ReadDirection::kForward, 11, {}},
      {ReadDirection::kBackward, 0, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {ReadDirection::kBackward, 3, {3, 2, 1}},
      {ReadDirection::kBackward, 99, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const int blockRecords : {1, 3, 4, 10, 64}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "block " << blockRecords << " from " << c.from
                   << (c.direction == ReadDirection::kForward ? " fwd" : " bwd"));
      BlockReader reader(file, blockRecords, c.direction, c.from);
      EXPECT_EQ(reader.recordCount(), 10);
      std::vector<int> seen;
      for (RecordBlock block = reader.Next(); !block.empty(); block = reader.Next()) {
        ASSERT_LE(block.count, blockRecords);
        std::vector<int> inBlock;
        for (std::int64_t n = block.first; n <= block.last(); ++n) {
          const auto record = block.Record(n);
          ASSERT_EQ(record[kLength - 1], '0' + n % 10);  // the bytes of record n
          inBlock.push_back(static_cast<int>(n));
        }
        if (c.direction == ReadDirection::kBackward) std::reverse(inBlock.begin(), inBlock.end());
        seen.insert(seen.end(), inBlock.begin(), inBlock.end());
      }
      EXPECT_EQ(seen, c.expected);
      EXPECT_TRUE(reader.Next().empty());
    }
  }
}

// Rewrites records 1..upTo, turning their first byte into '*'.
void Mark(BlockRewriter& rewriter, int from, int upTo) {
  for (int n = from; n <= upTo; ++n) {
    rewriter.Record(n)[0] = '*';
    rewriter.Changed(n);
  }
}

TEST_F(BlockTest, RewritesInPlaceInBlocksAndOnlyOnFlush) {
  for (const int block : {1, 3, 7, 256}) {
    SCOPED_TRACE(block);
    Write(Records(20, 'a') + "tail");  // a partial tail is never touched
    LocalFileSystem files(root_);
    RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
    BlockRewriter rewriter(file, block);
    EXPECT_EQ(rewriter.recordCount(), 20);
    Mark(rewriter, 1, 5);
    rewriter.Flush();
    std::string expected = Records(20, 'a') + "tail";
    for (int n = 0; n < 5; ++n) expected[static_cast<std::size_t>(n) * kLength] = '*';
    EXPECT_EQ(Read(), expected);
    Mark(rewriter, 6, 20);
    rewriter.Flush();
    for (int n = 5; n < 20; ++n) expected[static_cast<std::size_t>(n) * kLength] = '*';
    EXPECT_EQ(Read(), expected);
    EXPECT_THROW(rewriter.Record(21), FileError);
    if (block < 20) {
      EXPECT_THROW(rewriter.Record(1), FileError);  // ascending only
    }
  }
}

TEST_F(BlockTest, AFailedWriteLeavesEachRecordOldOrNew) {
  Write(Records(12, 'a'));
  LocalFileSystem disk(root_);
  FaultInjectingFileSystem files(disk);
  FaultPlan full;
  full.pathContains = "list.m";
  full.writeLimit = 4 * kLength + 2 * kLength;  // the first block of 4, then 2 of the next
  files.SetFaultPlan(&full);
  RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
  BlockRewriter rewriter(file, 4);
  EXPECT_THROW(
      {
        Mark(rewriter, 1, 12);
        rewriter.Flush();
      },
      FileError);
  const std::string data = Read();
  ASSERT_EQ(data.size(), 12 * kLength);
  std::string expected = Records(12, 'a');
  for (int n = 0; n < 6; ++n) expected[static_cast<std::size_t>(n) * kLength] = '*';
  EXPECT_EQ(data, expected);
}

// Walking block by block, each block's changed stretch goes out in one write of exactly
// its records; a block without changes is not written at all.
TEST_F(BlockTest, EachBlockWritesItsChangedStretchOnce) {
  Write(Records(12, 'a'));
  LocalFileSystem disk(root_);
  FaultInjectingFileSystem files(disk);
  FaultPlan counter;
  files.SetFaultPlan(&counter);
  RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
  BlockRewriter rewriter(file, 5);
  const std::vector<std::int64_t> changed = {2, 4, 12};  // blocks 1-5, 6-10 (none), 11-12
  std::vector<std::int64_t> bytesAfterBlock;
  for (RecordBlock block = rewriter.NextBlock(); !block.empty(); block = rewriter.NextBlock()) {
    bytesAfterBlock.push_back(counter.bytesWritten);
    for (const std::int64_t n : changed) {
      if (n < block.first || n > block.last()) continue;
      block.Record(n)[0] = '*';
      rewriter.Changed(n);
    }
  }
  bytesAfterBlock.push_back(counter.bytesWritten);
  // Records 2..4 after the first block, nothing for the second, record 12 for the third.
  const auto length = static_cast<std::int64_t>(kLength);
  EXPECT_EQ(bytesAfterBlock, (std::vector<std::int64_t>{0, 3 * length, 3 * length, 4 * length}));
  std::string expected = Records(12, 'a');
  for (const std::int64_t n : changed) expected[static_cast<std::size_t>(n - 1) * kLength] = '*';
  EXPECT_EQ(Read(), expected);
}

}  // namespace
}  // namespace brightpost
