#pragma once
// Rewriting the records of a file in place, in ascending order, a block at a time.

#include <cstdint>
#include <span>
#include <vector>

#include "common/files/file_system.h"
#include "common/files/rollback_journal.h"

namespace brightpost::exchange {

// Reads the records of a file a block at a time and writes each block back with one
// system call of whole records, through a rollback journal: a kill or a power loss at any
// point leaves every record either as it was or fully rewritten. (On this file system
// every write also updates the file's times in its journal, so one write per record costs
// about ten times a copy of the file; one write per block does not. Blocks are large, so
// that the two flushes of each cost little.)
class RecordRewriter {
 public:
  RecordRewriter(const FileSystem& files, RecordFile& file,
                 std::size_t blockBytes = std::size_t{32} << 20);
  std::int64_t recordCount() const { return count_; }
  // The bytes of record n (1..recordCount(), not below the last one asked for) to change
  // in place; valid until the next call. Throws FileError.
  std::span<std::uint8_t> Record(std::int64_t n);
  // Writes the records asked for since the last flush and waits until they are on the
  // disk, so that a stop from here on keeps them (before a pause). Throws FileError.
  void Flush();
  // Flushes and removes the journal; call before the file is closed. Throws FileError.
  void Close();

 private:
  void WriteBack();  // the changed records of the block, through the journal
  void NoteLast();   // keeps the changes of the record asked for last in the journal

  RecordFile& file_;
  RollbackJournal journal_;
  std::int64_t count_;
  std::int64_t blockRecords_;
  std::int64_t readRecords_;
  std::vector<std::uint8_t> block_;
  std::vector<std::uint8_t> asked_;  // the record asked for last, as it was then
  std::int64_t last_ = 0;            // its number
  std::int64_t first_ = 1;           // number of the block's first record
  std::int64_t loaded_ = 0;          // records in the block
  std::int64_t dirty_ = 0;           // records from first_ that are to be written back
};

}  // namespace brightpost::exchange
