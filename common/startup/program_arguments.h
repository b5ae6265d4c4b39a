#pragma once
// The command line of a program of the suite: it takes no arguments and answers only
// --help (its paragraph and its manual page) and --version, before it needs a terminal.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "common/startup/program_profile.h"

namespace brightpost {

// Answers the arguments after the program's name. Returns nullopt when there are none
// (the program goes on to its screens), else the exit status after the answer: 0 for
// --help (on `out`) or --version (on `out`), 2 for anything else (a usage line on `err`),
// 1 when `out` cannot be written.
std::optional<int> AnswerArguments(const ProgramProfile& profile,
                                   const std::vector<std::string>& arguments, std::ostream& out,
                                   std::ostream& err);

// The --help text: usage, the profile's paragraph wrapped to 79 columns, what every
// program needs, and the manual page.
std::string HelpText(const ProgramProfile& profile);

}  // namespace brightpost
