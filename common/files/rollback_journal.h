#pragma once
// Crash-safe rewrites of a record file in place. A single write is not atomic: a kill
// stops a large write at a page boundary, inside a record. So before a batch of records
// is overwritten, the bytes it changes are written to a journal beside the file (its
// name with "-journal" added) and flushed to the disk; then the batch is written and
// flushed, and the journal is made void. A program that opens the file later finds a
// journal left by a stopped rewrite and rolls it back (RecoverJournal), so after a kill
// or a power loss at any instant every record is entirely old or entirely new.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/files/file_system.h"

namespace brightpost {

// The journal's name beside a record file's resolved path.
std::string JournalPathFor(const std::string& listPath);

// Whether a journal (of this file or, by a name differing only in case, of another) is
// beside a record file.
bool HasJournal(const FileSystem& files, const RecordFile& list);

enum class JournalRecovery {
  kNone,        // no journal of this file was there
  kRolledBack,  // a complete journal was there: its batch was undone and it was removed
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
  // Rolls back any journal already beside the file first (as RecoverJournal).
  RollbackJournal(const FileSystem& files, RecordFile& list);
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;
  ~RollbackJournal();  // as Close(), errors swallowed

  // Overwrites the records from `first` on with `after`; `before` holds the same records
  // as they are on the file now (same size, a whole number of records, inside the file).
  // The batch goes to the disk in the background; the next batch, Settle or Close waits
  // for it, and until then a stop rolls it back. Throws FileError: when the journal cannot be
  // written (full disk, read-only folder) the file is not touched and the journal is
  // removed; when the file's write fails, the old bytes are put back (or, failing that,
  // the journal is kept for the next start to roll back).
  void Overwrite(std::int64_t first, std::span<const std::uint8_t> before,
                 std::span<const std::uint8_t> after);
  // The same in parts, for a rewriter that knows what it changes while the bytes are at
  // hand: Keep (or KeepChanges) the old bytes of every run before it changes them in its
  // batch (`offset` is the run's byte offset in the file), then Write the batch. Bytes
  // not kept must be written back as they are on the file.
  void Keep(std::uint64_t offset, std::span<const std::uint8_t> old);
  void KeepChanges(std::uint64_t offset, std::span<const std::uint8_t> before,
                   std::span<const std::uint8_t> after);
  void Write(std::int64_t first, std::span<const std::uint8_t> after);
  // Waits until the last batch is on the disk and makes the journal void, so that a stop
  // from here on keeps every batch; for a pause (waiting for the user). Throws FileError.
  void Settle();
  // Waits until the last batch is on the disk, removes the journal (when one was made)
  // and flushes the folder. Throws FileError.
  void Close();

  // How many batches wrote a journal, and its bytes in all (for the benchmarks and tests).
  std::int64_t batches() const { return batches_; }
  std::int64_t journalBytes() const { return journalBytes_; }

 private:
  void Open();
  void Discard();      // removes a journal that is void or was never finished; errors swallowed
  void SyncPending();  // waits for the last batch's write to reach the disk
  void ForgetKept();

  const FileSystem& files_;
  RecordFile& list_;
  std::string path_;
  std::optional<RecordFile> journal_;
  bool keep_ = false;     // a batch could not be undone: the journal stays for the next start
  bool pending_ = false;  // the last batch's write may not be on the disk yet
  std::vector<std::uint8_t> buffer_;  // the next journal: header room, then the entries
  std::uint64_t entries_ = 0;
  std::uint64_t keptFrom_ = UINT64_MAX;  // byte range of the kept runs
  std::uint64_t keptTo_ = 0;
  std::int64_t batches_ = 0;
  std::int64_t journalBytes_ = 0;
};

}  // namespace brightpost
