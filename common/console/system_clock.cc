#include "common/console/system_clock.h"

#include <time.h>

namespace brightpost {

int SystemClock::SecondsField() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // A leap second (60) would never satisfy a wait that counts 0-59.
  return local.tm_sec > 59 ? 59 : local.tm_sec;
}

std::int64_t SystemClock::MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace brightpost
