#pragma once
// Test support: a console that keeps every frame it was shown, around the headless one
// that plays the key script, for screens that come and go (a timed message, a counter)
// before the next key is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/console.h"
#include "common/console/headless_console.h"
#include "common/screen/screen_buffer.h"

namespace brightpost::test_support {

class FrameLog : public Console {
 public:
  explicit FrameLog(HeadlessConsole& inner) : inner_(inner) {}
  void Present(const ScreenBuffer& screen) override;
  std::optional<Key> PollKey() override { return inner_.PollKey(); }
  Key WaitKey() override { return inner_.WaitKey(); }
  void Pause(int ms) override { inner_.Pause(ms); }
  void Bell() override { inner_.Bell(); }
  bool IsMonochrome() const override { return inner_.IsMonochrome(); }

  // True when some frame showed `text` (UTF-8) from (row, col).
  bool Showed(int row, int col, std::string_view text) const;
  // Every frame, for failure messages.
  std::string Dump() const;
  HeadlessConsole& inner() { return inner_; }
  const std::vector<std::string>& lastFrame() const { return inner_.lastFrame(); }

  std::vector<std::vector<std::string>> frames;  // in the order they were shown
  ScreenBuffer last;                             // the screen of the last frame

 private:
  HeadlessConsole& inner_;
};

}  // namespace brightpost::test_support
