#pragma once
// The console for tests: keys from a script, a fake clock that time only moves on
// when something waits, and a record of bells and presents. Never blocks: a wait
// on an exhausted script throws ScriptExhausted.

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/console.h"

namespace brightpost {

class ScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Manual time. Each reading of the clock moves it on by a small step, so that busy
// loops on the clock end; Advance moves it on explicitly.
class FakeClock : public Clock {
 public:
  // startSeconds: the seconds field at time 0 (e.g. 58 to test the wrap).
  explicit FakeClock(int startSeconds = 0, int stepMs = 1);
  int SecondsField() override;
  std::int64_t MonotonicMs() override;
  void Advance(std::int64_t ms) { nowMs_ += ms; }
  std::int64_t nowMs() const { return nowMs_; }

 private:
  int startSeconds_;
  int stepMs_;
  std::int64_t nowMs_ = 0;
};

class HeadlessConsole : public Console {
 public:
  explicit HeadlessConsole(FakeClock& clock);

  // Script: keys as a user types them.
  HeadlessConsole& Type(std::string_view text);  // each byte one character key
  HeadlessConsole& Press(Key key, int times = 1);
  // Make PollKey report the next scripted key only from its n-th call on (counting
  // from now), e.g. to press Esc at record 1000 of a walk.
  HeadlessConsole& HoldKeysForPolls(int polls);
  // Script a Ctrl-C: the read that reaches it throws InterruptSignal.
  HeadlessConsole& PressCtrlC();
  // Runs an action when the script reaches this point (e.g. another program releasing a
  // file between two keys); then the script goes on with the next key.
  HeadlessConsole& Then(std::function<void()> action);
  bool ScriptEmpty() const { return script_.empty(); }
  std::size_t KeysLeft() const { return script_.size(); }

  void Present(const ScreenBuffer& screen) override;
  std::optional<Key> PollKey() override;
  Key WaitKey() override;       // throws ScriptExhausted with the screen rows in the message
  void Pause(int ms) override;  // advances the fake clock
  void Bell() override { ++bells_; }
  bool IsMonochrome() const override { return monochrome_; }
  void SetMonochrome(bool monochrome) { monochrome_ = monochrome; }

  int bells() const { return bells_; }
  int presents() const { return presents_; }
  int keyWaits() const { return keyWaits_; }
  // The screen as it was last presented (what a user saw), as 25 UTF-8 rows.
  const std::vector<std::string>& lastFrame() const { return lastFrame_; }

 private:
  FakeClock& clock_;
  struct Scripted {
    Key key;
    bool ctrlC = false;
    std::function<void()> action;
  };
  void RunActions();
  std::deque<Scripted> script_;
  int holdPolls_ = 0;
  int bells_ = 0;
  int presents_ = 0;
  int keyWaits_ = 0;
  bool monochrome_ = false;
  std::vector<std::string> lastFrame_;
};

}  // namespace brightpost
