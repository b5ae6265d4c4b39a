/*
 * Checks that scripted keys come out in order through both polling and waiting, that a hold delays
 * them, that Ctrl-C arrives as an exception, and that pauses move the clock.
 */
#include "common/console/headless_console.h"

#include <gtest/gtest.h>

namespace brightpost {
namespace {

TEST(HeadlessConsole, ScriptedKeysInOrderThenExhaustion) {
  FakeClock clock;
  HeadlessConsole console(clock);
  console.Type("ab").Press(kF10);
  EXPECT_EQ(console.WaitKey(), Key::Char('a'));
  EXPECT_EQ(console.PollKey(), Key::Char('b'));
  EXPECT_EQ(console.WaitKey(), kF10);
  EXPECT_FALSE(console.PollKey().has_value());
  EXPECT_THROW(console.WaitKey(), ScriptExhausted);
}

TEST(HeadlessConsole, HeldKeysArriveAtTheNthPoll) {
  FakeClock clock;
  HeadlessConsole console(clock);
  // The hold counts empty polls: three return nothing and the fourth gives Esc.
  console.Press(kEsc).HoldKeysForPolls(3);
  EXPECT_FALSE(console.PollKey());
  EXPECT_FALSE(console.PollKey());
  EXPECT_FALSE(console.PollKey());
  EXPECT_EQ(console.PollKey(), kEsc);
}

TEST(HeadlessConsole, CtrlCIsAnInterrupt) {
  FakeClock clock;
  HeadlessConsole console(clock);
  console.PressCtrlC();
  EXPECT_THROW(console.WaitKey(), InterruptSignal);
}

TEST(FakeClock, SecondsFieldWrapsAndPauseAdvances) {
  // Step 0 keeps readings from moving time, so the pause alone carries 58 past the minute.
  FakeClock clock(58, 0);
  HeadlessConsole console(clock);
  EXPECT_EQ(clock.SecondsField(), 58);
  console.Pause(2500);
  EXPECT_EQ(clock.SecondsField(), 0);
}

}  // namespace
}  // namespace brightpost
