#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/terminal/terminal.h"

namespace brightpost {
namespace {

TEST(NcursesConsole, WithoutATerminalItRefusesToStart) {
  // The test runs with its standard input from /dev/null: not a terminal.
  int saved = dup(STDIN_FILENO);
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  close(null);
  EXPECT_THROW(NcursesConsole::Open(), TerminalUnavailable);
  dup2(saved, STDIN_FILENO);
  close(saved);
}

}  // namespace
}  // namespace brightpost
