#pragma once
// colorcfg: the colour and message-time set-up. It holds setup.mai locked for its whole
// run, lets the user cycle the screen colours (shown at once) and set the seconds error
// messages stay on the screen, and writes the set-up record once, when the user saves.

#include "common/startup/session.h"

namespace brightpost::colorcfg {

// The program: start, the colour menu, the seconds screen and the save. Ends by handing
// over to "utility" (Esc in the seconds field leaves without writing anything), or to
// "mainmenu" from the file-in-use dialogue.
void Run(Session& session);

}  // namespace brightpost::colorcfg
