#pragma once
// The files no output a user names may ever replace: the suite's shared files and the
// files of every list in the table of lists.

#include <string_view>

#include "common/files/file_system.h"

namespace brightpost {

// Whether `name` (as a user typed it, DOS separators already mapped) is setup.mai,
// current.mai, mfnames.mai or city.mai of the working directory, or one of the files
// (.m, .um, .srt, .sel, .k1, .k2, .del, .zip) of a list in mfnames.mai, whether it exists
// yet or not. Names are compared as the suite finds them: without regard to letter case,
// through links and "..". Throws FileInUseError while the table is held locked.
bool IsSuiteFile(const FileSystem& files, std::string_view name);

}  // namespace brightpost
