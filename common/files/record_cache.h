#pragma once
// Random access to the records of a RecordFile through one block of records, for walks
// that go mostly one way: a record outside the block reads the block of records that
// lies ahead of it in the walk's direction, so a walk in record order (either way) costs
// one read per block; a block of one record reads record by record. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/files/record_file.h"

namespace brightpost {

class RecordCache {
 public:
  enum class Direction : std::uint8_t {
    kForward,   // a block begins at the record asked for
    kBackward,  // a block ends at the record asked for
  };

  // Blocks of up to `blockRecords` records (below 1: 1). The record count is the file's
  // now (records appended later are not seen).
  RecordCache(const RecordFile& file, std::int64_t blockRecords,
              Direction direction = Direction::kForward);

  // How many records of `file` make about `bytes` (at least 1, at most `most` when given).
  static std::int64_t RecordsIn(const RecordFile& file, std::size_t bytes, std::int64_t most = 0);

  std::int64_t count() const { return count_; }

  // The bytes of record n, or an empty span when n is no record of the file (below 1,
  // beyond the count, or the file ended early). Valid until the next call. Throws
  // FileError when the read fails; nothing is kept of a failed read.
  std::span<const std::uint8_t> Get(std::int64_t n) { return Get(n, direction_); }
  std::span<const std::uint8_t> Get(std::int64_t n, Direction direction);

 private:
  const RecordFile& file_;
  std::int64_t count_;
  std::int64_t blockRecords_;
  Direction direction_;
  std::vector<std::uint8_t> block_;
  std::int64_t first_ = 0;  // the record at the start of the block
  std::int64_t have_ = 0;   // records in the block
};

}  // namespace brightpost
