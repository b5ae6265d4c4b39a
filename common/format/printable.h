#pragma once
// Outside bytes (a path from the table of lists, a list name, a terminal name) made safe
// to show: a control byte never reaches the terminal as itself, where it could move the
// cursor, retitle the window or change what later text means.

#include <string>
#include <string_view>

namespace brightpost {

// For a UTF-8 stream such as stderr: C0 controls, DEL, C1 controls and bytes that are not
// part of a well-formed UTF-8 sequence become \xNN; all else stays as it is.
std::string PrintableText(std::string_view bytes);

// For the CP437 screen: C0 controls and DEL become \xNN (the screen would show them as
// glyphs); every other byte is a CP437 character and stays.
std::string PrintableScreenText(std::string_view bytes);

}  // namespace brightpost
