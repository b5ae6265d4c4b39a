#pragma once
// Copying the bytes of one open file into another: the kernel's copy (reflink or
// in-kernel) where both files allow it, else plain reads and writes in large blocks.

#include <string>

#include "common/files/file.h"

namespace brightpost {

// Copies all of `in` to the start of `out` (which the caller has emptied and locked).
// Throws FileError naming the file at fault; a failed copy leaves `out` empty.
void CopyWholeFile(File& in, const std::string& source, File& out, const std::string& target);

}  // namespace brightpost
