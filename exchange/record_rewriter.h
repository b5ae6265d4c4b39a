#pragma once
// Rewriting the records of a file in place, in ascending order, a block at a time.

#include <cstdint>
#include <span>
#include <vector>

#include "common/files/record_file.h"

namespace brightpost::exchange {

// Reads the records of a file a block at a time and writes each block back with one
// system call of whole records. A stop at any point leaves every record either as it
// was or fully rewritten: changes not yet flushed are simply not on disk. (On this file
// system every write also updates the file's times in its journal, so one write per
// record costs about ten times a copy of the file; one write per block does not.)
class RecordRewriter {
 public:
  explicit RecordRewriter(RecordFile& file, std::int64_t blockRecords = 256);
  std::int64_t recordCount() const { return count_; }
  // The bytes of record n (1..recordCount(), not below the last one asked for) to change
  // in place; valid until the next call. Throws FileError.
  std::span<std::uint8_t> Record(std::int64_t n);
  // Writes the records asked for since the last flush. Throws FileError.
  void Flush();

 private:
  RecordFile& file_;
  std::int64_t count_;
  std::int64_t blockRecords_;
  std::vector<std::uint8_t> block_;
  std::int64_t first_ = 1;   // number of the block's first record
  std::int64_t loaded_ = 0;  // records in the block
  std::int64_t dirty_ = 0;   // records from first_ that are to be written back
};

}  // namespace brightpost::exchange
