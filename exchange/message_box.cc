/*
 * Draws a framed box over the current screen, holds it until a key is pressed and puts the screen
 * back. The normal colours come from the session's context, and the session's save buffer holds
 * the covered screen, so the save must come before the first print and the restore after the wait.
 */
#include "exchange/message_box.h"

#include <algorithm>
#include <vector>

namespace brightpost::exchange {
namespace {

constexpr char kPressAnyKey[] = "Press any key to continue...";
constexpr int kKeysDropped = 30;  // keys typed during the work must not close the box

}  // namespace

void MessageBox(Session& session, std::span<const std::string> lines, int top, int left) {
  Ui& ui = session.ui();
  StartupContext& c = session.context();
  // The normal colours reversed, without blinking.
  const int base = c.foreground >= 8 ? c.foreground - 8 : c.foreground;
  // An attribute is background * 16 + foreground: for 14 on 1 the base is 6, which gives 6 * 16 +
  // 1 = 97 (0x61).
  const int boxAttribute = base * 16 + c.background;
  ui.SetColours(c.background, base, c.border);
  ui.DiscardPendingKeys(kKeysDropped);

  std::vector<std::string> shown;
  std::size_t width = 0;
  for (const std::string& line : lines) {
    width = std::max(width, line.size());
    if (!line.empty()) shown.push_back(line);
  }
  // Two frame rows and a prompt row are added: four lines from row 5 end at row 11.
  const BoxGeometry box{top, left, top + 2 + static_cast<int>(shown.size()),
                        left + static_cast<int>(width) + 3};

  ui.SaveScreen(session.saveBuffer());
  const std::string blanks(static_cast<std::size_t>(std::max(box.boxRight - box.boxLeft - 1, 0)),
                           ' ');
  for (int row = box.boxTop + 1; row <= box.boxBottom - 1; ++row) {
    ui.FastPrintAt(row, box.boxLeft + 1, blanks, boxAttribute);
  }
  ui.DrawBox(box, boxAttribute);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    ui.FastPrintAt(box.boxTop + 1 + static_cast<int>(i), box.boxLeft + 2, shown[i], boxAttribute);
  }
  ui.FastPrintAt(box.boxBottom - 1, box.boxLeft + 2, kPressAnyKey, boxAttribute + 8);
  ui.screen().Locate(box.boxBottom - 1, box.boxLeft + 30);
  ui.ShowCursor(true);
  ui.WaitKey();

  c.screenAttribute = c.background * 16 + c.foreground;
  ui.SetColours(c.foreground, c.background, c.border);
  ui.RestoreScreen(session.saveBuffer());
}

}  // namespace brightpost::exchange
