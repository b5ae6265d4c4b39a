#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files/block_reader.h"
#include "common/files/block_rewriter.h"
#include "common/files/local_file_system.h"
#include "common/files/record_cache.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/files/testing/temp_folder.h"

namespace brightpost {
namespace {

namespace fs = std::filesystem;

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

// The cache serves every record asked for, with one read per block in the walk's
// direction (one per record with blocks of one), no record outside the file, and
// nothing kept of a read that failed.
TEST_F(BlockTest, RecordCacheReadsABlockAheadInTheWalksDirection) {
  std::string bytes;
  for (int i = 1; i <= 50; ++i) bytes += std::string(kLength - 2, 'a') + std::to_string(10 + i);
  Write(bytes + "xyz");  // a partial tail is no record
  LocalFileSystem disk(root_);
  FaultInjectingFileSystem files(disk);
  struct Case {
    const char* name;
    std::int64_t block;
    RecordCache::Direction direction;
    std::vector<std::int64_t> asked;
    std::int64_t reads;  // blocks read
  };
  const auto kForward = RecordCache::Direction::kForward;
  const auto kBackward = RecordCache::Direction::kBackward;
  std::vector<std::int64_t> up;
  std::vector<std::int64_t> down;
  for (int i = 1; i <= 50; ++i) up.push_back(i);
  for (int i = 50; i >= 1; --i) down.push_back(i);
  const Case cases[] = {
      {"forward in blocks of 8", 8, kForward, up, 7},
      {"backward in blocks of 8", 8, kBackward, down, 7},
      {"record by record", 1, kForward, {3, 3, 9, 1}, 3},
      {"outside the file", 4, kForward, {0, -1, 51, 1000, 49, 50}, 1},
      {"a jump back re-reads", 10, kForward, {5, 14, 4}, 2},
  };
  for (const Case& c : cases) {
    FaultPlan counter;
    files.SetFaultPlan(&counter);
    const RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kShared);
    RecordCache cache(file, c.block, c.direction);
    EXPECT_EQ(cache.count(), 50) << c.name;
    std::int64_t reads = 0;
    std::int64_t before = 0;
    for (const std::int64_t n : c.asked) {
      const auto record = cache.Get(n);
      if (n < 1 || n > 50) {
        EXPECT_TRUE(record.empty()) << c.name << ": " << n;
        continue;
      }
      ASSERT_EQ(record.size(), kLength) << c.name;
      EXPECT_EQ(std::string(record.begin() + kLength - 2, record.end()), std::to_string(10 + n))
          << c.name;
      if (counter.bytesRead != before) ++reads;
      before = counter.bytesRead;
    }
    EXPECT_EQ(reads, c.reads) << c.name;
    files.SetFaultPlan(nullptr);
  }

  FaultPlan failing;
  failing.readLimit = 0;
  files.SetFaultPlan(&failing);
  const RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kShared);
  RecordCache cache(file, 8);
  EXPECT_THROW(cache.Get(3), FileError);
  failing.readLimit = -1;
  EXPECT_EQ(cache.Get(3).size(), kLength);  // read again, not taken from the failed read
  files.SetFaultPlan(nullptr);
}

TEST_F(BlockTest, RewritesInPlaceInBlocksAndOnlyOnFlush) {
  for (const int block : {1, 3, 7, 256}) {
    SCOPED_TRACE(block);
    Write(Records(20, 'a') + "tail");  // a partial tail is never touched
    LocalFileSystem files(root_);
    RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
    BlockRewriter rewriter(files, file, block);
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

// The disk fills up inside a batch (its journal or its records, as the limit falls):
// after the next open the batches before it are rewritten, it is as it was, and no
// journal is left. The writes of a run: the first journal 512 + 4 * 3 bytes (an entry: a
// byte each for its distance and length, and the old byte), its records 40, then each
// later batch's journal 40 + 4 * 3 and its records 40 (batches of 4 records: written on
// this thread, whose batches are not doubled while the journal is small).
TEST_F(BlockTest, AFailedWriteLeavesEachRecordOldOrNew) {
  for (const std::int64_t limit : {300, 550, 590, 640, 680, 730}) {
    SCOPED_TRACE(limit);
    Write(Records(12, 'a'));
    LocalFileSystem disk(root_);
    {
      FaultInjectingFileSystem files(disk);
      FaultPlan full;
      full.pathContains = "list.m";
      full.writeLimit = limit;
      files.SetFaultPlan(&full);
      RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
      BlockRewriter rewriter(files, file, 4, 4 * kLength, BlockRewriter::Writer::kCallersThread);
      EXPECT_THROW(
          {
            Mark(rewriter, 1, 12);
            rewriter.Close();
          },
          FileError);
    }
    {  // the next open: a journal is left when the records' write could not be undone
      RecordFile file = disk.OpenRecords("list.m", kLength, OpenMode::kLocked);
      RecoverJournal(disk, file);
    }
    const std::string data = Read();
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
    EXPECT_FALSE(std::filesystem::exists(root_ + "/list.m-journal"));
  }
}

// Walking block by block, each batch's changed stretch goes out when the batch is full
// (here a batch is one block, or two where a writer thread may start later) and at the end; a batch
// without changes is not written, and nothing is written before the first batch is done.
TEST_F(BlockTest, EachBatchIsWrittenWhenTheNextBegins) {
  Write(Records(12, 'a'));
  LocalFileSystem files(root_);
  RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
  BlockRewriter rewriter(files, file, 5, 5 * kLength);
  const std::vector<std::int64_t> changed = {2, 4, 12};  // blocks 1-5, 6-10 (none), 11-12
  std::string first;
  for (RecordBlock block = rewriter.NextBlock(); !block.empty(); block = rewriter.NextBlock()) {
    if (block.first == 1) first = Read();
    for (const std::int64_t n : changed) {
      if (n < block.first || n > block.last()) continue;
      block.Record(n)[0] = '*';
      rewriter.Changed(n);
    }
  }
  rewriter.Close();
  EXPECT_EQ(first, Records(12, 'a'));
  std::string expected = Records(12, 'a');
  for (const std::int64_t n : changed) expected[static_cast<std::size_t>(n - 1) * kLength] = '*';
  EXPECT_EQ(Read(), expected);
  EXPECT_EQ(rewriter.batchesWritten(), 2);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/list.m-journal"));
}

// A record changed again after a Flush (a pause in the middle of its block) starts from
// what the Flush wrote: killed inside the last write, the next open finds the record as
// the Flush left it, whichever way the caller changes it (in the block's bytes, through
// Record, through Change).
TEST_F(BlockTest, AChangeAfterAFlushIsUndoneToWhatTheFlushWrote) {
  enum class Way { kBlockBytes, kRecord, kChange };
  for (const Way way : {Way::kBlockBytes, Way::kRecord, Way::kChange}) {
    SCOPED_TRACE(static_cast<int>(way));
    const auto run = [&](const FileSystem& files) {
      RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
      BlockRewriter rewriter(files, file, 8);
      const auto edits = way == Way::kChange ? BlockRewriter::Edits::kThroughChange
                                             : BlockRewriter::Edits::kInPlace;
      // Through Record alone, the rewriter keeps a copy of the record, not of its block.
      const RecordBlock block = way == Way::kRecord ? RecordBlock{} : rewriter.NextBlock(edits);
      const auto put = [&](std::size_t at, char c) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (way == Way::kChange) {
          rewriter.Change(3, at, std::span(&byte, 1));
          return;
        }
        (way == Way::kRecord ? rewriter.Record(3) : block.Record(3))[at] = byte;
        rewriter.Changed(3);
      };
      put(0, '*');
      rewriter.Flush();
      put(1, '#');
      put(0, 'a');  // back to the bytes of the list before the Flush
      rewriter.Close();
    };
    Write(Records(20, 'a'));
    FaultPlan counter;
    {
      LocalFileSystem disk(root_);
      FaultInjectingFileSystem files(disk);
      files.SetFaultPlan(&counter);
      run(files);
    }
    ASSERT_EQ(Read().substr(2 * kLength, kLength), "a#aaaaaaa3");
    Write(Records(20, 'a'));
    const pid_t child = ::fork();
    if (child == 0) {
      FaultPlan plan;
      plan.writeLimit = counter.bytesWritten - 2;  // inside the last write, the records'
      plan.killAtWriteLimit = true;
      LocalFileSystem disk(root_);
      FaultInjectingFileSystem files(disk);
      files.SetFaultPlan(&plan);
      try {
        run(files);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    {
      LocalFileSystem files(root_);
      RecordFile file = files.OpenRecords("list.m", kLength, OpenMode::kLocked);
      EXPECT_EQ(RecoverJournal(files, file), JournalRecovery::kRolledBack);
    }
    std::string expected = Records(20, 'a');
    expected[2 * kLength] = '*';
    EXPECT_EQ(Read(), expected);
  }
}

}  // namespace
}  // namespace brightpost
