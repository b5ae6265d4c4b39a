/*
 * Answers the command line and builds the help text. All arguments are checked before anything
 * goes to the output stream, so one unknown argument yields only the error and status 2, even
 * beside a valid one. With both options given, help wins whatever their order.
 */
#include "common/startup/program_arguments.h"

#include <ostream>

#include "common/format/printable.h"
#include "common/format/word_wrap.h"

#ifndef BRIGHTPOST_VERSION
// Used when the build defines no version. The value must be a string literal, since it is joined
// to its neighbours at compile time.
#define BRIGHTPOST_VERSION "0"
#endif

namespace brightpost {
namespace {

constexpr char kHelp[] = "--help";
constexpr char kVersion[] = "--version";
constexpr std::size_t kWidth = 79;

// `text` in lines of at most kWidth columns, each with its line end.
std::string Wrapped(const std::string& text) {
  std::string result;
  for (const std::string& line : WrapWords(text, kWidth)) result += line + '\n';
  return result;
}

}  // namespace

std::string HelpText(const ProgramProfile& profile) {
  std::string text = "Usage: " + profile.name + " [--help | --version]\n\n";
  // An empty paragraph leaves out its blank line too.
  if (!profile.about.empty()) text += Wrapped(profile.about) + '\n';
  text += Wrapped(
      "It takes no other arguments. It works in the current folder, the workspace that "
      "holds setup.mai, current.mai, mfnames.mai and the lists ('brightpost init' makes "
      "one), and needs a terminal of at least 80x25. Ctrl-C ends it at once, its files "
      "closed.");
  text += "\nManual page: man " + profile.name + "\n";
  return text;
}

std::optional<int> AnswerArguments(const ProgramProfile& profile,
                                   const std::vector<std::string>& arguments, std::ostream& out,
                                   std::ostream& err) {
  if (arguments.empty()) return std::nullopt;
  bool help = false;
  for (const std::string& argument : arguments) {
    if (argument == kHelp) {
      help = true;
    } else if (argument != kVersion) {
      // The argument comes from outside: no control byte reaches the terminal as itself.
      err << profile.name << ": '" << PrintableText(argument) << "' is not an argument of "
          << profile.name << "; it takes none (see '" << profile.name << " --help')\n";
      return 2;
    }
  }
  if (help) {
    out << HelpText(profile);
  } else {
    out << profile.name << " (brightpost) " BRIGHTPOST_VERSION "\n";
  }
  // Flushing first brings a failed write into the stream's state, so that the status returned
  // below can report it.
  out.flush();
  return out ? 0 : 1;
}

}  // namespace brightpost
