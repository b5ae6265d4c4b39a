#pragma once
// Crash-safe rewrites of a record file in place. A single write is not atomic: a kill
// stops a large write at a page boundary, inside a record. So before a batch of records
// is overwritten, the old bytes of the runs it changes are appended to a journal beside
// the file (its name with "-journal" added) and flushed to the disk; then the batch is
// written. The journal keeps growing, batch after batch, until the file itself is
// flushed (at a pause, at the end, or when the journal has grown large); then it is made
// void or removed. A program that opens the file later finds a journal left by a stopped
// rewrite and rolls it back (RecoverJournal), so after a kill or a power loss at any
// instant every record is entirely old or entirely new.

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/files/file_system.h"
#include "common/parallel/helper_thread.h"

namespace brightpost {

// The journal's name beside a record file's resolved path.
std::string JournalPathFor(const std::string& listPath);

// Whether a journal (of this file or, by a name differing only in case, of another) is
// beside a record file.
bool HasJournal(const FileSystem& files, const RecordFile& list);

enum class JournalRecovery {
  kNone,        // no journal of this file was there
  kRolledBack,  // a complete journal was there: its batches were undone and it was removed
  kDiscarded,   // an incomplete journal (stopped while it was written, before the file
                // was touched) or a void one was there and was removed
};

// Looks for a journal beside `list` (an open file that the caller holds locked) and rolls
// it back: the old bytes are written back, the file is flushed, the journal removed and
// the folder flushed. Runs before anything reads the file. A journal that names another
// file (a name differing only in case) is left alone. Throws FileError, leaving the file
// and the journal as they are, when a complete journal cannot be rolled back: the file is
// read-only, or the journal was written for records of another length or a file of
// another length.
JournalRecovery RecoverJournal(const FileSystem& files, RecordFile& list);

// Opens a record file through `open` (called with an OpenMode; it may retry or ask the
// user) and rolls back a journal found beside it before returning it. A shared open
// steps up to a locked one for the roll-back, then opens shared again.
template <class OpenFunction>
RecordFile OpenRollingBack(const FileSystem& files, OpenMode mode, OpenFunction&& open) {
  RecordFile file = open(mode);
  if (mode == OpenMode::kLocked) {
    RecoverJournal(files, file);
  } else if (HasJournal(files, file)) {
    file.Close();
    {
      RecordFile locked = open(OpenMode::kLocked);
      RecoverJournal(files, locked);
    }
    file = open(mode);
  }
  return file;
}

// The journal of one rewriting run over one record file held locked. The journal is
// created by the first batch that changes anything, reused by the later ones and removed
// by Close (or the destructor).
class RollbackJournal {
 public:
  // The journal grows to about this many bytes before the file is flushed and the journal
  // begun again.
  static constexpr std::uint64_t kMaxJournalBytes = std::uint64_t{64} << 20;

  // Rolls back any journal already beside the file first (as RecoverJournal).
  // `threaded` false writes every batch on the caller's thread, whatever the processors;
  // true gives the batches to a writer thread once the rewrite is large (WritesBehind).
  RollbackJournal(const FileSystem& files, RecordFile& list,
                  std::uint64_t maxJournalBytes = kMaxJournalBytes, bool threaded = true);
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;
  ~RollbackJournal();  // as Close(), errors swallowed

  // Overwrites the records from `first` on with `after`; `before` holds the same records
  // as they are on the file now (same size, a whole number of records, inside the file).
  // Returns once both writes are done; until Settle or Close a stop rolls the batch back
  // (with every batch since the journal was last made void). Throws FileError: when the
  // journal cannot be written (full disk, read-only folder) the file is not touched by the
  // batch, the batches before it are flushed and kept and the journal is removed; when the
  // file's write fails, the batch's old bytes are put back and the batches before it
  // kept (or, failing that, the journal is kept for the next start to roll back).
  void Overwrite(std::int64_t first, std::span<const std::uint8_t> before,
                 std::span<const std::uint8_t> after);
  // The same in parts, for a rewriter that knows what it changes while the bytes are at
  // hand: Keep (or KeepChanges) the old bytes of every run before it changes them in its
  // batch (`offset` is the run's byte offset in the file), then Write the batch. Bytes
  // not kept must be written back as they are on the file. Write hands the batch to a
  // writer thread (WritesBehind; else writes it first) and returns: `after` must stay as it is
  // until the next Write, Wait, Settle or Close, and a failure of the batch is thrown by that next
  // call.
  void Keep(std::uint64_t offset, std::span<const std::uint8_t> old);
  void KeepChanges(std::uint64_t offset, std::span<const std::uint8_t> before,
                   std::span<const std::uint8_t> after);
  void Write(std::int64_t first, std::span<const std::uint8_t> after);
  // Whether the next Write hands its batch to the writer thread (and returns before it is
  // written) rather than writing it on the caller's thread; once true, it stays true.
  bool WritesBehind();
  // Waits until the last batch's writes are done (not flushed). Throws FileError.
  void Wait();
  // Waits for the last batch, flushes the file and makes the journal void, so that a stop
  // from here on keeps every batch; for a pause (waiting for the user). Throws FileError.
  void Settle();
  // Waits for the last batch, flushes the file, removes the journal (when one was made)
  // and flushes the folder. Throws FileError.
  void Close();

  // How many batches wrote a journal, and its bytes in all (for the benchmarks and tests;
  // read them after Wait, Settle or Close).
  std::int64_t batches() const { return batches_; }
  std::int64_t journalBytes() const { return journalBytes_; }

 private:
  // Bytes that a resize leaves as they are (they are written before they are read),
  // instead of setting them to zero.
  template <class T>
  struct Uninitialised : std::allocator<T> {
    template <class U>
    void construct(U* at) noexcept {
      ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  };
  using Entries = std::vector<std::uint8_t, Uninitialised<std::uint8_t>>;

  // Appends an entry: the run of `length` (at least 1) old bytes at `old`, at `offset`
  // of the file. The caller widens the range of the bytes kept.
  void Append(std::uint64_t offset, const std::uint8_t* old, std::size_t length);
  void Open();
  // What is in the way of a new journal at `path` (a link, another list's journal, a file
  // that is not a journal), as the text of a FileError.
  std::string InTheWay(const std::string& path) const;
  void Discard();      // removes a journal that is void or was never finished; errors swallowed
  void SyncPending();  // flushes the file: every batch written is on the disk
  void ForgetKept();
  // The writer thread's part of a batch: its entries (in `entries`) appended to the
  // journal and flushed, then `after` written over the file from record `first`.
  void Commit(std::int64_t first, std::span<const std::uint8_t> after, Entries& entries,
              std::uint64_t count);
  void WriteJournal(Entries& entries, std::uint64_t count);

  const FileSystem& files_;
  RecordFile& list_;
  std::string path_;
  std::uint64_t maxJournalBytes_;
  std::optional<RecordFile> journal_;
  bool keep_ = false;           // a batch could not be undone: the journal stays for the next start
  bool pending_ = false;        // batches were written since the file was last flushed
  Entries buffer_;              // the next batch's entries, in its first bufferUsed_
  std::size_t bufferUsed_ = 0;  // bytes (0: none yet; else the room for a head first)
  Entries writing_;             // the entries of the batch being written
  std::future<void> job_;       // the batch being written
  std::uint64_t entries_ = 0;
  std::uint64_t keptEnd_ = 0;            // of the entry kept last in the batch (0: none yet)
  std::uint64_t keptFrom_ = UINT64_MAX;  // byte range of the kept runs
  std::uint64_t keptTo_ = 0;
  // The journal as written: its nonce, where the next batch goes (0: a new journal, its
  // header first) and how many batches it holds.
  std::uint64_t nonce_ = 0;
  std::uint64_t journalEnd_ = 0;
  std::uint64_t segments_ = 0;
  std::int64_t batches_ = 0;
  std::int64_t journalBytes_ = 0;
  bool threaded_;        // more than one processor is usable, and the caller allows a thread
  bool behind_ = false;  // the batches go to the writer thread (WritesBehind)
  // Last, so that its thread (the batch being written) ends first when the journal goes.
  parallel::HelperThread writer_;
};

}  // namespace brightpost
