#pragma once
// printcfg: the printer set-up. It holds setup.mai locked for its whole run and takes
// the user through the LPT1 and LPT2 menus and code grids, the form-feed codes and the
// bar-code codes, then writes the set-up record once, at the end.

#include "common/startup/session.h"

namespace brightpost::printcfg {

// The attribute of the menu titles: the other intensity of the foreground colour.
int TitleAttribute(int foreground, int screenAttribute);

// The program. Ends by handing over to "utility" (after the save, after M in a menu, or
// after Esc in a slot, the last two writing nothing), or to "mainmenu" from the
// file-in-use dialogue.
void Run(Session& session);

}  // namespace brightpost::printcfg
