#pragma once
// Text broken into lines for a message box or a help paragraph.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brightpost {

// `text` in lines of at most `width` characters, broken at blanks (a word longer than a
// line, a path say, is broken where the line is full). Runs of blanks count as one.
std::vector<std::string> WrapWords(std::string_view text, std::size_t width);

}  // namespace brightpost
