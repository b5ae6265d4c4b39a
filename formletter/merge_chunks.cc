#include "formletter/merge_chunks.h"

#include <utility>

namespace brightpost::formletter {

void WalkChunk::Clear() {
  positions.clear();
  out.clear();
  ends.clear();
  error = nullptr;
}

void WalkChunk::AddWritten(std::int64_t position) {
  Add(position, PositionOutcome::kWritten);
  ends.push_back(out.size());
}

void WalkChunk::AddFailure(std::int64_t position, std::exception_ptr failure) {
  Add(position, PositionOutcome::kFailed);
  error = std::move(failure);
}

}  // namespace brightpost::formletter
