#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "common/files/background_write_back.h"
#include "common/files/local_file_system.h"
#include "common/files/name_resolution.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/files/testing/temp_folder.h"

namespace brightpost {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test, protected TempFolder {
 protected:
  const std::string root_ = root();
};

std::vector<std::uint8_t> Record(std::size_t length, int seed) {
  std::vector<std::uint8_t> r(length);
  for (std::size_t i = 0; i < length; ++i) r[i] = static_cast<std::uint8_t>(seed * 31 + i);
  return r;
}

// ---- locks between real processes ----

// A child process that takes something (a file opened in a mode, a lock) and holds it
// until destroyed: `take` is called in the child with the child's own file system, and
// what it returns is kept until the parent lets the child go.
class Holder {
 public:
  template <class TakeFn>
  Holder(const std::string& root, TakeFn take) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char status = 'n';
      try {
        LocalFileSystem files(root);
        auto taken = take(files);
        status = 'y';
        if (::write(ready[1], &status, 1) != 1) ::_exit(3);
        char c;
        while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
      } catch (...) {
        if (::write(ready[1], &status, 1) != 1) ::_exit(3);
        ::_exit(1);
      }
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char status = 'n';
    held_ = ::read(ready[0], &status, 1) == 1 && status == 'y';
    ::close(ready[0]);
  }
  // Opens `name` in `mode`. With touchAgain it also opens and closes a second plain
  // descriptor of the same file, which would drop a classic per-process record lock.
  Holder(const std::string& root, const std::string& name, OpenMode mode, bool touchAgain = false)
      : Holder(root, [&](const LocalFileSystem& files) {
          RecordFile file = files.OpenRecords(name, 1, mode);
          if (touchAgain) ::close(::open(files.Resolve(name).c_str(), O_RDWR));
          return file;
        }) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    ::close(release_);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

enum class Outcome { kOpened, kInUse, kOtherError };

const char* ToText(Outcome o) {
  return o == Outcome::kOpened ? "opened" : o == Outcome::kInUse ? "in use" : "other error";
}

Outcome TryOpen(const std::function<void()>& open) {
  try {
    open();
    return Outcome::kOpened;
  } catch (const FileInUseError&) {
    return Outcome::kInUse;
  } catch (const FileError&) {
    return Outcome::kOtherError;
  }
}

// The same attempt made by a separate process, so only the OS's locks can refuse it.
Outcome TryOpenInChild(const std::string& root, const std::string& name, OpenMode mode) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const Outcome o = TryOpen([&] { LocalFileSystem(root).OpenRecords(name, 1, mode); });
    ::_exit(static_cast<int>(o));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : Outcome::kOtherError;
}

const char* ToText(OpenMode m) { return m == OpenMode::kShared ? "shared" : "locked"; }

TEST_F(FilesTest, LocksBetweenProcesses) {
  const struct {
    OpenMode held;
    OpenMode wanted;
    Outcome expected;
  } cases[] = {
      {OpenMode::kShared, OpenMode::kShared, Outcome::kOpened},
      {OpenMode::kShared, OpenMode::kLocked, Outcome::kInUse},
      {OpenMode::kLocked, OpenMode::kShared, Outcome::kInUse},
      {OpenMode::kLocked, OpenMode::kLocked, Outcome::kInUse},
  };
  LocalFileSystem files(root_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("held ") + ToText(c.held) + ", wanted " + ToText(c.wanted));
    Holder holder(root_, "LIST.M", c.held);
    ASSERT_TRUE(holder.held());
    EXPECT_STREQ(ToText(TryOpen([&] { files.OpenRecords("LIST.M", 1, c.wanted); })),
                 ToText(c.expected));
  }
  // Once the holder has gone its lock has gone with it.
  EXPECT_STREQ(ToText(TryOpen([&] { files.OpenRecords("LIST.M", 1, OpenMode::kLocked); })),
               ToText(Outcome::kOpened));
}

TEST_F(FilesTest, LockSurvivesAnotherDescriptorOfTheFileBeingClosed) {
  {
    Holder holder(root_, "LIST.M", OpenMode::kLocked, /*touchAgain=*/true);
    ASSERT_TRUE(holder.held());
    EXPECT_STREQ(ToText(TryOpenInChild(root_, "LIST.M", OpenMode::kShared)), "in use");
  }
  // In one process: a second open of a held file is refused (and closes its own
  // descriptor), a plain descriptor is opened and closed, and the lock still holds.
  LocalFileSystem files(root_);
  RecordFile held = files.OpenRecords("LIST.M", 1, OpenMode::kLocked);
  EXPECT_THROW(files.OpenRecords("list.m", 1, OpenMode::kShared), FileInUseError);
  ::close(::open(PathOf("LIST.M").c_str(), O_RDONLY));
  EXPECT_STREQ(ToText(TryOpenInChild(root_, "LIST.M", OpenMode::kShared)), "in use");
  held.Close();
  EXPECT_STREQ(ToText(TryOpenInChild(root_, "LIST.M", OpenMode::kLocked)), "opened");
}

// What a process holds of a file: a whole-file open in a mode, or a lock on the bytes of
// some records of a file opened without a lock.
struct HeldLock {
  bool records = false;  // false: the whole file, opened in `mode`
  OpenMode mode = OpenMode::kLocked;
  std::int64_t first = 0;  // records first .. first + count - 1
  std::int64_t count = 0;
};

std::string Describe(const HeldLock& lock) {
  if (!lock.records) return std::string("the whole file ") + ToText(lock.mode);
  return std::string(lock.mode == OpenMode::kLocked ? "write" : "read") + " lock on records " +
         std::to_string(lock.first) + "+" + std::to_string(lock.count);
}

// Takes `lock` on LIST.M through `files`; the returned objects hold it until destroyed.
struct Taken {
  std::optional<RecordFile> file;
  RangeLock range;
};
Taken Take(const LocalFileSystem& files, const HeldLock& lock) {
  Taken taken;
  if (!lock.records) {
    taken.file.emplace(files.OpenRecords("LIST.M", 10, lock.mode));
  } else {
    taken.file.emplace(files.OpenRecordsUnlocked("LIST.M", 10));
    taken.range = taken.file->LockRecords(lock.first, lock.count, lock.mode);
  }
  return taken;
}

TEST_F(FilesTest, RecordLocksAgainstRecordLocksAndWholeFileLocks) {
  WriteRaw("LIST.M", std::string(50, 'x'));  // records 1-5 of 10 bytes
  const HeldLock write2{true, OpenMode::kLocked, 2, 1};
  const HeldLock read2{true, OpenMode::kShared, 2, 1};
  const HeldLock wholeLocked{false, OpenMode::kLocked};
  const HeldLock wholeShared{false, OpenMode::kShared};
  const struct {
    HeldLock held;
    HeldLock wanted;
    Outcome expected;
  } cases[] = {
      // A record's write lock keeps out the other programs' whole-file opens...
      {write2, wholeLocked, Outcome::kInUse},
      {write2, wholeShared, Outcome::kInUse},
      // ... and any lock on its own bytes, but not its neighbours'.
      {write2, {true, OpenMode::kLocked, 2, 1}, Outcome::kInUse},
      {write2, {true, OpenMode::kShared, 2, 1}, Outcome::kInUse},
      {write2, {true, OpenMode::kLocked, 1, 1}, Outcome::kOpened},
      {write2, {true, OpenMode::kLocked, 3, 1}, Outcome::kOpened},
      {write2, {true, OpenMode::kLocked, 1, 3}, Outcome::kInUse},
      // Read locks share.
      {read2, {true, OpenMode::kShared, 2, 1}, Outcome::kOpened},
      {read2, wholeShared, Outcome::kOpened},
      {read2, wholeLocked, Outcome::kInUse},
      // A program holding the whole list keeps out every record's lock, also the lock on
      // the place of a record not yet appended.
      {wholeLocked, {true, OpenMode::kLocked, 5, 1}, Outcome::kInUse},
      {wholeLocked, {true, OpenMode::kLocked, 6, 1}, Outcome::kInUse},
      {wholeLocked, {true, OpenMode::kShared, 1, 1}, Outcome::kInUse},
      {wholeShared, {true, OpenMode::kLocked, 3, 1}, Outcome::kInUse},
      {wholeShared, {true, OpenMode::kShared, 3, 1}, Outcome::kOpened},
  };
  LocalFileSystem files(root_);
  for (const auto& c : cases) {
    SCOPED_TRACE("held: " + Describe(c.held) + "; wanted: " + Describe(c.wanted));
    Holder holder(root_, [&](const LocalFileSystem& child) { return Take(child, c.held); });
    ASSERT_TRUE(holder.held());
    EXPECT_STREQ(ToText(TryOpen([&] { Take(files, c.wanted); })), ToText(c.expected));
  }
}

TEST_F(FilesTest, RecordLockIsReleasedAndSurvivesAnotherDescriptorBeingClosed) {
  WriteRaw("LIST.M", std::string(50, 'x'));
  LocalFileSystem files(root_);
  RecordFile list = files.OpenRecordsUnlocked("list.m", 10);
  EXPECT_EQ(list.RecordCount(), 5);
  {
    RangeLock lock = list.LockRecords(4, 1, OpenMode::kLocked);
    ASSERT_TRUE(lock.held());
    ::close(::open(PathOf("LIST.M").c_str(), O_RDONLY));  // would drop a classic lock
    EXPECT_STREQ(ToText(TryOpenInChild(root_, "LIST.M", OpenMode::kShared)), "in use");
    // A second open in the same process is another open: refused as well.
    EXPECT_THROW(files.OpenRecords("LIST.M", 10, OpenMode::kShared), FileInUseError);
    RangeLock moved = std::move(lock);
    EXPECT_FALSE(lock.held());  // NOLINT(bugprone-use-after-move): the moved-from state
    EXPECT_STREQ(ToText(TryOpenInChild(root_, "LIST.M", OpenMode::kShared)), "in use");
  }
  EXPECT_STREQ(ToText(TryOpenInChild(root_, "LIST.M", OpenMode::kLocked)), "opened");
  // The whole file locked for a moment through the same open, then released.
  {
    RangeLock whole = list.LockBytes(0, 0, OpenMode::kLocked);
    EXPECT_STREQ(ToText(TryOpenInChild(root_, "LIST.M", OpenMode::kShared)), "in use");
  }
  EXPECT_STREQ(ToText(TryOpenInChild(root_, "LIST.M", OpenMode::kLocked)), "opened");
  EXPECT_THROW(list.LockRecords(0, 1, OpenMode::kLocked), FileError);
}

TEST_F(FilesTest, OutputFileHeldElsewhereIsRefusedAndKept) {
  WriteRaw("MERGE.TXT", "precious contents\r\n");
  LocalFileSystem files(root_);
  {
    Holder reader(root_, "MERGE.TXT", OpenMode::kShared);
    ASSERT_TRUE(reader.held());
    EXPECT_THROW(files.CreateText("merge.txt"), FileInUseError);
    EXPECT_THROW(files.AppendText("merge.txt"), FileInUseError);
    EXPECT_THROW(files.CopyFile("other", "MERGE.TXT"), FileError);  // missing source
    WriteRaw("SOURCE", "new");
    EXPECT_THROW(files.CopyFile("SOURCE", "MERGE.TXT"), FileInUseError);
  }
  EXPECT_EQ(ReadRaw("MERGE.TXT"), "precious contents\r\n");
  // And one of the program's own open files is refused the same way.
  RecordFile own = files.OpenRecords("MERGE.TXT", 1, OpenMode::kShared);
  EXPECT_THROW(files.CreateText("MERGE.TXT"), FileInUseError);
  EXPECT_EQ(ReadRaw("MERGE.TXT"), "precious contents\r\n");
}

TEST_F(FilesTest, EveryDescriptorIsCloseOnExec) {
  WriteRaw("IN.TXT", "x\n");
  LocalFileSystem files(root_);
  RecordFile records = files.OpenRecords("DATA.M", 240, OpenMode::kLocked);
  TextWriter writer = files.CreateText("OUT.TXT");
  TextReader reader = files.OpenText("IN.TXT");
  int checked = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (error || target.parent_path() != fs::path(root_)) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    std::string flags;
    while (info >> key >> flags && key != "flags:") {
    }
    SCOPED_TRACE(target.string());
    EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u);
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

// ---- names ----

TEST_F(FilesTest, ResolvesNamesIgnoringCase) {
  fs::create_directories(PathOf("Lists/Sub"));
  WriteRaw("SMITH.M", "");
  WriteRaw("Jones.m", "");
  WriteRaw("a.txt", "");
  WriteRaw("A.TXT", "");
  WriteRaw("Lists/Sub/Data.Srt", "");
  const struct {
    const char* asked;
    const char* found;  // relative to the root
  } cases[] = {
      {"SMITH.M", "SMITH.M"},
      {"smith.m", "SMITH.M"},
      {"JONES.M", "Jones.m"},
      {"a.txt", "a.txt"},  // the exact name wins
      {"A.TXT", "A.TXT"},
      {"A.txt", "A.TXT"},  // several differ only in case: the first in byte order
      {"LISTS/SUB/DATA.SRT", "Lists/Sub/Data.Srt"},
      {"lists/sub/new.M", "Lists/Sub/new.M"},  // missing file: as formed, in the found folder
      {"nofolder/Smith.m", "nofolder/Smith.m"},
      {"./Lists//sub/", "Lists/Sub"},
  };
  LocalFileSystem files(root_);
  for (const auto& c : cases) {
    EXPECT_EQ(files.Resolve(c.asked), PathOf(c.found)) << c.asked;
  }
  // An absolute name is resolved the same way, whatever the root.
  EXPECT_EQ(LocalFileSystem("/nonexistent").Resolve(PathOf("lists/SUB")), PathOf("Lists/Sub"));
  EXPECT_TRUE(files.Exists("jones.M"));
  EXPECT_FALSE(files.Exists("brown.m"));
  EXPECT_TRUE(files.IsDirectory("LISTS"));
  EXPECT_FALSE(files.IsDirectory("smith.m"));
}

// The background write-back is a hint: files queued, missing ones among them, are left
// as they were (also when their cached pages are dropped), a file held locked stays
// locked, and the object goes at once however much is still queued.
TEST_F(FilesTest, BackgroundWriteBackLeavesFilesAndLocksAsTheyAre) {
  LocalFileSystem files(root_);
  RecordFile held = files.OpenRecords("HELD.M", 4, OpenMode::kLocked);
  held.Write(1, std::vector<std::uint8_t>{1, 2, 3, 4});
  WriteRaw("PLAIN.TXT", "plain");
  {
    BackgroundWriteBack writeBack;
    for (int i = 0; i < 1000; ++i) {
      const std::string path = PathOf(i % 3 == 0 ? "HELD.M" : i % 3 == 1 ? "PLAIN.TXT" : "MISSING");
      if (i % 2 == 0) {
        writeBack.Queue(path);
      } else {
        writeBack.QueueDrop(path);
      }
    }
  }
  EXPECT_EQ(ReadRaw("HELD.M"), std::string("\x01\x02\x03\x04"));
  EXPECT_EQ(ReadRaw("PLAIN.TXT"), "plain");
  EXPECT_FALSE(fs::exists(PathOf("MISSING")));
  EXPECT_THROW(files.OpenRecords("HELD.M", 4, OpenMode::kShared), FileInUseError);
}

// New names made one after another in one folder, as an export makes its diskettes, while
// other programs add and remove files there: each resolves as a fresh search of the folder
// would, so no file is doubled in another case and none removed is named.
TEST_F(FilesTest, NewNamesInOneFolderSeeEveryChangeMadeToIt) {
  fs::create_directories(PathOf("A"));
  LocalFileSystem files(root_);
  const struct {
    const char* madeElsewhere;     // made by another program first, or nullptr
    const char* removedElsewhere;  // removed by another program first, or nullptr
    const char* asked;
    const char* found;  // relative to the root
  } steps[] = {
      {nullptr, nullptr, "a/FILE1.FXD", "A/FILE1.FXD"},
      {nullptr, nullptr, "a/FILE2.FXD", "A/FILE2.FXD"},
      {"A/file3.fxd", nullptr, "a/FILE3.FXD", "A/file3.fxd"},
      {nullptr, nullptr, "A/file2.FXD", "A/FILE2.FXD"},  // one made here before
      {nullptr, "A/file3.fxd", "a/FILE3.FXD", "A/FILE3.FXD"},
      {"A/fILE4.fxd", nullptr, "a/File4.fxd", "A/fILE4.fxd"},
      {"A/file5.FXD", "A/FILE1.FXD", "a/file1.fxd", "A/file1.fxd"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.asked);
    // A clock tick apart: the folder's times tell its changes apart, and may be that coarse.
    ::usleep(20000);
    if (step.madeElsewhere != nullptr) WriteRaw(step.madeElsewhere, "x");
    if (step.removedElsewhere != nullptr) fs::remove(PathOf(step.removedElsewhere));
    EXPECT_EQ(files.Resolve(step.asked), PathOf(step.found));
    EXPECT_EQ(ResolveIgnoringCase(root_, step.asked), PathOf(step.found));
    files.CreateText(step.asked).Close();
    EXPECT_TRUE(fs::exists(PathOf(step.found)));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PathOf("A"))) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"FILE2.FXD", "FILE3.FXD", "fILE4.fxd", "file1.fxd",
                                             "file5.FXD"}));
}

TEST_F(FilesTest, CaseVariantNameOpensTheExistingFile) {
  WriteRaw("SMITH.M", std::string(240, 'x'));
  LocalFileSystem files(root_);
  RecordFile file = files.OpenRecords("smith.m", 240, OpenMode::kLocked);
  EXPECT_EQ(file.path(), PathOf("SMITH.M"));
  EXPECT_EQ(file.RecordCount(), 1);
  file.Close();
  // A missing file is created, empty, under the name as formed.
  RecordFile created = files.OpenRecords("New.um", 20, OpenMode::kShared);
  EXPECT_EQ(created.RecordCount(), 0);
  EXPECT_TRUE(fs::exists(PathOf("New.um")));
}

// ---- records ----

TEST_F(FilesTest, RecordsReadWriteAndPartialTail) {
  LocalFileSystem files(root_);
  RecordFile file = files.OpenRecords("DATA.M", 10, OpenMode::kLocked);
  for (int n = 1; n <= 3; ++n) file.Write(n, Record(10, n));
  file.Write(2, Record(10, 9));  // in place
  EXPECT_EQ(file.RecordCount(), 3);
  std::vector<std::uint8_t> buffer(10);
  file.Read(2, buffer);
  EXPECT_EQ(buffer, Record(10, 9));
  file.Close();

  WriteRaw("DATA.M", ReadRaw("DATA.M") + "tail");  // a partial fourth record
  RecordFile again = files.OpenRecords("DATA.M", 10, OpenMode::kShared);
  EXPECT_EQ(again.RecordCount(), 3);
  EXPECT_THROW(again.Read(4, buffer), FileError);
  EXPECT_THROW(again.Read(0, buffer), FileError);
  std::vector<std::uint8_t> block(100);
  EXPECT_EQ(again.ReadBlock(1, 10, block), 3);
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 20, block.begin() + 30), Record(10, 3));
  RecordScanner scanner(again);
  int seen = 0;
  while (!scanner.Next().empty()) ++seen;
  EXPECT_EQ(seen, 3);
}

TEST_F(FilesTest, ScannerAndAppenderAcrossBlocks) {
  LocalFileSystem files(root_);
  RecordFile file = files.OpenRecords("DATA.M", 7, OpenMode::kLocked);
  {
    RecordAppender appender(file, 64);  // nine records a block
    for (int i = 1; i <= 1000; ++i) appender.Append(Record(7, i));
    appender.Flush();
    for (int i = 1001; i <= 1003; ++i) appender.Append(Record(7, i));
  }  // the rest is flushed on destruction
  EXPECT_EQ(file.RecordCount(), 1003);
  RecordScanner scanner(file, 500, 50);
  std::int64_t expected = 500;
  for (auto r = scanner.Next(); !r.empty(); r = scanner.Next(), ++expected) {
    ASSERT_EQ(scanner.recordNumber(), expected);
    ASSERT_EQ(std::vector<std::uint8_t>(r.begin(), r.end()), Record(7, static_cast<int>(expected)));
  }
  EXPECT_EQ(expected, 1004);
}

TEST_F(FilesTest, FullDiskLeavesNoPartialRecord) {
  LocalFileSystem disk(root_);
  FaultInjectingFileSystem files(disk);
  FaultPlan plan;
  plan.writeLimit = 240 * 2 + 100;
  files.SetFaultPlan(&plan);
  RecordFile file = files.OpenRecords("DATA.M", 240, OpenMode::kLocked);
  file.Write(1, Record(240, 1));
  file.Write(2, Record(240, 2));
  try {
    file.Write(3, Record(240, 3));
    FAIL() << "the write past the limit succeeded";
  } catch (const FileError& e) {
    EXPECT_EQ(e.errorNumber(), ENOSPC);
    EXPECT_NE(std::string(e.what()).find("DATA.M"), std::string::npos) << e.what();
  }
  EXPECT_EQ(SizeOf("DATA.M"), 480);

  // A buffered append that fails part-way keeps the records of earlier flushes only.
  plan.bytesWritten = 0;
  plan.writeLimit = 240 * 5 + 17;
  RecordAppender appender(file, 240 * 4);
  for (int i = 0; i < 4; ++i) appender.Append(Record(240, i));  // fills the buffer
  appender.Append(Record(240, 4));                              // flushes the first four
  for (int i = 5; i < 8; ++i) appender.Append(Record(240, i));
  EXPECT_THROW(appender.Flush(), FileError);
  EXPECT_EQ(SizeOf("DATA.M"), 480 + 4 * 240);

  // A text file keeps what its earlier flushes wrote, no cut line.
  plan.bytesWritten = 0;
  plan.writeLimit = 10;
  TextWriter text = files.CreateText("OUT.TXT");
  text.Write(std::string(100, 'a'));
  EXPECT_THROW(text.Close(), FileError);
  EXPECT_EQ(SizeOf("OUT.TXT"), 0);
}

TEST_F(FilesTest, FaultPlanLimitsHoldForThreadsReadingAtOnce) {
  // Reads from several threads at once, as a threaded walk makes them: each read takes
  // its own part of the limit, so together they read exactly the limit and no more, and
  // the counters see every byte.
  LocalFileSystem disk(root_);
  FaultInjectingFileSystem files(disk);
  {
    RecordFile file = files.OpenRecords("DATA.M", 240, OpenMode::kLocked);
    for (int i = 1; i <= 400; ++i) file.Write(i, Record(240, i));
  }
  for (const std::int64_t limit : std::initializer_list<std::int64_t>{-1, 0, 240 * 37 + 11}) {
    SCOPED_TRACE("read limit " + std::to_string(limit));
    FaultPlan plan;
    plan.readLimit = limit;
    files.SetFaultPlan(&plan);
    const RecordFile file = files.OpenRecords("DATA.M", 240, OpenMode::kShared);
    std::atomic<std::int64_t> read = 0;
    std::atomic<int> failed = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
      readers.emplace_back([&, t] {
        std::vector<std::uint8_t> block(240 * 5);
        for (int n = 1 + t * 5; n <= 400; n += 40) {
          try {
            read += file.ReadBlock(n, 5, block) * 240;
          } catch (const FileError&) {
            ++failed;
          }
        }
      });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(plan.bytesRead, limit < 0 ? 400 * 240 : limit);
    EXPECT_LE(read.load(), plan.bytesRead);
    EXPECT_EQ(failed.load() > 0, limit >= 0);
  }
  files.SetFaultPlan(nullptr);
}

TEST_F(FilesTest, RealFileSizeLimitLeavesNoPartialRecord) {
  // The OS itself cuts the write short here (the file-size limit), not the fault plan.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    LocalFileSystem disk(root_);
    FaultInjectingFileSystem files(disk);
    RecordFile file = files.OpenRecords("DATA.M", 240, OpenMode::kLocked);
    for (int n = 1; n <= 10; ++n) {
      try {
        file.Write(n, Record(240, n));
      } catch (const FileError& e) {
        ::_exit(e.errorNumber() == EFBIG && n == 5 ? 0 : 1);
      }
    }
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SizeOf("DATA.M"), 960);
}

TEST_F(FilesTest, ReadErrorsAreReported) {
  WriteRaw("DATA.M", std::string(480, 'x'));
  WriteRaw("IN.TXT", "line\n");
  LocalFileSystem disk(root_);
  FaultInjectingFileSystem files(disk);
  FaultPlan plan;
  plan.readLimit = 240;
  files.SetFaultPlan(&plan);
  RecordFile file = files.OpenRecords("DATA.M", 240, OpenMode::kShared);
  std::vector<std::uint8_t> buffer(240);
  file.Read(1, buffer);
  try {
    file.Read(2, buffer);
    FAIL() << "read past the limit succeeded";
  } catch (const FileError& e) {
    EXPECT_EQ(e.errorNumber(), EIO);
  }
  TextReader reader = files.OpenText("IN.TXT");
  EXPECT_THROW(reader.ReadLine(), FileError);

  FaultPlan refuse;
  refuse.refuseLocks = 1;
  refuse.pathContains = "DATA";
  files.SetFaultPlan(&refuse);
  EXPECT_THROW(files.OpenRecords("DATA.M", 240, OpenMode::kShared), FileInUseError);
  EXPECT_NO_THROW(files.OpenRecords("DATA.M", 240, OpenMode::kShared));  // the retry works
}

// ---- text files ----

TEST_F(FilesTest, TextReaderLineEnds) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF and LF", "one\r\ntwo\nthree", {"one", "two", "three"}},
      {"empty lines", "\r\n\n", {"", ""}},
      {"empty file", "", {}},
      {"lone CR stays", "a\rb\n", {"a\rb"}},
      {"Ctrl-Z ends the file", "a\r\n\x1A\r\n", {"a"}},
      {"long line", std::string(200000, 'q') + "\nx", {std::string(200000, 'q'), "x"}},
  };
  LocalFileSystem files(root_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRaw("IN.TXT", c.bytes);
    TextReader reader = files.OpenText("in.txt");
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.push_back(*reader.ReadLine());
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(reader.ReadLine(), std::nullopt);
  }
  EXPECT_THROW(files.OpenText("missing.txt"), FileError);
}

TEST_F(FilesTest, TextWriterCreatesAndAppends) {
  WriteRaw("OUT.TXT", std::string(500000, 'z'));  // longer than what is written
  LocalFileSystem disk(root_);
  FaultInjectingFileSystem files(disk);
  {
    TextWriter writer = files.CreateText("out.txt");
    writer.Write("\"a\",\"b\"\r\n");
    for (int i = 0; i < 20000; ++i) writer.Write("0123456789");  // several flushes
    writer.Close();
  }
  EXPECT_EQ(SizeOf("OUT.TXT"), 9 + 200000);
  {
    TextWriter writer = files.AppendText("OUT.TXT");
    writer.Write("end");
  }  // closed by destruction
  const std::string text = ReadRaw("OUT.TXT");
  EXPECT_EQ(text.substr(0, 9), "\"a\",\"b\"\r\n");
  EXPECT_EQ(text.substr(text.size() - 13), "0123456789end");
}

// An empty file (one just created) is never truncated: on ext4 that would make its close
// wait for every block written to it. A truncation shows as a new modification time, so
// each file starts an hour in the past and must keep that time when it is not cut.
TEST_F(FilesTest, EmptyFilesAreNotTruncated) {
  LocalFileSystem files(root_);
  const auto modified = [&](const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(PathOf(name).c_str(), &st), 0);
    return st.st_mtim.tv_sec;
  };
  const auto backdate = [&](const std::string& name) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, PathOf(name).c_str(), times, 0), 0);
    return modified(name);
  };
  WriteRaw("EMPTY.TXT", "");
  WriteRaw("EMPTY.M", "");
  WriteRaw("FROM.K1", "");
  WriteRaw("TO.K1", "");
  const auto text = backdate("EMPTY.TXT");
  const auto records = backdate("EMPTY.M");
  const auto copied = backdate("TO.K1");
  files.CreateText("EMPTY.TXT").Close();
  files.OpenRecords("EMPTY.M", 4, OpenMode::kLocked).TruncateTo(0);
  files.CopyFile("FROM.K1", "TO.K1");
  EXPECT_EQ(modified("EMPTY.TXT"), text);
  EXPECT_EQ(modified("EMPTY.M"), records);
  EXPECT_EQ(modified("TO.K1"), copied);

  // A file that holds something is still emptied.
  WriteRaw("FULL.TXT", "old");
  files.CreateText("FULL.TXT").Close();
  EXPECT_EQ(SizeOf("FULL.TXT"), 0);
}

// ---- copy and remove ----

TEST_F(FilesTest, CopyAndRemove) {
  std::string big(3 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : big) c = static_cast<char>(random());
  WriteRaw("SMITH.K1", big);
  WriteRaw("NEW.K1", std::string(5 << 20, 'o'));  // longer than the copy: fully replaced
  LocalFileSystem disk(root_);
  FaultInjectingFileSystem files(disk);
  files.CopyFile("smith.k1", "new.k1");
  EXPECT_EQ(ReadRaw("NEW.K1"), big);
  files.CopyFile("SMITH.K1", "Fresh.k1");
  EXPECT_EQ(ReadRaw("Fresh.k1"), big);
  EXPECT_THROW(files.CopyFile("SMITH.K1", "smith.K1"), FileError);
  EXPECT_EQ(ReadRaw("SMITH.K1"), big);

  FaultPlan plan;
  plan.writeLimit = 1 << 20;
  plan.pathContains = "FULL";
  files.SetFaultPlan(&plan);
  EXPECT_THROW(files.CopyFile("SMITH.K1", "FULL.K1"), FileError);
  EXPECT_EQ(SizeOf("FULL.K1"), 0);
  files.SetFaultPlan(nullptr);

  files.Remove("fresh.K1");
  EXPECT_FALSE(fs::exists(PathOf("Fresh.k1")));
  try {
    files.Remove("fresh.k1");
    FAIL() << "removing a missing file succeeded";
  } catch (const FileError& e) {
    EXPECT_EQ(e.errorNumber(), ENOENT);
  }
}

}  // namespace
}  // namespace brightpost
