#pragma once
// Code page 437: the Unicode code point shown for each byte (0-31 and 127 as their
// display glyphs, 0 and 255 as a blank), and UTF-8 forms for tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brightpost {

// The code point shown for a CP437 byte.
char32_t Cp437ToUnicode(std::uint8_t ch);
// The CP437 byte for a code point, when the table has it (ASCII maps to itself).
std::optional<std::uint8_t> UnicodeToCp437(char32_t cp);
// UTF-8 text of CP437 bytes, and back (characters without a CP437 byte become '?').
std::string Cp437ToUtf8(std::string_view cp437);
std::string Utf8ToCp437(std::string_view utf8);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace brightpost
