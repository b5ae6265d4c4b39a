#pragma once
// The pop-up box of text lines that the four exchange programs use for their completion
// and problem reports.

#include <span>
#include <string>

#include "common/startup/session.h"

namespace brightpost::exchange {

// Shows `lines` (up to 22; an empty line is skipped, a single blank is an empty row) in a
// framed box from (top, left) in the reversed colours, drops 30 keys typed earlier, waits
// for a key and restores the screen, the cursor and the normal colours.
void MessageBox(Session& session, std::span<const std::string> lines, int top, int left);

}  // namespace brightpost::exchange
