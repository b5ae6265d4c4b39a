#pragma once
// Rewriting the records of a file in place, in ascending order, a block at a time: the
// caller changes records in the block's buffer and says which. Blocks are gathered into
// batches of about 2 MB; each batch's changed stretch (its first to its last changed
// record; the records between go back as they were read, under the caller's lock) is
// written back in one system call through a rollback journal, so a kill or a power loss
// at any point leaves every record either as it was or fully rewritten. The journal holds
// only the old bytes of the runs that change, and the file is flushed only at a pause and
// at the end. In a large rewrite (once the journal writes behind: RollbackJournal::
// WritesBehind), while the caller reads and changes a batch, the journal's writer thread
// flushes the journal of the one before and writes it (a long-lived helper thread of
// common/parallel); before that, and on one usable processor, the caller writes each batch
// in turn, in batches twice as large. The caller reads each batch itself: a reader thread reading
// ahead bought no time that the writer does not, for a third more processor time. (On this file
// system every write also updates the file's times in its journal, so one write per record costs
// about ten times a copy of the file; one write per batch does not.)

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/files/record_block.h"
#include "common/files/rollback_journal.h"

namespace brightpost {

class FileSystem;
class RecordFile;

class BlockRewriter {
 public:
  static constexpr std::size_t kBatchBytes = std::size_t{3} << 20;

  // How the caller changes the records of a block from NextBlock: in the block's bytes,
  // then Changed (the rewriter keeps a copy of the block as read), or only through Change.
  enum class Edits { kInPlace, kThroughChange };
  // Where the journal writes a batch: on a writer thread where more than one processor
  // is usable (while the caller changes the next batch), or always on the caller's
  // thread (for a caller whose own work per batch is too little for the thread to buy
  // time: it would only cost CPU).
  enum class Writer { kThreadWhereUseful, kCallersThread };

  // Rewrites `file` of `files` (held locked by the caller, outliving the rewriter) in
  // blocks of `blockRecords` records (at least 1), written back in batches of at least
  // `batchBytes` (0: DefaultBatchBytes()). The number of records is taken once, here.
  // Rolls back a journal left beside the file first. Throws FileError.
  BlockRewriter(const FileSystem& files, RecordFile& file, std::int64_t blockRecords,
                std::size_t batchBytes = 0, Writer writer = Writer::kThreadWhereUseful);
  // kBatchBytes where a writer thread may start (room for two batches: the one changed,
  // the one written; one batch of both until the thread starts); without one (one usable
  // processor, or kCallersThread), where one batch is in memory, 5 MB: fewer flushes of
  // the journal in less memory.
  static std::size_t DefaultBatchBytes(Writer writer = Writer::kThreadWhereUseful);
  // The batch size for a rewriter that may keep `memory` bytes of batches: all of it on
  // one usable processor (one batch), half with a writer thread (two).
  static std::size_t BatchBytesWithin(std::size_t memory);
  std::int64_t recordCount() const { return count_; }

  // Block by block: reads the block that follows the current one (the batch's changes
  // are written back first when it is full). Empty at the end (also when the file became
  // shorter). Throws FileError.
  RecordBlock NextBlock(Edits edits = Edits::kInPlace);
  // Record by record, ascending: the bytes of record n (1..recordCount(), not before the
  // current block) to read and change; past the current block, the block from n on is
  // read. Valid until the block changes. Throws FileError.
  std::span<std::uint8_t> Record(std::int64_t n);
  // Record n of the current block was changed (its bytes are as they are to be written)
  // and is to be written back. Call it again after changing the record again. Record n is
  // the one Record last handed out, or one of a block from NextBlock(kInPlace).
  void Changed(std::int64_t n);
  // Puts `bytes` into record n of the current block from byte `at` of the record, to be
  // written back (nothing is done when they are there already).
  void Change(std::int64_t n, std::size_t at, std::span<const std::uint8_t> bytes);
  // Writes back the batch's changes now and waits until they are on the disk, so that a
  // stop from here on keeps them (before a pause, and at the end). Throws FileError; a
  // failed write is not tried again.
  void Flush();
  // Flush, then removes the journal; call before the file is closed. Throws FileError.
  void Close();
  // Batches written so far (after Flush or Close: every one).
  std::int64_t batchesWritten() const { return journal_.batches(); }

 private:
  void Load(std::int64_t first, Edits edits);
  // Makes the batch from record `first` on the current one, read now (the changes of the
  // batch before it handed to the writer first).
  void StartBatch(std::int64_t first);
  void Mark(std::int64_t n);
  // The one place the rewriter writes to the file: the batch's changed stretch, in one
  // call, through the journal (the writer thread writes it while the caller goes on).
  // Whether there was anything to write.
  bool WriteBack();

  // The start of batch `which` (0 or 1) of the two halves; batch 0 is also the whole room.
  std::uint8_t* Batch(int which) const;

  RecordFile& file_;
  std::int64_t count_;
  std::int64_t blockRecords_;
  std::int64_t batchRecords_ = 0;  // of the current batch: a whole number of blocks
  std::int64_t wholeRecords_ = 0;  // the room: one batch while the caller writes them
  std::int64_t halfRecords_ = 0;   // each of its two halves, once the journal writes behind
  // The room of the batches: the one being changed and the one the writer thread may
  // still be writing. Declared before the journal, which waits for its thread when it goes.
  std::unique_ptr<std::uint8_t[]> memory_;
  std::unique_ptr<std::uint8_t[]> original_;  // the current block as read (kInPlace)
  bool haveOriginal_ = false;
  // Else the record last handed out by Record, as it was then.
  std::vector<std::uint8_t> recordCopy_;
  std::int64_t copied_ = 0;
  RollbackJournal journal_;
  int current_ = 0;                // the batch being changed
  int writing_ = 1;                // the batch last given to the writer
  std::int64_t batchFirst_ = 1;    // number of the batch's first record
  std::int64_t batchRead_ = 0;     // records read into the batch
  RecordBlock block_;              // the current block (empty before the first)
  std::int64_t changedFirst_ = 0;  // record numbers; 0: nothing changed in the batch
  std::int64_t changedLast_ = 0;
  bool threads_;         // the journal may write behind, on a writer thread
  bool halves_ = false;  // it does: the room is two batches
};

}  // namespace brightpost
