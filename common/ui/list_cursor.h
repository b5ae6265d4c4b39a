#pragma once
// The cursor of a scrolling list on a screen: the entry chosen and the first one shown.

#include "common/console/key.h"

namespace brightpost {

struct ListCursor {
  int selected = 0;  // the entry chosen, 0..count-1
  int top = 0;       // the first entry shown

  // Moves by Up, Down (one entry), PgUp, PgDn (a page of `rows`), Home and End (the ends)
  // in a list of `count` entries (at least 1); false, and nothing moved, for another key.
  bool Move(const Key& key, int count, int rows);
  // Keeps the chosen entry within the `rows` shown, scrolling as little as it can.
  void KeepInView(int rows);
};

}  // namespace brightpost
