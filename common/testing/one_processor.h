#pragma once
// Runs a test on one processor: while the object lives, the calling thread may run only on
// the first processor of its affinity mask (as `taskset -c N` would set it), so the
// suite's jobs start no thread; the mask from before is given back when it goes.

#include <sched.h>

namespace brightpost::test_support {

class OneProcessor {
 public:
  OneProcessor() {
    CPU_ZERO(&saved_);
    ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved_)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ok_ = ok_ && ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  ~OneProcessor() {
    if (ok_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  // Whether the thread was held to one processor.
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
};

}  // namespace brightpost::test_support
