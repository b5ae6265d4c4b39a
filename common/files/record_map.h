#pragma once
// Scattered records of a record file copied out of a read-only memory mapping of it: for a
// walk that wants many records all over a large file, in record-number order a batch at a
// time, a copy from the page cache without a system call per record. The pages a copy has
// passed are given back as it goes, so that the file's pages the process holds stay within
// about a MiB, however large the file.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/files/record_file.h"

namespace brightpost {

class RecordMap {
 public:
  // Maps the records `file` has now. Not mapped() when the file has no descriptor of its
  // own (the tests' fault-injecting file) or the mapping fails: the caller reads instead.
  explicit RecordMap(const RecordFile& file);
  RecordMap(const RecordMap&) = delete;
  RecordMap& operator=(const RecordMap&) = delete;
  ~RecordMap();

  bool mapped() const { return base_ != nullptr; }
  std::int64_t count() const { return count_; }

  // Copies the records `entries` name into `out`: an entry is a record number (1..count())
  // shifted up by `slotBits`, above the slot of `out` (in records) it goes to; the entries
  // ascend. Returns false when the file turned out shorter than the mapping (another
  // process cut it; the access to a page past its end is caught): what `out` then holds is
  // unknown, and the caller reads the records instead. Any number of threads at once.
  bool Copy(std::span<const std::uint64_t> entries, int slotBits,
            std::span<std::uint8_t> out) const;

 private:
  int descriptor_ = -1;
  std::size_t length_ = 0;  // of a record
  std::int64_t count_ = 0;
  std::size_t mappedBytes_ = 0;
  std::uint8_t* base_ = nullptr;
};

}  // namespace brightpost
