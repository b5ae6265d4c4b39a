#pragma once
// Test support: a second process of the suite that holds a file (or runs a program up
// to a point) while the test's own process meets it, as another user at another
// terminal would.

#include <sys/types.h>

#include <functional>

namespace brightpost::test_support {

class HoldingProcess {
 public:
  // The child's part: it opens what it holds, calls hold() (which tells the parent and
  // waits until Release; false when the parent has gone) and returns its exit status.
  // An exception ends the child with status 7.
  using Body = std::function<int(const std::function<bool()>& hold)>;

  // Forks the child and waits until it holds.
  explicit HoldingProcess(const Body& body);
  ~HoldingProcess();  // releases and reaps a child not yet released
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  // Lets the child go on and returns its exit status (-1 when it did not exit); again
  // after that, the same status.
  int Release();

 private:
  pid_t child_ = -1;
  int status_ = -1;
  int ready_ = -1;    // read end: the child holds
  int release_ = -1;  // write end: the child may go on
};

}  // namespace brightpost::test_support
