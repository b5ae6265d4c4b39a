#pragma once
// Rewriting the records of a file in place, in ascending order, a block at a time: the
// caller changes records in the block's buffer and says which; each block's changed
// stretch (its first to its last changed record; the records between go back as they
// were read, under the caller's lock) is written back in one system call. A stop at
// any point leaves every record either as it was or fully rewritten by a completed
// write: changes not yet written back are simply not on disk. (On this file system
// every write also updates the file's times in its journal, so one write per record
// costs about ten times a copy of the file; one write per block does not.)

#include <cstdint>
#include <span>
#include <vector>

#include "common/files/record_block.h"

namespace brightpost {

class RecordFile;

class BlockRewriter {
 public:
  // Rewrites `file` (held locked by the caller, outliving the rewriter) in blocks of
  // `blockRecords` records (at least 1). The number of records is taken once, here.
  BlockRewriter(RecordFile& file, std::int64_t blockRecords);
  std::int64_t recordCount() const { return count_; }

  // Block by block: writes back the current block's changes, then reads the block that
  // follows it. Empty at the end (also when the file became shorter). Throws FileError.
  RecordBlock NextBlock();
  // Record by record, ascending: the bytes of record n (1..recordCount(), not before the
  // current block) to read and change; past the current block, its changes are written
  // back and the block from n on is read. Valid until the block changes. Throws FileError.
  std::span<std::uint8_t> Record(std::int64_t n);
  // Record n of the current block was changed and is to be written back.
  void Changed(std::int64_t n);
  // Writes back the changes of the current block now. Throws FileError; a failed write
  // is not tried again.
  void Flush();

 private:
  void Load(std::int64_t first);
  // The one place the rewriter writes to the file: `bytes` (whole records, changed by
  // the caller) at byte `offset`, in one call.
  void WriteBack(std::int64_t offset, std::span<const std::uint8_t> bytes);

  RecordFile& file_;
  std::int64_t count_;
  std::int64_t blockRecords_;
  std::vector<std::uint8_t> buffer_;
  RecordBlock block_;              // the current block (empty before the first)
  std::int64_t changedFirst_ = 0;  // record numbers; 0: nothing changed in the block
  std::int64_t changedLast_ = 0;
};

}  // namespace brightpost
