#include "common/ui/ui.h"

#include <algorithm>

namespace brightpost {
namespace {

constexpr std::int64_t kFrameMs = 33;  // at most ~30 frames a second while working
constexpr int kErrorToneMs = 275;      // 100 Hz for 5 ticks of 18.2 Hz
constexpr int kWaitSliceMs = 10;
constexpr int kMaxPollStride = 16;  // polls per clock reading at most, while they come fast

}  // namespace

Ui::Ui(Console& console, Clock& clock) : console_(console), clock_(clock) {}

void Ui::FastPrintAt(int row, int col, std::string_view text, int attribute) {
  screen_.Locate(row, col);
  screen_.FastPrint(text, attribute);
}

void Ui::Refresh() {
  console_.Present(screen_);
  presentedGeneration_ = screen_.generation();
  lastPresentMs_ = clock_.MonotonicMs();
}

void Ui::Update() {
  if (screen_.generation() == presentedGeneration_) return;
  if (clock_.MonotonicMs() - lastPresentMs_ < kFrameMs) return;
  Refresh();
}

// Update with fewer clock readings: a reading costs more than the rest of a poll, and a
// walk polls once per record. While readings come less than a millisecond apart, the polls
// per reading double up to kMaxPollStride; a reading a millisecond or more after the last
// goes back to one per poll. A present is at most kMaxPollStride - 1 polls late.
std::optional<Key> Ui::PollKey() {
  if (screen_.generation() != presentedGeneration_ && ++pollsUnread_ >= pollStride_) {
    pollsUnread_ = 0;
    const std::int64_t now = clock_.MonotonicMs();
    pollStride_ = now == lastPollMs_ ? std::min(2 * pollStride_, kMaxPollStride) : 1;
    lastPollMs_ = now;
    if (now - lastPresentMs_ >= kFrameMs) Refresh();
  }
  return console_.PollKey();
}

void Ui::DiscardPendingKeys(int count) {
  for (int i = 0; i < count; ++i) {
    if (!console_.PollKey()) break;
  }
}

Key Ui::WaitKey() {
  Refresh();
  return console_.WaitKey();
}

Key Ui::WaitKeyUpper() {
  Key key = WaitKey();
  if (key.ascii >= 'a' && key.ascii <= 'z') key.ascii = static_cast<std::uint8_t>(key.ascii - 32);
  return key;
}

void Ui::Beep() {
  Refresh();
  console_.Bell();
}

void Ui::ErrorTone() {
  Refresh();
  console_.Bell();
  console_.Pause(kErrorToneMs);
}

void Ui::TimedMessageWait(int seconds) {
  ErrorTone();
  // The seconds of the clock decide, as the suite always did; the monotonic clock only
  // bounds the wait for stored values the seconds loop cannot reach (0, negative, > 59).
  const std::int64_t began = clock_.MonotonicMs();
  const std::int64_t bound = static_cast<std::int64_t>(std::clamp(seconds, 0, 60)) * 1000 + 1000;
  auto expired = [&] { return clock_.MonotonicMs() - began > bound; };
  bool clockWrapped = false;
  int start = clock_.SecondsField();
  while (start == 0 && !expired()) {
    console_.Pause(kWaitSliceMs);
    start = clock_.SecondsField();
  }
  for (;;) {
    int now = clock_.SecondsField();
    if (clockWrapped) now += 60;
    if (now == 0) {
      now = 60;
      clockWrapped = true;
    }
    if (start + seconds <= now || expired()) return;
    console_.Pause(kWaitSliceMs);
  }
}

void Ui::SaveScreen(ScreenSaveBuffer& buffer) const {
  screen_.SaveRows(1, kScreenRows, buffer);
  buffer.cursorRow = screen_.cursorRow();
  buffer.cursorCol = screen_.cursorCol();
}

void Ui::RestoreScreen(const ScreenSaveBuffer& buffer) {
  screen_.RestoreRows(1, kScreenRows, buffer);
  screen_.Locate(buffer.cursorRow, buffer.cursorCol);
}

std::string NumberForScreen(long long value) {
  return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

}  // namespace brightpost
