#pragma once
// Whether a program of the suite can be started: the same PATH search the launcher's
// execvp makes, asked before a menu hands over, so a missing program gets a message
// on the menu instead of ending the suite.

#include <optional>
#include <string>
#include <string_view>

namespace brightpost::menu {

// The file execvp would start for `name` along `searchPath` (a PATH value: folders
// separated by ':', an empty folder meaning the working directory): the first regular
// file there that may be executed. A name holding '/' is looked at as it stands.
// Returns nullopt when there is none.
std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath);

// FindProgram along this process's PATH (the system's default path when PATH is unset).
bool ProgramInstalled(const std::string& name);

}  // namespace brightpost::menu
