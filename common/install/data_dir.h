// Where the installed suite keeps its shared data: city.mai (the dictionary placenorm
// reads, which a new workspace gets a copy of), zip-cities.csv (the table the sample
// generator draws from) and their licence.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace brightpost {

// The data folder's place below an install prefix, as installed: share/brightpost.
inline constexpr std::string_view kDataSubdir = "share/brightpost";

// The folders searched, in order, for a program at `program` (normally
// /proc/self/exe):
//   PREFIX/share/brightpost  beside the installed program (PREFIX/bin/NAME), wherever
//                            the suite was installed (cmake --install --prefix, the
//                            Debian package's /usr)
//   PREFIX/share             the build tree, where bin/ and share/ are siblings
//   the data folder of the install prefix the build was configured with
std::vector<std::filesystem::path> DataDirs(const std::filesystem::path& program);

// The first regular file `name` in DataDirs(program), or an empty path.
std::filesystem::path FindDataFile(std::string_view name, const std::filesystem::path& program);

// The same for the running program.
std::filesystem::path FindDataFile(std::string_view name);

}  // namespace brightpost
