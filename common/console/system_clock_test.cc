/*
 * Checks that the seconds field stays within 0 to 59 and that the monotonic count advances over a
 * real sleep, with generous room for a busy machine.
 */
#include "common/console/system_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

namespace brightpost {
namespace {

TEST(SystemClock, SecondsAndMonotonicTime) {
  SystemClock clock;
  int seconds = clock.SecondsField();
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 59);
  std::int64_t before = clock.MonotonicMs();
  usleep(20000);
  std::int64_t after = clock.MonotonicMs();
  EXPECT_GE(after - before, 19);
  EXPECT_LT(after - before, 2000);
}

}  // namespace
}  // namespace brightpost
