#include "selection/usersel.h"

#include <algorithm>

#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"
#include "selection/date_entry.h"
#include "selection/date_entry_screen.h"
#include "selection/number_entry.h"

namespace brightpost::selection {

namespace {

constexpr BoxGeometry kWindow{2, 4, 18, 77};
constexpr int kDividerRow = 13;
constexpr int kFromRow = 8;
constexpr int kToRow = 10;
constexpr int kEntryColumn = 7;
constexpr int kEntryBlanks = 70;  // the width the window clears for an entry
constexpr int kMessageOffset = 16;
constexpr int kDateCells = 8;  // MM/DD/YY

constexpr char kHelp1Text[] = "    Fields will be displayed one at a time for from/to range";
constexpr char kHelp2Text[] = "    entry. Press 'enter' to go to next user defined field.";
constexpr char kHelp3Text[] = "    F1-Clear Field        F10-Finished";
constexpr char kFieldNumberText[] = "User Defined Field # ";
constexpr char kFromText[] = "From";
constexpr char kToText[] = "To";

// Puts the caller's colours and attribute back on every way out of the window.
class ColoursKept {
 public:
  ColoursKept(Ui& ui, StartupContext& context)
      : ui_(ui),
        context_(context),
        foreground_(ui.screen().foreground()),
        background_(ui.screen().background()),
        border_(ui.screen().border()),
        attribute_(context.screenAttribute) {}
  ~ColoursKept() {
    ui_.SetColours(foreground_, background_, border_);
    context_.screenAttribute = attribute_;
  }
  ColoursKept(const ColoursKept&) = delete;
  ColoursKept& operator=(const ColoursKept&) = delete;
  int border() const { return border_; }

 private:
  Ui& ui_;
  StartupContext& context_;
  int foreground_;
  int background_;
  int border_;
  int attribute_;
};

class RangeWindow {
 public:
  RangeWindow(Session& session, int messageSeconds)
      : ui_(session.ui()), fields_(session.context().userFields), messageSeconds_(messageSeconds) {}

  void Run(std::array<std::string, kUserFieldSlots>& userFrom,
           std::array<std::string, kUserFieldSlots>& userTo) {
    windowAttribute_ = ui_.screen().TextAttribute();
    DrawFrame();
    userFrom.fill("");
    userTo.fill("");
    enum class Step { kShow, kFrom, kTo };
    Step step = Step::kShow;
    std::size_t k = 0;  // slot index 0-9
    for (;;) {
      switch (step) {
        case Step::kShow:
          ShowField(k);
          step = Step::kFrom;
          break;
        case Step::kFrom: {
          const FieldExit end = Enter(k, kFromRow, userFrom[k]);
          if (end == FieldExit::kFinish) return;
          if (end != FieldExit::kBack) {
            step = Step::kTo;
          } else {
            if (k == 0) {
              ui_.ErrorTone();
            } else {
              --k;
            }
            step = Step::kShow;
          }
          break;
        }
        case Step::kTo: {
          const FieldExit end = Enter(k, kToRow, userTo[k]);
          if (end == FieldExit::kFinish) return;
          if (end == FieldExit::kBack) {
            step = Step::kFrom;
          } else if (k + 1 < kUserFieldSlots && fields_[k + 1].IsDefined()) {
            ++k;
            step = Step::kShow;
          }
          break;  // the last field: To again, only F10 or Up leave it
        }
      }
    }
  }

 private:
  void DrawFrame() {
    const int a = windowAttribute_;
    ClearBoxInside(ui_.screen(), kWindow, a);
    ui_.DrawBox(kWindow, a);
    std::string divider(1, static_cast<char>(199));
    divider.append(static_cast<std::size_t>(kWindow.boxRight - kWindow.boxLeft - 1),
                   static_cast<char>(196));
    divider += static_cast<char>(182);
    ui_.FastPrintAt(kDividerRow, kWindow.boxLeft, divider, a);
    ui_.FastPrintAt(14, 6, kHelp1Text, a);
    ui_.FastPrintAt(15, 6, kHelp2Text, a);
    ui_.FastPrintAt(17, 6, kHelp3Text, a);
  }

  void ShowField(std::size_t k) {
    const int a = windowAttribute_;
    const int bright = a + 8;
    ui_.FastPrintAt(5, 6, std::string(40, ' '), a);
    ui_.PrintAt(5, 40, kFieldNumberText + NumberForScreen(static_cast<long long>(k) + 1) + "    ");
    ui_.FastPrintAt(5, 6, fields_[k].fieldName.Trimmed() + ":", bright);
    ui_.FastPrintAt(7, 6, std::string(kFromText) + kMarkerText, bright);
    ui_.FastPrintAt(kFromRow, kEntryColumn, std::string(kEntryBlanks, ' '), a);
    ui_.FastPrintAt(9, 6, std::string(kToText) + kMarkerText, bright);
    ui_.FastPrintAt(kToRow, kEntryColumn, std::string(kEntryBlanks, ' '), a);
  }

  // One bound of field k by its type; the stored text goes into `text`.
  FieldExit Enter(std::size_t k, int row, std::string& text) {
    const UserFieldDef& field = fields_[k];
    // A field wider than the window is entered in the cells the window has.
    const int cells = std::min<int>(field.fieldLength, kEntryBlanks);
    switch (field.fieldType) {
      case 'C': {
        const FieldEntryResult r = FieldEntry(ui_, variant_, row, kEntryColumn, cells, text);
        text = r.entryText;
        return r.exit;
      }
      case 'D': {
        const FieldEntryRunner runner = [&](int entryRow, int column, int length,
                                            std::string_view initial) {
          return FieldEntry(ui_, variant_, entryRow, column, length, initial);
        };
        // A date field narrower than MM/DD/YY (a 4-byte field holds just the stored
        // single) is entered in 8 cells, so that a whole date can be typed.
        const DatePlace place{row, kEntryColumn, std::max(cells, kDateCells), row,
                              kEntryColumn + kMessageOffset};
        DateEntryResult r = DateEntry(ui_, runner, place, text, messageSeconds_);
        text = r.rememberedText;
        return r.entry.exit;
      }
      case 'N': {
        const NumberEntryResult r =
            NumberEntry(ui_, row, kEntryColumn, kUserNumberMask, ReadNumber(text));
        text = RangeNumberText(r.value);
        return r.exit;
      }
      default:
        return WaitWithoutEntry(row);
    }
  }

  // A field of an unknown type takes no range; the window still waits here for the
  // keys that move on, so that a last field of such a type cannot spin.
  FieldExit WaitWithoutEntry(int row) {
    for (;;) {
      ui_.screen().Locate(row, kEntryColumn);
      const Key key = ui_.WaitKey();
      if (key == kF10) return FieldExit::kFinish;
      if (key == kUp) return FieldExit::kBack;
      if (key == kEnter || key == kDown) return FieldExit::kNext;
      ui_.Beep();
    }
  }

  Ui& ui_;
  const std::array<UserFieldDef, 10>& fields_;
  int messageSeconds_;
  int windowAttribute_ = 7;
  FieldVariant variant_{false, true, EscAction::kBeep, "", {}};
};

}  // namespace

void EnterUserFieldRanges(Session& session, std::array<std::string, kUserFieldSlots>& userFrom,
                          std::array<std::string, kUserFieldSlots>& userTo, int messageSeconds) {
  Ui& ui = session.ui();
  StartupContext& context = session.context();
  ScreenSaveBuffer& buffer = session.saveBuffer();
  if (!context.userFields[0].IsDefined()) return;
  ColoursKept kept(ui, context);
  // The window shows the screen's colours reversed, the intensity bit taken off.
  const int f = context.foreground & 7;
  ui.SetColours(context.background, f, kept.border());
  context.screenAttribute = f * 16 + context.background;
  ui.SaveScreen(buffer);
  RangeWindow(session, messageSeconds).Run(userFrom, userTo);
  ui.RestoreScreen(buffer);
}

}  // namespace brightpost::selection
