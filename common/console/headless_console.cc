/*
 * Plays a queue of scripted keys, Ctrl-C marks and actions against a clock that moves by program
 * calls, not by real time. Type, Press, PressCtrlC and Then append to the queue; PollKey and
 * WaitKey take from its front, first running the actions that stand there. Present keeps the rows
 * that WaitKey reports when the script runs out.
 */
#include "common/console/headless_console.h"

#include <utility>

namespace brightpost {

FakeClock::FakeClock(int startSeconds, int stepMs) : startSeconds_(startSeconds), stepMs_(stepMs) {}

// The step is added before the reading: from start second 58, a total of 2500 ms gives (58 + 2) %
// 60 = 0.
int FakeClock::SecondsField() {
  nowMs_ += stepMs_;
  return static_cast<int>((startSeconds_ + nowMs_ / 1000) % 60);
}

std::int64_t FakeClock::MonotonicMs() {
  nowMs_ += stepMs_;
  return nowMs_;
}

HeadlessConsole::HeadlessConsole(FakeClock& clock) : clock_(clock) {}

HeadlessConsole& HeadlessConsole::Type(std::string_view text) {
  for (char c : text) script_.push_back({Key::Char(static_cast<std::uint8_t>(c)), false, {}});
  return *this;
}

HeadlessConsole& HeadlessConsole::Press(Key key, int times) {
  for (int i = 0; i < times; ++i) script_.push_back({key, false, {}});
  return *this;
}

HeadlessConsole& HeadlessConsole::HoldKeysForPolls(int polls) {
  holdPolls_ = polls;
  return *this;
}

HeadlessConsole& HeadlessConsole::PressCtrlC() {
  script_.push_back({Key::Char(3), true, {}});
  return *this;
}

HeadlessConsole& HeadlessConsole::Then(std::function<void()> action) {
  script_.push_back({Key{}, false, std::move(action)});
  return *this;
}

void HeadlessConsole::RunActions() {
  while (!script_.empty() && script_.front().action) {
    // Taken off the queue before it runs, so an action may itself add to the script.
    auto action = std::move(script_.front().action);
    script_.pop_front();
    action();
  }
}

void HeadlessConsole::Present(const ScreenBuffer& screen) {
  ++presents_;
  lastFrame_.clear();
  for (int row = 1; row <= kScreenRows; ++row) lastFrame_.push_back(screen.RowText(row));
}

std::optional<Key> HeadlessConsole::PollKey() {
  // A held poll returns before RunActions, so scripted actions are held back too.
  if (holdPolls_ > 0) {
    --holdPolls_;
    return std::nullopt;
  }
  RunActions();
  if (script_.empty()) return std::nullopt;
  Scripted next = script_.front();
  script_.pop_front();
  if (next.ctrlC) throw InterruptSignal{};
  return next.key;
}

Key HeadlessConsole::WaitKey() {
  ++keyWaits_;
  // A wait ends the hold, even with polls left.
  holdPolls_ = 0;
  RunActions();
  if (script_.empty()) {
    std::string message = "the key script is exhausted; the screen was:\n";
    for (const std::string& row : lastFrame_) message += "|" + row + "|\n";
    throw ScriptExhausted(message);
  }
  Scripted next = script_.front();
  script_.pop_front();
  clock_.Advance(10);
  if (next.ctrlC) throw InterruptSignal{};
  return next.key;
}

// A zero or negative pause still moves time by 1 ms, so a loop that pauses until a deadline ends.
void HeadlessConsole::Pause(int ms) { clock_.Advance(ms > 0 ? ms : 1); }

}  // namespace brightpost
