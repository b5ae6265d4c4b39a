#pragma once
// The answer to a mistyped command line: which word the brightpost command did not
// know, and the nearest one it does ("'imprt' is not a brightpost command; did you mean
// 'import'?").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace brightpost::cli {

// The candidate `word` is most likely a slip for: the nearest within 1 edit (2 for words
// of five characters or more, none for one character), dashes aside, else the only
// candidate that starts with `word` (two characters or more). nullopt when none is near.
// The first of equally near ones wins. The edit distance is the duplicate finder's, which
// reads a word's first 32 characters: more than any command or option has.
std::optional<std::string> Nearest(std::string_view word,
                                   const std::vector<std::string>& candidates);

// The first word of the command line (args[0] is the program) that names no command of
// `app` or no option of the command (or of `app`, whose options are global) as a
// sentence for stderr, with a suggestion when one is near; nullopt when every word is
// known. A word that follows an option taking a value is that value.
std::optional<std::string> UnknownWord(const CLI::App& app, const std::vector<std::string>& args);

}  // namespace brightpost::cli
