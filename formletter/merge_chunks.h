#pragma once
// The walk's positions a chunk at a time: worker threads (common/parallel's ordered
// chunk pipeline) read, select and format the records of whole chunks, and the walk's
// thread takes the chunks back in order and goes through their positions one by one
// (Esc, the restart line, the record limit) before it writes what they made. What reaches
// the file, and when, is decided on the walk's thread as if each position were done there
// and then.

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

struct WalkChunk {
  struct Position {
    std::int64_t position = 0;
    PositionOutcome outcome = PositionOutcome::kPassed;
  };

  void Clear();
  // The formatted record of a position ends the bytes made so far.
  void AddWritten(std::int64_t position);
  void Add(std::int64_t position, PositionOutcome outcome) {
    positions.push_back(Position{position, outcome});
  }
  void AddFailure(std::int64_t position, std::exception_ptr failure);
  // The bytes of the first `written` written positions.
  std::size_t BytesOf(std::size_t written) const { return written == 0 ? 0 : ends[written - 1]; }

  std::vector<Position> positions;
  std::string out;                // the records of the written positions, in order
  std::vector<std::size_t> ends;  // where each of them ends in `out`
  std::exception_ptr error;       // of the failed position
};

}  // namespace brightpost::formletter
