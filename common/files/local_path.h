#pragma once
// Paths written on DOS, as the suite's tables and set-up files store them, mapped to
// the local file system.

#include <string>
#include <string_view>

namespace brightpost {

// A path written on DOS as this system names it: backslashes become '/', and a leading
// drive letter names a folder of the working directory, as the diskette drives do
// ("C:\\LISTS\\" is "C/LISTS/"). Other paths are returned as they are.
std::string LocalPath(std::string_view dosPath);

}  // namespace brightpost
