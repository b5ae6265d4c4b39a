#pragma once
// Small text files of the labels program in the workspace: read whole, and written whole
// by a temporary file, a flush to the disk and a rename.

#include <algorithm>
#include <string>
#include <string_view>

#include "common/files/file_system.h"

namespace brightpost::labels {

// The file's text, lines joined by '\n'. Throws FileError.
std::string ReadWholeText(const FileSystem& workspace, std::string_view name);
// Replaces the file with `text`: written to NAME.tmp, flushed, renamed over NAME, and the
// folder flushed, so a kill leaves the old text or the new. Throws FileError.
void ReplaceText(const FileSystem& workspace, std::string_view name, std::string_view text);

// `s` without blanks and tabs before and after it (and a CR at its end).
std::string_view TrimBlanks(std::string_view s);

// A line of a settings file: its number (from 1) and its text, trimmed.
struct SettingsLine {
  int number = 0;
  std::string_view text;
  bool controlCharacter = false;  // holds a control character other than a tab
};

// Calls each(SettingsLine) for every line of `text` that is neither blank nor a comment
// (its first character '#'), in order.
template <typename Each>
void ForEachSettingsLine(std::string_view text, Each&& each) {
  SettingsLine line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line.text = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    ++line.number;
    if (line.text.empty() || line.text.front() == '#') continue;
    line.controlCharacter = std::any_of(line.text.begin(), line.text.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127;
    });
    each(line);
  }
}

}  // namespace brightpost::labels
