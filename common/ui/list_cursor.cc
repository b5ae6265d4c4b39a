/*
 * Move changes the chosen entry and may leave top outside the list, so KeepInView has to follow
 * before the list is drawn.
 */
#include "common/ui/list_cursor.h"

#include <algorithm>

namespace brightpost {

bool ListCursor::Move(const Key& key, int count, int rows) {
  if (key == kUp) {
    selected = std::max(0, selected - 1);
  } else if (key == kDown) {
    selected = std::min(count - 1, selected + 1);
  } else if (key == kPageUp) {
    selected = std::max(0, selected - rows);
    top -= rows;
  } else if (key == kPageDown) {
    selected = std::min(count - 1, selected + rows);
    top += rows;
  } else if (key == kHome) {
    selected = 0;
  } else if (key == kEnd) {
    selected = count - 1;
  } else {
    return false;
  }
  return true;
}

void ListCursor::KeepInView(int rows) {
  // With 12 rows and entry 29 chosen, top may lie in 18..29; rows must be at least 1.
  top = std::clamp(top, std::max(0, selected - rows + 1), selected);
}

}  // namespace brightpost
