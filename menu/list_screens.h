#pragma once
// The main menu's two list screens, on the code the brightpost command uses
// (common/lists): "Choose the current list" (the registered lists in a scrollable box,
// Enter makes one current) and "Sort the current list" (up to three keys, then the
// sorted-order file is written under a progress counter). Both return to the menu.

#include "common/lists/list_table.h"
#include "common/startup/session.h"

namespace brightpost::menu {

// The registered lists in a scrollable box: Up, Down, PgUp, PgDn, Home and End move,
// Enter makes the highlighted list current, Esc returns without a change.
void ChooseCurrentList(Session& session);

// Up to three keys chosen by letter (each ascending or descending), then the current
// list's sorted-order file is written; Esc at a key returns without a change.
void SortCurrentList(Session& session);

}  // namespace brightpost::menu
