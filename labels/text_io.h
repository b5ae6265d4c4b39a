#pragma once
// Small text files of the labels program in the workspace: read whole, and written whole
// by a temporary file, a flush to the disk and a rename.

#include <string>
#include <string_view>

#include "common/files/file_system.h"

namespace brightpost::labels {

// The file's text, lines joined by '\n'. Throws FileError.
std::string ReadWholeText(const FileSystem& workspace, std::string_view name);
// Replaces the file with `text`: written to NAME.tmp, flushed, renamed over NAME, and the
// folder flushed, so a kill leaves the old text or the new. Throws FileError.
void ReplaceText(const FileSystem& workspace, std::string_view name, std::string_view text);

}  // namespace brightpost::labels
