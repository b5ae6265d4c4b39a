#pragma once
// Reading a record file in large blocks of whole records, forwards or backwards. One
// read system call a block: the walks over a million-record list run at disk speed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/files/record_block.h"

namespace brightpost {

class RecordFile;

enum class ReadDirection {
  kForward,   // blocks in ascending order, from the first record asked for to the end
  kBackward,  // blocks in descending order, from the record asked for down to record 1
};

class BlockReader {
 public:
  // Reads `file` (which must outlive the reader) in blocks of `blockRecords` records
  // (at least 1). `from` is the first record read: 1 by default forwards, the last record
  // by default backwards (0 means the default). The number of records is taken once, here.
  BlockReader(const RecordFile& file, std::int64_t blockRecords,
              ReadDirection direction = ReadDirection::kForward, std::int64_t from = 0);

  // The next block, its records in file order; empty at the end (also when the file
  // became shorter meanwhile). Valid until the next call. Throws FileError.
  RecordBlock Next();
  std::int64_t recordCount() const { return count_; }

 private:
  const RecordFile& file_;
  ReadDirection direction_;
  std::int64_t count_;
  std::int64_t blockRecords_;
  std::int64_t next_;  // forwards: the next block's first record; backwards: its last
  std::vector<std::uint8_t> buffer_;
};

}  // namespace brightpost
