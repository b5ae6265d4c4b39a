/*
 * Scans a command line for the first option or command the CLI11 app doesn't define and turns it
 * into a one-sentence message. Words are read left to right: options before the command are looked
 * up in the app alone, later ones in the command and then the app. An unmatched word goes through
 * an edit-distance search for a close name, and the sentence offers either that name or the help
 * command to run. No result means nothing unknown was found.
 */
#include "cli/usage.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "common/duplicates/similarity.h"
#include "common/format/printable.h"

namespace brightpost::cli {
namespace {

// "--order" and "-C" as the user would type them.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string WithoutDashes(std::string_view word) {
  // A word made only of dashes gives npos here, so the clamp to its size leaves an empty string.
  word.remove_prefix(std::min(word.find_first_not_of('-'), word.size()));
  return std::string(word);
}

std::string Quoted(std::string_view word) { return "'" + PrintableText(word) + "'"; }

std::string Sentence(std::string_view word, const std::string& what,
                     const std::optional<std::string>& nearest, const std::string& help) {
  std::string text = Quoted(word) + " is not " + what;
  if (nearest) return text + "; did you mean " + Quoted(*nearest) + "?";
  return text + " (see '" + help + "')";
}

// The option of `command` or of the global `app` that `word` ("--order", "--order=x",
// "-Cdir") names, or nullptr.
const CLI::Option* FindOption(const CLI::App& app, const CLI::App* command, std::string_view word,
                              bool* valueAttached) {
  std::string name(word.substr(0, word.find('=')));
  *valueAttached = name.size() < word.size();
  if (word.size() > 2 && word[1] != '-') {  // "-Cdir": a short option and its value
    name = std::string(word.substr(0, 2));
    *valueAttached = true;
  }
  // The command comes first, so its option wins over a global one of the same name.
  for (const CLI::App* scope : {command, &app}) {
    if (scope == nullptr) continue;
    for (const CLI::Option* option : scope->get_options()) {
      if (option->nonpositional() && option->check_name(name)) return option;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> Nearest(std::string_view word,
                                   const std::vector<std::string>& candidates) {
  const std::string bare = WithoutDashes(word);
  // Short words tolerate fewer edits, since two changes to a three-letter word could match almost
  // anything.
  const int allowed = bare.size() >= 5 ? 2 : bare.size() >= 2 ? 1 : 0;
  std::optional<std::string> best;
  int bestDistance = allowed + 1;
  for (const std::string& candidate : candidates) {
    const int distance = duplicates::EditDistance(bare, WithoutDashes(candidate));
    // Strictly less, so on a tie the earlier candidate stays.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // Falls back to a unique prefix: "--ord" is two edits from "--order" but only one is allowed, so
  // it is found here instead.
  if (best || bare.size() < 2) return best;
  std::optional<std::string> prefixed;
  for (const std::string& candidate : candidates) {
    if (WithoutDashes(candidate).rfind(bare, 0) != 0) continue;
    if (prefixed) return std::nullopt;  // more than one: no guess
    prefixed = candidate;
  }
  return prefixed;
}

std::optional<std::string> UnknownWord(const CLI::App& app, const std::vector<std::string>& args) {
  const std::string program = app.get_name();
  const CLI::App* command = nullptr;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      bool valueAttached = false;
      const CLI::Option* option = FindOption(app, command, word, &valueAttached);
      if (option == nullptr) {
        std::vector<std::string> names = OptionNames(app);
        if (command != nullptr) {
          std::vector<std::string> own = OptionNames(*command);
          // The command's own names go in front so that they win ties in Nearest.
          names.insert(names.begin(), own.begin(), own.end());
        }
        const std::string scope =
            command != nullptr ? program + " " + command->get_name() : program;
        return Sentence(word, "an option of " + scope, Nearest(word, names),
                        command != nullptr ? scope + " --help" : program + " help");
      }
      // Skips the separate value, so in "-C dir" the word "dir" isn't taken for a command.
      if (!valueAttached && option->get_type_size_max() > 0) ++i;  // its value
      continue;
    }
    if (command != nullptr) continue;  // an argument of the command
    std::vector<std::string> names;
    // The empty filter returns all defined subcommands; without an argument, CLI11 would list only
    // those already parsed.
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == word) command = sub;
      names.push_back(sub->get_name());
    }
    if (command == nullptr) {
      return Sentence(word, "a " + program + " command", Nearest(word, names), program + " help");
    }
  }
  return std::nullopt;
}

}  // namespace brightpost::cli
