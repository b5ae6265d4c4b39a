#pragma once
// The machine's clock: the seconds field of the local time and a monotonic millisecond
// count.

#include <cstdint>

#include "common/console/console.h"

namespace brightpost {

class SystemClock : public Clock {
 public:
  int SecondsField() override;
  std::int64_t MonotonicMs() override;
};

}  // namespace brightpost
