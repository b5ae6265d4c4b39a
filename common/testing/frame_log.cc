/*
 * Forwards each screen to the headless console first, then copies the rows it rendered, so that a
 * test can search frames since replaced.
 */
#include "common/testing/frame_log.h"

#include "common/screen/cp437.h"
#include "common/testing/headless_platform.h"

namespace brightpost::test_support {

void FrameLog::Present(const ScreenBuffer& screen) {
  inner_.Present(screen);
  frames.push_back(inner_.lastFrame());
  last = screen;
}

bool FrameLog::Showed(int row, int col, std::string_view text) const {
  // Counts cells, not bytes: a character outside ASCII takes several bytes in UTF-8 but one in
  // CP437.
  const auto length = static_cast<int>(Utf8ToCp437(text).size());
  for (const auto& frame : frames) {
    if (CellsText(frame, row, col, length) == text) return true;
  }
  return false;
}

std::string FrameLog::Dump() const {
  std::string out;
  for (const auto& frame : frames) out += JoinRows(frame) + "\n";
  return out;
}

}  // namespace brightpost::test_support
