#include "common/files/rollback_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/files/testing/temp_folder.h"
#include "common/parallel/processors.h"

namespace brightpost {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLength = 40;
constexpr std::int64_t kRecords = 300;
constexpr std::int64_t kBatch = 100;  // records per batch: three batches
// A batch's journal: the header, then per record an entry of 8 bytes: its distance from
// the entry before (34 bytes, or 10 for the first record's) and its length (6) in a byte
// each, and the 6 old bytes. A later batch: a 40-byte head, then the same entries, but
// the first one's distance (from 0) takes two bytes.
constexpr std::int64_t kEntryBytes = 1 + 1 + 6;
constexpr std::int64_t kJournalBytes = 512 + kBatch * kEntryBytes;
constexpr std::int64_t kLaterBatchBytes = 40 + kBatch * kEntryBytes + 1;

// Record n as it was (generation 0) or as the rewrite leaves it (generation 1): the
// rewrite changes a field of 6 bytes in the middle, as an import does.
std::vector<std::uint8_t> RecordBytes(std::int64_t n, int generation) {
  std::vector<std::uint8_t> r(kLength);
  for (std::size_t i = 0; i < kLength; ++i) r[i] = static_cast<std::uint8_t>('A' + (n + i) % 26);
  if (generation == 1) {
    for (std::size_t i = 10; i < 16; ++i) r[i] = static_cast<std::uint8_t>('0' + n % 10);
  }
  return r;
}

class JournalTest : public ::testing::Test, protected TempFolder {
 protected:
  JournalTest() : TempFolder("bp_journal") {}
  void SetUp() override {
    std::ofstream out(root_ + "/L.m", std::ios::binary);
    for (std::int64_t n = 1; n <= kRecords; ++n) {
      const auto r = RecordBytes(n, 0);
      out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
    }
  }

  // The whole rewrite, batch by batch, as a rewriter does it.
  static void Rewrite(const FileSystem& files, const std::string& name,
                      std::uint64_t maxJournal = RollbackJournal::kMaxJournalBytes) {
    RecordFile list = files.OpenRecords(name, kLength, OpenMode::kLocked);
    RollbackJournal journal(files, list, maxJournal);
    OverwriteAll(list, journal);
    journal.Close();
  }

  // Every record of `list` made new through `journal`, a batch at a time; `beforeBatch`
  // (if any) is called before each batch.
  static void OverwriteAll(RecordFile& list, RollbackJournal& journal,
                           const std::function<void()>& beforeBatch = {}) {
    for (std::int64_t first = 1; first <= kRecords; first += kBatch) {
      if (beforeBatch) beforeBatch();
      std::vector<std::uint8_t> before(static_cast<std::size_t>(kBatch) * kLength);
      ASSERT_EQ(list.ReadBlock(first, kBatch, before), kBatch);
      std::vector<std::uint8_t> after;
      for (std::int64_t n = first; n < first + kBatch; ++n) {
        const auto r = RecordBytes(n, 1);
        after.insert(after.end(), r.begin(), r.end());
      }
      journal.Overwrite(first, before, after);
    }
  }

  // Runs the rewrite in a child process killed once `bytes` bytes (journal and list
  // together) have been written; returns whether it was killed.
  bool RewriteKilledAfter(std::int64_t bytes,
                          std::uint64_t maxJournal = RollbackJournal::kMaxJournalBytes) const {
    const pid_t child = ::fork();
    if (child == 0) {
      FaultPlan plan;
      plan.writeLimit = bytes;
      plan.killAtWriteLimit = true;
      LocalFileSystem disk(root_);
      FaultInjectingFileSystem files(disk);
      files.SetFaultPlan(&plan);
      try {
        Rewrite(files, "L.m", maxJournal);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // Every record entirely old or entirely new; returns how many are new.
  std::int64_t CheckWhole() const {
    LocalFileSystem files(root_);
    RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kShared);
    EXPECT_EQ(list.RecordCount(), kRecords);
    std::int64_t fresh = 0;
    std::vector<std::uint8_t> r(kLength);
    for (std::int64_t n = 1; n <= kRecords; ++n) {
      list.Read(n, r);
      if (r == RecordBytes(n, 1)) {
        ++fresh;
      } else {
        EXPECT_EQ(r, RecordBytes(n, 0)) << "record " << n << " is torn";
      }
    }
    return fresh;
  }

  bool JournalThere() const { return fs::exists(root_ + "/L.m-journal"); }

  const std::string root_ = root();
};

TEST_F(JournalTest, RewriteLeavesNewRecordsAndNoJournal) {
  LocalFileSystem files(root_);
  Rewrite(files, "L.m");
  EXPECT_EQ(CheckWhole(), kRecords);
  EXPECT_FALSE(JournalThere());
}

// The batches of a small rewrite are written on the caller's thread; once the journal has
// grown to half its bound (here after the first batch), on the writer thread where more
// than one processor is usable, with the same result and the journal begun again.
TEST_F(JournalTest, BatchesGoBehindOnceTheJournalIsHalfFull) {
  LocalFileSystem files(root_);
  {
    RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
    RollbackJournal journal(files, list, 2 * kJournalBytes - 2);
    std::vector<bool> behind;
    OverwriteAll(list, journal, [&] { behind.push_back(journal.WritesBehind()); });
    const bool threads = parallel::UsableProcessors() > 1;
    EXPECT_EQ(behind, (std::vector<bool>{false, threads, threads}));
    journal.Close();
    EXPECT_EQ(journal.batches(), kRecords / kBatch);
  }
  EXPECT_EQ(CheckWhole(), kRecords);
  EXPECT_FALSE(JournalThere());
}

TEST_F(JournalTest, OnlyChangedBytesAreJournalled) {
  LocalFileSystem files(root_);
  RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
  RollbackJournal journal(files, list);
  std::vector<std::uint8_t> before(static_cast<std::size_t>(kBatch) * kLength);
  ASSERT_EQ(list.ReadBlock(1, kBatch, before), kBatch);
  journal.Overwrite(1, before, before);  // nothing changes: no journal at all
  EXPECT_EQ(journal.batches(), 0);
  EXPECT_FALSE(JournalThere());
  std::vector<std::uint8_t> after = before;
  after[5 * kLength + 3] = '!';
  journal.Overwrite(1, before, after);
  EXPECT_EQ(journal.batches(), 1);
  EXPECT_EQ(journal.journalBytes(), 512 + 2 + 1 + 1);  // distance 203, in two bytes
  EXPECT_TRUE(JournalThere());                         // kept, void, until the run ends
  journal.Close();
  EXPECT_FALSE(JournalThere());
}

// A short number of the journal's entries: 7 bits a byte, the lowest first, the top bit
// set in every byte but the last.
std::string ShortNumber(std::uint64_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) bytes += static_cast<char>((value & 0x7F) | 0x80);
  return bytes + static_cast<char>(value);
}

std::uint64_t ReadShortNumber(const std::string& text, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; at < text.size(); shift += 7) {
    const auto byte = static_cast<std::uint8_t>(text[at++]);
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

// The runs a batch journals: each changed run with its old bytes, runs fewer than 3 equal
// bytes apart joined into one, wherever they fall (the first and last byte, across the 16-
// and 64-byte steps of the comparison, a span whose length is not a multiple of either).
// Checked against a byte-by-byte walk, entry by entry, in the journal as written: each
// entry's distance from the end of the one before and its length as short numbers.
TEST_F(JournalTest, ChangedRunsAreJournalledExactly) {
  struct Run {
    std::uint64_t offset;
    std::vector<std::uint8_t> old;
    bool operator==(const Run&) const = default;
  };
  const auto expected = [](std::uint64_t base, const std::vector<std::uint8_t>& before,
                           const std::vector<std::uint8_t>& after) {
    std::vector<Run> runs;
    std::size_t i = 0;
    while (i < before.size()) {
      if (before[i] == after[i]) {
        ++i;
        continue;
      }
      std::size_t last = i + 1;  // one past the last changed byte
      for (std::size_t j = last; j < before.size() && j - last < 3; ++j) {
        if (before[j] != after[j]) last = j + 1;
      }
      runs.push_back({base + i, std::vector<std::uint8_t>(
                                    before.begin() + static_cast<std::ptrdiff_t>(i),
                                    before.begin() + static_cast<std::ptrdiff_t>(last))});
      i = last;
    }
    return runs;
  };
  const std::size_t span = 5 * kLength;  // 200 bytes: three 64-byte steps and 8 more
  struct Case {
    const char* what;
    std::vector<std::size_t> changed;  // bytes of the span that change
  };
  std::vector<std::size_t> every(span);
  for (std::size_t i = 0; i < span; ++i) every[i] = i;
  std::vector<std::size_t> spaced;
  for (std::size_t i = 3; i < span; i += 4) spaced.push_back(i);
  const Case cases[] = {
      {"the first and the last byte", {0, span - 1}},
      {"2 equal bytes between: one run", {20, 23}},
      {"3 equal bytes between: two runs", {20, 24}},
      {"across the 16-byte steps", {14, 15, 16, 17, 47, 48}},
      {"across the 64-byte steps", {62, 63, 64, 65, 127, 128, 190}},
      {"a run joined across a step", {61, 63, 65, 120, 131}},
      {"in the last 8 bytes", {193, 195, 199}},
      {"every byte", every},
      {"4 apart: each its own run", spaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    LocalFileSystem files(root_);
    std::vector<Run> runs;
    {
      RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
      RollbackJournal journal(files, list);
      std::vector<std::uint8_t> before(span);
      ASSERT_EQ(list.ReadBlock(3, 5, before), 5);
      std::vector<std::uint8_t> after = before;
      for (const std::size_t i : c.changed) after[i] ^= 0x5A;
      const std::uint64_t base = 2 * kLength;
      journal.KeepChanges(base, before, after);
      journal.Write(3, after);
      journal.Wait();
      runs = expected(base, before, after);
      std::size_t bytes = 512;
      std::uint64_t end = 0;
      for (const Run& run : runs) {
        bytes += ShortNumber(2 * (run.offset - end)).size() + ShortNumber(run.old.size()).size() +
                 run.old.size();
        end = run.offset + run.old.size();
      }
      EXPECT_EQ(journal.journalBytes(), static_cast<std::int64_t>(bytes));
      // The journal on the disk, before the list is flushed: the entries after the header.
      std::ifstream in(root_ + "/L.m-journal", std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      ASSERT_EQ(text.size(), bytes);
      std::vector<Run> written;
      end = 0;
      for (std::size_t at = 512; at < text.size();) {
        const std::uint64_t distance = ReadShortNumber(text, at);
        ASSERT_EQ(distance % 2, 0u) << "entries in ascending order are never behind";
        const std::uint64_t length = ReadShortNumber(text, at);
        ASSERT_LE(at + length, text.size());
        const std::uint64_t offset = end + distance / 2;
        written.push_back({offset, std::vector<std::uint8_t>(
                                       text.begin() + static_cast<std::ptrdiff_t>(at),
                                       text.begin() + static_cast<std::ptrdiff_t>(at + length))});
        at += length;
        end = offset + length;
      }
      EXPECT_EQ(written, runs);
      journal.Close();
    }
    TearDown();
  }
  SetUp();
}

// Runs kept out of order (one before the run kept last, as a rewriter keeps the fields of
// a record in any order) and a run kept twice: a stop after the batch's write rolls every
// one back, the run kept twice to its oldest bytes. Distances far back and far ahead,
// small and of several bytes.
TEST_F(JournalTest, RunsKeptOutOfOrderAreRolledBack) {
  const pid_t child = ::fork();
  if (child == 0) {
    LocalFileSystem files(root_);
    RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
    RollbackJournal journal(files, list);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRecords) * kLength);
    if (list.ReadBlock(1, kRecords, bytes) != kRecords) ::_exit(3);
    const std::vector<std::uint8_t> old = bytes;
    const auto keep = [&](std::size_t at, std::size_t length, char fill) {
      journal.Keep(at, std::span<const std::uint8_t>(bytes).subspan(at, length));
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), length,
                  static_cast<std::uint8_t>(fill));
    };
    keep(9000, 7, '1');
    keep(30, 5, '2');       // far behind
    keep(11000, 300, '3');  // far ahead, a long run
    keep(10990, 4, '4');    // just behind
    keep(31, 2, '5');       // kept again: its bytes are now '2's
    keep(0, 1, '6');
    journal.Write(1, bytes);
    journal.Wait();
    ::_exit(bytes != old ? 0 : 4);  // stopped: the journal is left, the list new
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(JournalThere());
  LocalFileSystem files(root_);
  {
    RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
    EXPECT_EQ(RecoverJournal(files, list), JournalRecovery::kRolledBack);
  }
  EXPECT_EQ(CheckWhole(), 0);
  EXPECT_FALSE(JournalThere());
}

// A kill at every stage of the rewrite: inside the journal's write, inside the list's
// write, between batches. The next open finds every record entirely old or entirely new,
// a whole number of batches new, and no journal left.
TEST_F(JournalTest, KillAtAnyByteLeavesWholeRecords) {
  // Bytes written by one complete run, to spread the kills over.
  FaultPlan counter;
  {
    const std::string copy = root_ + "/count";
    fs::create_directory(copy);
    fs::copy_file(root_ + "/L.m", copy + "/L.m");
    LocalFileSystem disk(copy);
    FaultInjectingFileSystem files(disk);
    files.SetFaultPlan(&counter);
    Rewrite(files, "L.m");
  }
  const std::int64_t total = counter.bytesWritten;
  ASSERT_GT(total, kRecords * static_cast<std::int64_t>(kLength));
  std::set<JournalRecovery> seen;
  for (std::int64_t at = 0; at < total; at += 997) {
    SetUp();  // a fresh old list in a new folder
    SCOPED_TRACE("killed after " + std::to_string(at) + " bytes");
    ASSERT_TRUE(RewriteKilledAfter(at));
    {
      LocalFileSystem files(root_);
      RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
      seen.insert(RecoverJournal(files, list));
    }
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(CheckWhole() % kBatch, 0);
    TearDown();
  }
  SetUp();
  // Both kinds were met: a journal to roll back and one cut short while written.
  EXPECT_TRUE(seen.count(JournalRecovery::kRolledBack));
  EXPECT_TRUE(seen.count(JournalRecovery::kDiscarded));
}

TEST_F(JournalTest, KillInsideTheListWriteIsRolledBack) {
  // The kill falls 7 records into the list's write, inside the changed field.
  ASSERT_TRUE(RewriteKilledAfter(kJournalBytes + 7 * kLength + 13));
  ASSERT_TRUE(JournalThere());
  {
    std::ifstream in(root_ + "/L.m", std::ios::binary);
    std::vector<char> torn(kLength);
    in.seekg(7 * kLength);
    in.read(torn.data(), kLength);
    EXPECT_NE(std::vector<std::uint8_t>(torn.begin(), torn.end()), RecordBytes(8, 0));
    EXPECT_NE(std::vector<std::uint8_t>(torn.begin(), torn.end()), RecordBytes(8, 1));
  }
  LocalFileSystem files(root_);
  {
    RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
    EXPECT_EQ(RecoverJournal(files, list), JournalRecovery::kRolledBack);
  }
  EXPECT_EQ(CheckWhole(), 0);
  EXPECT_FALSE(JournalThere());
}

// The batches go one after the other into the same journal, which is flushed but the
// list not: a kill inside the third batch's list write rolls back all three, and with the
// journal held to two batches, the list is flushed and the journal begun again before the
// third, so only the third is undone. A batch after the first is a 40-byte head and its
// entries.
TEST_F(JournalTest, BatchesAreUndoneBackToTheLastFlushOfTheList) {
  struct Case {
    const char* what;
    std::uint64_t maxJournal;
    std::int64_t killAt;  // bytes written, journal and list, when the kill comes
    std::int64_t fresh;   // records new after the next open
  };
  const std::int64_t records = kBatch * static_cast<std::int64_t>(kLength);
  const std::int64_t later = kLaterBatchBytes;
  for (const Case& c :
       {Case{"one journal", RollbackJournal::kMaxJournalBytes,
             kJournalBytes + records + later + records + later + 7 * kLength + 13, 0},
        Case{"journal begun again", kJournalBytes + later,
             kJournalBytes + records + later + records + kJournalBytes + 7 * kLength + 13,
             2 * kBatch}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_TRUE(RewriteKilledAfter(c.killAt, c.maxJournal));
    {
      LocalFileSystem files(root_);
      RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
      EXPECT_EQ(RecoverJournal(files, list), JournalRecovery::kRolledBack);
    }
    EXPECT_EQ(CheckWhole(), c.fresh);
    EXPECT_FALSE(JournalThere());
    TearDown();
  }
  SetUp();
}

TEST_F(JournalTest, JournalIsFoundIgnoringCase) {
  ASSERT_TRUE(RewriteKilledAfter(kJournalBytes + 20 * kLength + 1));
  fs::rename(root_ + "/L.m-journal", root_ + "/l.M-JOURNAL");
  LocalFileSystem files(root_);
  {
    RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
    EXPECT_EQ(RecoverJournal(files, list), JournalRecovery::kRolledBack);
  }
  EXPECT_EQ(CheckWhole(), 0);
  EXPECT_FALSE(fs::exists(root_ + "/l.M-JOURNAL"));
}

TEST_F(JournalTest, JournalOfAnotherListIsLeftAlone) {
  // L.m's journal; l.m is another list whose name differs only in case.
  ASSERT_TRUE(RewriteKilledAfter(kJournalBytes + 20 * kLength + 1));
  fs::copy_file(root_ + "/L.m", root_ + "/l.m");
  LocalFileSystem files(root_);
  {
    RecordFile other = files.OpenRecords("l.m", kLength, OpenMode::kLocked);
    EXPECT_EQ(RecoverJournal(files, other), JournalRecovery::kNone);
    // A rewrite of the other list does not write over it either, and says why.
    try {
      RollbackJournal(files, other)
          .Overwrite(1, std::vector<std::uint8_t>(kLength), std::vector<std::uint8_t>(kLength, 1));
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find("the journal of L.m"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_TRUE(JournalThere());
  {
    RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
    EXPECT_EQ(RecoverJournal(files, list), JournalRecovery::kRolledBack);
  }
  EXPECT_EQ(CheckWhole(), 0);
}

// A complete journal that does not describe the list as it is opened is not rolled back:
// the open fails with a message naming the journal, and both files stay as they are.
TEST_F(JournalTest, JournalOfAnotherShapeIsRefused) {
  struct Case {
    const char* what;
    std::size_t recordLength;
    bool grow;
  };
  for (const Case& c : {Case{"another record length", kLength * 2, false},
                        Case{"another list length", kLength, true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_TRUE(RewriteKilledAfter(kJournalBytes + 20 * kLength + 1));
    if (c.grow)
      std::ofstream(root_ + "/L.m", std::ios::binary | std::ios::app) << std::string(kLength, 'x');
    const auto listBefore = fs::file_size(root_ + "/L.m");
    LocalFileSystem files(root_);
    RecordFile list = files.OpenRecords("L.m", c.recordLength, OpenMode::kLocked);
    try {
      RecoverJournal(files, list);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find("L.m-journal"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(JournalThere());
    EXPECT_EQ(fs::file_size(root_ + "/L.m"), listBefore);
    TearDown();
  }
  SetUp();
}

// The journal cannot be written (a full disk, a read-only folder): the rewrite fails with
// the journal's error before the list is touched, and no journal is left.
TEST_F(JournalTest, JournalThatCannotBeWrittenLeavesTheListUntouched) {
  struct Case {
    const char* what;
    FaultPlan plan;
  };
  FaultPlan full;
  full.pathContains = "-journal";
  full.writeLimit = 700;  // the header and a few entries
  FaultPlan fullLater = full;
  fullLater.writeLimit = kJournalBytes + 512 + 100;  // inside the second batch's journal
  FaultPlan readOnly;
  readOnly.pathContains = "-journal";
  readOnly.openError = EROFS;
  for (Case c : {Case{"full disk", full}, Case{"full disk, second batch", fullLater},
                 Case{"read-only folder", readOnly}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    LocalFileSystem disk(root_);
    FaultInjectingFileSystem files(disk);
    files.SetFaultPlan(&c.plan);
    EXPECT_THROW(Rewrite(files, "L.m"), FileError);
    EXPECT_FALSE(JournalThere());
    const std::int64_t fresh = CheckWhole();
    EXPECT_EQ(fresh, c.plan.writeLimit > kJournalBytes ? kBatch : 0);
    TearDown();
  }
  SetUp();
}

TEST_F(JournalTest, RealReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  ASSERT_EQ(::chmod(root_.c_str(), 0555), 0);
  LocalFileSystem files(root_);
  EXPECT_THROW(Rewrite(files, "L.m"), FileError);
  EXPECT_EQ(CheckWhole(), 0);
  EXPECT_FALSE(JournalThere());
}

// A real full disk: a small tmpfs (mounted here when the test runs as root) holds the
// list and so little room besides that the journal does not fit. The rewrite fails with
// the disk's error, the list is as it was, no journal is left.
TEST_F(JournalTest, RealFullDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string disk = root_ + "/disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  fs::copy_file(root_ + "/L.m", disk + "/L.m");  // 12,000 bytes
  {                                              // fill the rest of the disk
    std::ofstream filler(disk + "/filler", std::ios::binary);
    const std::string page(4096, 'f');
    while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
    }
  }
  const std::string old = [&] {
    std::ifstream in(disk + "/L.m", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  LocalFileSystem files(disk);
  try {
    Rewrite(files, "L.m");
    ADD_FAILURE() << "the rewrite did not fail";
  } catch (const FileError& error) {
    EXPECT_EQ(error.errorNumber(), ENOSPC) << error.what();
  }
  std::ifstream in(disk + "/L.m", std::ios::binary);
  std::ostringstream now;
  now << in.rdbuf();
  EXPECT_EQ(now.str(), old);
  EXPECT_FALSE(fs::exists(disk + "/L.m-journal"));
}

// The list's own write fails half-way (an I/O error) and so does every write after it:
// the journal stays, and the next open rolls the batch back.
TEST_F(JournalTest, FailedListWriteIsUndoneAtTheNextOpen) {
  {
    FaultPlan plan;
    plan.writeLimit = kJournalBytes + 7 * kLength + 13;
    plan.writeError = EIO;
    LocalFileSystem disk(root_);
    FaultInjectingFileSystem files(disk);
    files.SetFaultPlan(&plan);
    EXPECT_THROW(Rewrite(files, "L.m"), FileError);
  }
  EXPECT_TRUE(JournalThere());
  LocalFileSystem files(root_);
  {
    RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
    EXPECT_EQ(RecoverJournal(files, list), JournalRecovery::kRolledBack);
  }
  EXPECT_EQ(CheckWhole(), 0);
  EXPECT_FALSE(JournalThere());
}

// A journal whose checksum fails was being written when the rewrite stopped, so the list
// was not touched by its batch: it is removed and nothing of it reaches the list.
TEST_F(JournalTest, DamagedJournalIsDiscarded) {
  ASSERT_TRUE(RewriteKilledAfter(kJournalBytes + 20 * kLength + 1));
  {  // one old byte of the journal's payload changed: the checksum no longer holds
    std::fstream io(root_ + "/L.m-journal", std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(600);
    io.put('?');
  }
  const auto read = [&] {
    std::ifstream in(root_ + "/L.m", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string before = read();
  LocalFileSystem files(root_);
  RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
  EXPECT_EQ(RecoverJournal(files, list), JournalRecovery::kDiscarded);
  EXPECT_FALSE(JournalThere());
  EXPECT_EQ(read(), before);
}

// A batch that fails its check with a complete batch after it was not cut short while it
// was written (the next batch is written only once it is complete): it was damaged since,
// and the list may hold its records' new bytes. Nothing of it is rolled back, nor is it
// removed: the open fails with a message naming it, and both files stay as they are.
TEST_F(JournalTest, JournalDamagedBeforeItsLastBatchIsRefused) {
  const std::int64_t records = kBatch * static_cast<std::int64_t>(kLength);
  const std::int64_t later = kLaterBatchBytes;
  // Killed inside the third batch's list write; a byte of the second batch's entries
  // changed.
  ASSERT_TRUE(
      RewriteKilledAfter(kJournalBytes + records + later + records + later + 7 * kLength + 13));
  {
    std::fstream io(root_ + "/L.m-journal", std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(kJournalBytes + 32 + 100);
    io.put('?');
  }
  const auto read = [&](const std::string& name) {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string list = read("L.m");
  const std::string journal = read("L.m-journal");
  LocalFileSystem files(root_);
  RecordFile file = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
  try {
    RecoverJournal(files, file);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("damaged"), std::string::npos) << error.what();
  }
  EXPECT_EQ(read("L.m"), list);
  EXPECT_EQ(read("L.m-journal"), journal);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The journal begun again at 64 MB (here after two batches): the list is flushed, the old
// journal made void and flushed, then the new header and first batch written. The journal
// as it was at that instant (a real run killed there) overlaid with any part of the new
// write, in 512-byte sectors (a power loss: each sector old or new, the file's length old
// or new) or cut at any byte (a kill), describes nothing that is not on the list already:
// the next open finds a consistent list and keeps it.
TEST_F(JournalTest, JournalTornWhereItIsBegunAgainLeavesTheListAsItIs) {
  const std::int64_t records = kBatch * static_cast<std::int64_t>(kLength);
  const std::int64_t later = kLaterBatchBytes;
  const std::uint64_t maxJournal = kJournalBytes + later;
  const std::int64_t restart = kJournalBytes + records + later + records;  // bytes before it
  // The journal as the new write begins, and the new write's bytes (a run killed as the
  // list's write after it begins).
  ASSERT_TRUE(RewriteKilledAfter(restart, maxJournal));
  const std::string base = Slurp(root_ + "/L.m-journal");
  const std::string list = Slurp(root_ + "/L.m");
  SetUp();
  fs::remove(root_ + "/L.m-journal");
  ASSERT_TRUE(RewriteKilledAfter(restart + kJournalBytes, maxJournal));
  const std::string written = Slurp(root_ + "/L.m-journal").substr(0, kJournalBytes);
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kJournalBytes));
  EXPECT_TRUE(base.empty()) << "the old journal is still there as the new one is written";

  std::vector<std::pair<std::string, std::string>> states;  // what, the journal's bytes
  const std::size_t sectors = (written.size() + 511) / 512;
  for (std::uint32_t set = 0; set < (1u << sectors); ++set) {
    for (const bool newLength : {false, true}) {
      std::string torn = base;
      if (newLength && torn.size() < written.size()) torn.resize(written.size(), '\0');
      for (std::size_t k = 0; k < sectors; ++k) {
        if ((set & (1u << k)) == 0) continue;
        const std::size_t from = k * 512;
        const std::size_t to = std::min(written.size(), from + 512);
        if (torn.size() < to) {
          if (!newLength) continue;
          torn.resize(to, '\0');
        }
        torn.replace(from, to - from, written, from, to - from);
      }
      states.emplace_back("sectors " + std::to_string(set) + (newLength ? ", new length" : ""),
                          torn);
    }
  }
  for (std::size_t cut = 0; cut < written.size(); cut += 37) {
    std::string torn = base;
    torn.replace(0, std::min(cut, torn.size()), written, 0, cut);
    states.emplace_back("cut after " + std::to_string(cut) + " bytes", torn);
  }
  for (const auto& [what, bytes] : states) {
    SCOPED_TRACE(what);
    Spill(root_ + "/L.m", list);
    Spill(root_ + "/L.m-journal", bytes);
    LocalFileSystem files(root_);
    {
      RecordFile file = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
      EXPECT_NO_THROW(RecoverJournal(files, file));
    }
    EXPECT_EQ(Slurp(root_ + "/L.m"), list);
    EXPECT_FALSE(JournalThere());
  }
  EXPECT_EQ(CheckWhole(), 2 * kBatch);
}

// One byte changed anywhere in the header or in a later batch's head (the third batch's
// is the journal's last) of a journal left by a kill: the open is refused with a message,
// nothing rolled back or removed.
TEST_F(JournalTest, DamagedHeaderOrHeadIsRefused) {
  const std::int64_t records = kBatch * static_cast<std::int64_t>(kLength);
  const std::int64_t later = kLaterBatchBytes;
  ASSERT_TRUE(
      RewriteKilledAfter(kJournalBytes + records + later + records + later + 7 * kLength + 13));
  const std::string journal = Slurp(root_ + "/L.m-journal");
  const std::string list = Slurp(root_ + "/L.m");
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < 512; ++at) places.push_back(at);
  for (std::int64_t head : {kJournalBytes, kJournalBytes + later}) {
    for (std::int64_t i = 0; i < 40; ++i) places.push_back(static_cast<std::size_t>(head + i));
  }
  int refused = 0;
  for (const std::size_t at : places) {
    for (const std::uint8_t flip : {0x01, 0xFF}) {
      std::string damaged = journal;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      Spill(root_ + "/L.m-journal", damaged);
      LocalFileSystem files(root_);
      RecordFile file = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
      try {
        RecoverJournal(files, file);
        ADD_FAILURE() << "byte " << at << " ^ " << int{flip} << ": no error";
      } catch (const FileError& error) {
        const std::string what = error.what();
        if (what.find("damaged") != std::string::npos ||
            what.find("not a journal") != std::string::npos) {
          ++refused;
        } else {
          ADD_FAILURE() << "byte " << at << ": " << what;
        }
      }
      ASSERT_EQ(Slurp(root_ + "/L.m"), list);
      ASSERT_EQ(Slurp(root_ + "/L.m-journal"), damaged);
    }
  }
  EXPECT_EQ(refused, static_cast<int>(places.size()) * 2);
  // As it was written, it rolls back.
  Spill(root_ + "/L.m-journal", journal);
  LocalFileSystem files(root_);
  {
    RecordFile file = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
    EXPECT_EQ(RecoverJournal(files, file), JournalRecovery::kRolledBack);
  }
  EXPECT_EQ(CheckWhole(), 0);
}

// The journals of older builds: version 1 (one batch), version 2 (later batches with
// 32-byte heads) and version 3 (40-byte heads), all with entries of a 12-byte head, are
// rolled back as they always were. Built here byte by byte from the layout: each of the
// three batches keeps the six changed bytes of its records.
TEST_F(JournalTest, OlderJournalsAreRolledBack) {
  const auto put = [](std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  const auto entries = [&](std::int64_t batch) {
    std::string payload;
    for (std::int64_t n = batch * kBatch + 1; n <= (batch + 1) * kBatch; ++n) {
      std::string head(12, '\0');
      put(head, 0, static_cast<std::uint64_t>(n - 1) * kLength + 10, 8);
      put(head, 8, 6, 4);
      const auto old = RecordBytes(n, 0);
      payload += head + std::string(old.begin() + 10, old.begin() + 16);
    }
    return payload;
  };
  const std::uint64_t nonce = 0x1234567890ABCDEF;
  for (const std::uint32_t version : {1u, 2u, 3u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    SetUp();
    std::string header(512, '\0');
    const std::string magic =
        "\x89"
        "BPJRNL\n";
    header.replace(0, 8, magic);
    const std::string first = entries(0);
    put(header, 8, version, 4);
    put(header, 12, kLength, 4);
    put(header, 16, kRecords, 8);
    put(header, 24, nonce, 8);
    put(header, 32, kBatch, 8);
    put(header, 40, first.size(), 8);
    put(header, 48, XXH3_64bits_withSeed(first.data(), first.size(), nonce), 8);
    put(header, 56, 3, 2);
    header.replace(58, 3, "L.m");
    put(header, 504, XXH3_64bits(header.data(), 504), 8);
    std::string journal = header + first;
    for (std::int64_t batch = 1; batch < 3; ++batch) {
      const std::string payload = entries(batch);
      // Version 3: the head's own checksum after its first 32 bytes.
      std::string head(version == 3 ? 40 : 32, '\0');
      head.replace(0, 8,
                   "\x89"
                   "BPJBAT\n");
      put(head, 8, kBatch, 8);
      put(head, 16, payload.size(), 8);
      const std::uint64_t seed = nonce + static_cast<std::uint64_t>(batch);
      put(head, 24, XXH3_64bits_withSeed(payload.data(), payload.size(), seed), 8);
      if (version == 3) put(head, 32, XXH3_64bits_withSeed(head.data(), 32, seed), 8);
      journal += head + payload;
    }
    // The list as three batches left it.
    {
      std::ofstream out(root_ + "/L.m", std::ios::binary | std::ios::trunc);
      for (std::int64_t n = 1; n <= kRecords; ++n) {
        const auto r = RecordBytes(n, 1);
        out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
      }
    }
    Spill(root_ + "/L.m-journal", journal);
    LocalFileSystem files(root_);
    {
      RecordFile list = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
      EXPECT_EQ(RecoverJournal(files, list), JournalRecovery::kRolledBack);
    }
    // Version 1 undoes its one batch; versions 2 and 3 all three.
    EXPECT_EQ(CheckWhole(), version == 1 ? 2 * kBatch : 0);
    EXPECT_FALSE(JournalThere());
    TearDown();
  }
  SetUp();
}

// What has the journal's name but is not this list's journal is never written through,
// written over or removed: a symbolic link (dangling or not) and a file that is not a
// journal make the open fail with a message saying so; another list's journal (a name
// differing only in case) lets the list be read, and its rewrite fails naming that list.
TEST_F(JournalTest, WhatIsInTheJournalsWayIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* recoveryMessage;  // nullptr: the open goes on
    const char* rewriteMessage;
  };
  const std::string outside = root_ + "/outside";
  const std::vector<Case> cases = {
      {"dangling link", [&](const std::string& at) { fs::create_symlink(outside, at); },
       "symbolic link", "symbolic link"},
      {"link to a file",
       [&](const std::string& at) {
         Spill(outside, "keep me");
         fs::create_symlink(outside, at);
       },
       "symbolic link", "symbolic link"},
      {"a text file", [&](const std::string& at) { Spill(at, "notes of the user\n"); },
       "not a journal", "not a journal"},
      {"a folder", [&](const std::string& at) { fs::create_directory(at); }, "not a journal",
       "not a journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const std::string at = root_ + "/L.m-journal";
    fs::remove_all(at);
    fs::remove(outside);
    c.make(at);
    const bool hadOutside = fs::exists(outside);
    const std::string list = Slurp(root_ + "/L.m");
    LocalFileSystem files(root_);
    try {
      RecordFile file = files.OpenRecords("L.m", kLength, OpenMode::kLocked);
      RecoverJournal(files, file);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.recoveryMessage), std::string::npos)
          << error.what();
      EXPECT_NE(std::string(error.what()).find("L.m-journal"), std::string::npos) << error.what();
    }
    EXPECT_EQ(fs::exists(outside), hadOutside) << "a file was made through the link";
    EXPECT_TRUE(fs::exists(fs::symlink_status(at)));
    EXPECT_EQ(Slurp(root_ + "/L.m"), list);
    // Nor does a rewrite make its journal there.
    fs::remove(outside);
    try {
      Rewrite(files, "L.m");
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.rewriteMessage), std::string::npos)
          << error.what();
    }
    EXPECT_FALSE(fs::exists(outside)) << "a file was made through the link";
    EXPECT_EQ(Slurp(root_ + "/L.m"), list);
  }
  fs::remove_all(root_ + "/L.m-journal");
  SetUp();
}

}  // namespace
}  // namespace brightpost
