/*
 * Fills each line greedily, closing it only when the next word and its joining blank no longer
 * fit.
 */
#include "common/format/word_wrap.h"

#include <algorithm>
#include <utility>

namespace brightpost {

std::vector<std::string> WrapWords(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t blank = text.find(' ', at);
    std::string_view word =
        text.substr(at, blank == std::string_view::npos ? text.size() - at : blank - at);
    at += word.size() + 1;
    while (!word.empty()) {
      // The extra 1 is the joining blank, and min stops the unsigned subtraction wrapping: with
      // width 7, "one two" leaves room 0, not -1.
      const std::size_t room = line.empty() ? width : width - std::min(width, line.size() + 1);
      if (word.size() <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        break;
      }
      if (!line.empty()) {
        lines.push_back(std::exchange(line, {}));
        // The same word is tried again, now on an empty line.
        continue;
      }
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace brightpost
