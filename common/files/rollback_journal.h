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
  // Returns once the batch is on the disk. Throws FileError: when the journal cannot be
  // written (full disk, read-only folder) the file is not touched and the journal is
  // removed; when the file's write fails, the old bytes are put back (or, failing that,
  // the journal is kept for the next start to roll back).
  void Overwrite(std::int64_t first, std::span<const std::uint8_t> before,
                 std::span<const std::uint8_t> after);
  // Removes the journal (when one was made) and flushes the folder. Throws FileError.
  void Close();

  // How many batches wrote a journal, and its bytes in all (for the benchmarks and tests).
  std::int64_t batches() const { return batches_; }
  std::int64_t journalBytes() const { return journalBytes_; }

 private:
  void Open();
  void Discard();  // removes a journal that is void or was never finished; errors swallowed

  const FileSystem& files_;
  RecordFile& list_;
  std::string path_;
  std::optional<RecordFile> journal_;
  bool keep_ = false;  // a batch could not be undone: the journal stays for the next start
  std::vector<std::uint8_t> buffer_;
  std::int64_t batches_ = 0;
  std::int64_t journalBytes_ = 0;
};

}  // namespace brightpost
