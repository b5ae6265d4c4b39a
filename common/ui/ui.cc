#include "common/ui/ui.h"

#include <algorithm>
#include <utility>

namespace brightpost {
namespace {

constexpr std::int64_t kFrameMs = 33;  // at most ~30 frames a second while working
constexpr int kErrorToneMs = 275;      // 100 Hz for 5 ticks of 18.2 Hz
constexpr int kWaitSliceMs = 10;
constexpr int kMaxPollStride = 16;  // polls per clock reading at most, while they come fast

}  // namespace

void HandOver(std::string target) { throw HandOverSignal{std::move(target)}; }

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

FieldVariant DigitsVariant(bool hasF10, std::string escTarget) {
  return FieldVariant{true, hasF10, EscAction::kHandOver, std::move(escTarget), {}};
}

FieldVariant TextVariant(bool hasF10, std::string escTarget) {
  return FieldVariant{false, hasF10, EscAction::kHandOver, std::move(escTarget), {}};
}

FieldEditor::FieldEditor(Ui& ui, FieldVariant variant, int entryRow, int entryColumn,
                         int entryLength)
    : ui_(ui),
      variant_(std::move(variant)),
      row_(entryRow),
      column_(entryColumn),
      length_(std::max(entryLength, 0)) {}

std::uint8_t FieldEditor::CellAt(int index) const {
  return ui_.screen().At(row_, column_ + index - 1).ch;
}

void FieldEditor::PutCell(int index, std::uint8_t ch) {
  const char c = static_cast<char>(ch);
  ui_.screen().PrintAt(row_, column_ + index - 1, std::string_view(&c, 1));
}

void FieldEditor::PlaceCursor() { ui_.screen().Locate(row_, column_ + position_ - 1); }

void FieldEditor::Start(std::string_view entryText) {
  ScreenBuffer& screen = ui_.screen();
  position_ = 1;
  screen.SetCursorShape(CursorShape::kUnderline);
  screen.ShowCursor(true);
  for (int i = 1; i <= length_; ++i) PutCell(i, kFiller);
  const bool show = !entryText.empty() && (variant_.digitsOnly || entryText != " ");
  if (show) {
    const auto n = std::min<std::size_t>(entryText.size(), static_cast<std::size_t>(length_));
    for (std::size_t i = 0; i < n; ++i) PutCell(static_cast<int>(i) + 1, entryText[i]);
  }
  PlaceCursor();
}

std::string FieldEditor::CurrentText() const {
  int last = 0;
  for (int i = length_; i >= 1; --i) {
    const std::uint8_t ch = CellAt(i);
    if (ch != kFiller && ch != ' ') {
      last = i;
      break;
    }
  }
  std::string text;
  for (int i = 1; i <= last; ++i) {
    const std::uint8_t ch = CellAt(i);
    text += ch == kFiller ? ' ' : static_cast<char>(ch);
  }
  return text;
}

FieldEntryResult FieldEditor::Edit() {
  FieldEntryResult result;
  auto finish = [&] {
    result.entryText = CurrentText();
    return result;
  };
  auto shiftLeftFromCursor = [&] {
    for (int i = position_; i < length_; ++i) PutCell(i, CellAt(i + 1));
    if (length_ > 0) PutCell(length_, kFiller);
  };
  for (;;) {
    PlaceCursor();
    ui_.screen().ShowCursor(true);
    const Key key = ui_.WaitKey();
    if (key == kF1) {
      Start("");
      continue;
    }
    if (key == kEsc) {
      switch (variant_.esc) {
        case EscAction::kHandOver:
          HandOver(variant_.escTarget);
        case EscAction::kReturn:
          result.escPressed = true;
          return finish();
        case EscAction::kBeep:
          ui_.Beep();
          continue;
      }
    }
    if (std::find(variant_.extraKeys.begin(), variant_.extraKeys.end(), key) !=
        variant_.extraKeys.end()) {
      result.extraKey = key;
      return finish();
    }
    if (key == kF10 && variant_.hasF10) {
      result.f10Pressed = true;
      return finish();
    }
    if (key == kEnter || key == kDown) return finish();
    if (key == kUp) {
      result.upPressed = true;
      return finish();
    }
    if (key == kLeft) {
      if (position_ > 1) {
        --position_;
      } else {
        ui_.Beep();
      }
      continue;
    }
    if (key == kBackspace) {
      if (position_ > 1) {
        --position_;
        shiftLeftFromCursor();
      } else {
        ui_.Beep();
      }
      continue;
    }
    if (position_ == length_ + 1) {
      ui_.Beep();
      continue;
    }
    if (key == kRight) {
      ++position_;
      continue;
    }
    const bool accepted =
        !key.IsExtended() && (variant_.digitsOnly ? (key.ascii >= '0' && key.ascii <= '9')
                                                  : (key.ascii >= 32 && key.ascii <= 125));
    if (accepted) {
      PutCell(position_, key.ascii);
      ++position_;
      continue;
    }
    if (key == kDel) {
      shiftLeftFromCursor();
      continue;
    }
    if (key == kIns) {
      for (int i = length_; i > position_; --i) PutCell(i, CellAt(i - 1));
      PutCell(position_, ' ');
      continue;
    }
    ui_.Beep();
  }
}

FieldEntryResult FieldEntry(Ui& ui, const FieldVariant& variant, int entryRow, int entryColumn,
                            int entryLength, std::string_view entryText) {
  FieldEditor editor(ui, variant, entryRow, entryColumn, entryLength);
  editor.Start(entryText);
  return editor.Edit();
}

bool AskYesNoKey(Ui& ui) {
  const Key key = ui.WaitKey();
  return key.ascii == 'y' || key.ascii == 'Y';
}

bool AskYesNoField(Ui& ui, const FieldVariant& variant, int row, int col,
                   std::string_view defaultAnswer) {
  const FieldEntryResult result = FieldEntry(ui, variant, row, col, 1, defaultAnswer);
  return result.entryText == "Y" || result.entryText == "y";
}

char MenuChoice(Ui& ui, std::string_view options) {
  for (;;) {
    const Key key = ui.WaitKeyUpper();
    if (!key.IsExtended() && options.find(static_cast<char>(key.ascii)) != std::string_view::npos) {
      return static_cast<char>(key.ascii);
    }
    ui.ErrorTone();
  }
}

}  // namespace brightpost
