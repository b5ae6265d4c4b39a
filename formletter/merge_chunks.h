#pragma once
// The walk's positions a chunk at a time: worker threads (common/parallel's ordered
// chunk pipeline) read, select and format the records of whole chunks, and the walk's
// thread takes the chunks back in order and goes through their positions one by one
// (Esc, the restart line, the record limit), keeping the records up to where the walk
// ends; the worker that made a chunk then writes what was kept of it (the pipeline's
// commit, in chunk order). What reaches the file is decided on the walk's thread as if
// each position were done there and then.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace brightpost::formletter {

// What became of one position of the walk.
enum class PositionOutcome : std::uint8_t {
  kWritten,  // its record is selected and formatted
  kPassed,   // no record, or one the walk leaves out; the walk goes on
  kStop,     // the walk ends here after showing the position (bulk order's first deleted)
  kFailed,   // reading or formatting failed here: the chunk's error; nothing follows it
};

// The positions of a chunk are the walk's from its index `first` on, one after the other:
// only what became of each is kept (a byte each: the walk's thread reads them, and the
// fewer cache lines cross from the processor that made them, the less the crossing costs).
struct WalkChunk {
  // Empty, from walk index `first` on, its records to go into `bytes` and their ends into
  // `ends` (the filler's own, emptied).
  void Clear(std::int64_t firstIndex, std::string& bytes, std::vector<std::size_t>& recordEnds);
  // The formatted record of the next position ends the bytes made so far.
  void AddWritten() {
    Add(PositionOutcome::kWritten);
    ends->push_back(out->size());
  }
  void Add(PositionOutcome outcome) { outcomes.push_back(outcome); }
  void AddFailure(std::exception_ptr failure);
  // The bytes of the first `written` written positions.
  std::size_t BytesOf(std::size_t written) const { return written == 0 ? 0 : (*ends)[written - 1]; }

  std::int64_t first = 0;                 // the walk index of the first position
  std::vector<PositionOutcome> outcomes;  // of the positions from `first` on, in order
  // The records of the written positions, in order, and where each of them ends, in
  // buffers of the filler's: they stay in the cache of the processor that fills the chunk
  // and writes it.
  std::string* out = nullptr;
  std::vector<std::size_t>* ends = nullptr;
  // The chunk's own buffers, for `out` and `ends` where the walk's thread writes the
  // records (the filler goes on to other chunks meanwhile).
  std::string ownBytes;
  std::vector<std::size_t> ownEnds;
  std::exception_ptr error;  // of the failed position
  // Set on the walk's thread as it goes through the positions: the bytes of `out` that go
  // to the file, and the last position the restart line showed (-1: none).
  std::size_t keep = 0;
  std::int64_t shown = -1;
};

}  // namespace brightpost::formletter
