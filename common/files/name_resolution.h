#pragma once
// Names resolved without regard to letter case, as the suite's lists were named on DOS:
// each component of a path is taken as it is when it exists, else as the one entry of
// its folder equal to it ignoring ASCII case.

#include <string>
#include <string_view>

namespace brightpost {

// The path of `name` (relative to root, or absolute; '/' separates folders) with each
// component resolved without regard to letter case: the exact name if it exists,
// else the one entry equal to it ignoring case, else the name as formed. Should several
// entries differ only in case, the first in byte order is taken. A root of "." is left
// out of the result.
std::string ResolveIgnoringCase(const std::string& root, std::string_view name);

// Whether something (a file, folder or link) exists at the path as given.
bool PathExists(const std::string& path);

}  // namespace brightpost
