#pragma once
// The PATH search for a program of the suite, made by ourselves: the launcher starts what
// it finds with execv (never through a shell, as execvp would for a file without "#!"),
// and a menu asks it before handing over, so a missing program gets a message instead.

#include <optional>
#include <string>
#include <string_view>

namespace brightpost {

// The file execvp would start for `name` along `searchPath` (a PATH value: folders
// separated by ':', an empty folder meaning the working directory): the first regular
// file there that may be executed. A name holding '/' is looked at as it stands.
// Returns nullopt when there is none.
std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath);

// FindProgram along this process's PATH (the system's default path when PATH is unset).
std::optional<std::string> FindProgramOnPath(std::string_view name);
bool ProgramInstalled(const std::string& name);

}  // namespace brightpost
