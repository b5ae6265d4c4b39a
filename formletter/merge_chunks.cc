/*
 * Resets a chunk for refilling and records the failure that ends it.
 */
#include "formletter/merge_chunks.h"

#include <utility>

namespace brightpost::formletter {

void WalkChunk::Clear(std::int64_t firstIndex, std::string& bytes,
                      std::vector<std::size_t>& recordEnds) {
  // Only the addresses of both buffers are kept, so they must outlive the chunk's use of them.
  first = firstIndex;
  outcomes.clear();
  bytes.clear();
  out = &bytes;
  recordEnds.clear();
  ends = &recordEnds;
  error = nullptr;
  keep = 0;
  shown = -1;
}

void WalkChunk::AddFailure(std::exception_ptr failure) {
  Add(PositionOutcome::kFailed);
  error = std::move(failure);
}

}  // namespace brightpost::formletter
