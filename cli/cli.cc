/*
 * Turns a command line into one subcommand's run and an exit status. The parser is built first,
 * with each command's setup function adding its options and handing back the function to run
 * later. After the parse, the -C folders are joined into one path, and the chosen function gets
 * the context. Parse errors and exceptions from that function end up as one line on the error
 * stream, with control bytes escaped, and a status.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <filesystem>
#include <map>
#include <ostream>
#include <string_view>

#include "cli/usage.h"
#include "common/files/file_system.h"
#include "common/format/printable.h"

#ifndef BRIGHTPOST_VERSION
// Joined to a string literal for --version, so a build that sets it must give a quoted string.
#define BRIGHTPOST_VERSION "0"
#endif

namespace brightpost::cli {
namespace {

constexpr char kDescription[] =
    "brightpost: the command-line companion of the Brightpost mail-list suite.\n"
    "Works on the lists of a workspace (the current folder, or -C DIR): the files\n"
    "setup.mai, current.mai, mfnames.mai and the lists they register.";

constexpr char kFooter[] =
    "Run 'brightpost COMMAND --help' (or 'brightpost help COMMAND') for a command's options.\n"
    "\n"
    "Files are opened with the suite's locks: shared to read, locked to write. A file a\n"
    "program of the suite holds is refused at once (exit status 3) unless --wait is given.\n"
    "\n"
    "Exit status: 0 success; 1 problems found (check) or rows refused (import); 2 usage\n"
    "error; 3 a file is in use by another program; 4 any other failure.";

// Added to the help of each subcommand; the statuses here and in kFooter must agree with
// ExitStatus in cli.h.
constexpr char kCommandFooter[] =
    "Global options (before or after the command): -C DIR works in DIR; --wait SECONDS\n"
    "retries a file another program holds. Exit status: 0 success; 1 problems found or\n"
    "rows refused; 2 usage error; 3 a file is in use; 4 any other failure.";

// "<what> <path>: <cause>" from the file layer becomes "<what>: <cause>" after the path.
std::string WithoutPath(const FileError& error) {
  std::string text = error.what();
  // The leading space goes with the path: "cannot open a/b.m: denied" for the path a/b.m becomes
  // "cannot open: denied".
  const std::string path = " " + error.path();
  if (auto at = text.find(path); at != std::string::npos) {
    text.erase(at, path.size());
    // "cannot write record 1 of PATH: ..." reads "cannot write record 1: ..." once the path
    // stands in front: the word that led to the path goes with it.
    for (const std::string_view lead : {" of", " in", " for", " to", " from"}) {
      // The length test comes first, since the subtraction is unsigned and would wrap when the
      // path stands near the start.
      if (at >= lead.size() &&
          std::string_view(text).substr(at - lead.size(), lead.size()) == lead) {
        text.erase(at - lead.size(), lead.size());
        break;
      }
    }
  }
  // A text that ends in the path and a colon has no cause after it, so the colon left hanging is
  // dropped.
  if (!text.empty() && text.back() == ':') text.pop_back();
  return text;
}

// File names and messages may carry bytes from the table of lists or a CSV file: no control
// byte reaches the terminal as itself.
void Report(std::ostream& err, const std::string& file, const std::string& message) {
  err << "brightpost: ";
  if (!file.empty()) err << PrintableText(file) << ": ";
  err << PrintableText(message) << '\n';
}

}  // namespace

CommandError::CommandError(int status, std::string file, const std::string& message)
    : std::runtime_error(message), status_(status), file_(std::move(file)) {}

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         bool stderrIsTerminal, const std::vector<CommandSpec>& commands) {
  // The context borrows the caller's arguments and streams. The parse fills waitSeconds and dir is
  // set after it, so both are ready only when the run function is called.
  Context context;
  context.commandLine = &args;
  context.out = &out;
  context.err = &err;
  context.showProgress = stderrIsTerminal;

  CLI::App app(kDescription, "brightpost");
  app.set_version_flag("--version", "brightpost " BRIGHTPOST_VERSION);
  // Lets a subcommand pass options it does not know up to the app, so -C and --wait also work
  // after the command.
  app.fallthrough();
  // No subcommand is accepted here, so that the empty case reaches the code below that prints the
  // help and returns kExitUsage.
  app.require_subcommand(0, 1);
  std::vector<std::string> folders;
  app.add_option("-C", folders,
                 "work in the folder DIR instead of the current one (given again, relative to "
                 "the one before)")
      ->type_name("DIR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);  // one folder per -C: "-C ws lists" is not two folders
  app.add_option("--wait", context.waitSeconds,
                 "retry a file held by another program for up to SECONDS before giving up")
      ->type_name("SECONDS")
      ->check(CLI::NonNegativeNumber.description(""));

  std::map<const CLI::App*, RunFunction> runs;
  for (const CommandSpec& command : commands) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    runs[sub] = command.setup(*sub);
    // Comes after setup, so that a footer set there is kept and the common one follows it after a
    // blank line.
    sub->footer(sub->get_footer() + (sub->get_footer().empty() ? "" : "\n\n") + kCommandFooter);
  }
  std::string topic;
  CLI::App* help = app.add_subcommand("help", "show the commands, or the options of COMMAND");
  help->add_option("command", topic, "the command to describe")->type_name("COMMAND");
  help->footer(kCommandFooter);
  app.footer(kFooter);

  // These pointers refer to the strings in args, which must stay unchanged until the parse is
  // done.
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  if (argv.empty()) argv.push_back("brightpost");
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, with exit code 0: these print their text and
    // succeed.
    if (e.get_exit_code() == 0) return app.exit(e, out, err);
    // A mistyped word is named first: CLI11 would report a required option missing before
    // the extras, and lists the extras in reverse order.
    if (const auto unknown = UnknownWord(app, args)) {
      Report(err, "", *unknown);
      return kExitUsage;
    }
    const auto chosen = app.get_subcommands();
    const std::string scope =
        chosen.empty() ? std::string("brightpost") : "brightpost " + chosen.front()->get_name();
    const std::string seeHelp = chosen.empty() ? "brightpost help" : scope + " --help";
    const auto extras = app.remaining(true);
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !extras.empty()) {
      Report(
          err, "",
          "'" + extras.front() + "' is not an argument of " + scope + " (see '" + seeHelp + "')");
    } else {
      Report(err, "", std::string(e.what()) + " (see '" + seeHelp + "')");
    }
    return kExitUsage;
  }

  // An absolute folder replaces what came before it: "-C a -C ../b" gives "b", "-C a -C /x" gives
  // "/x".
  std::filesystem::path dir = ".";
  for (const auto& folder : folders) dir /= folder;
  context.dir = folders.empty() ? "." : dir.lexically_normal().string();

  const auto chosen = app.get_subcommands();
  if (chosen.empty()) {
    err << app.get_formatter()->make_help(&app, "brightpost", CLI::AppFormatMode::Normal);
    return kExitUsage;
  }
  // Must come before the lookup in runs, which has no entry for help.
  if (chosen.front() == help) {
    if (topic.empty()) {
      out << app.get_formatter()->make_help(&app, "brightpost", CLI::AppFormatMode::Normal);
      return kExitOk;
    }
    // The empty filter asks for all the subcommands; without an argument only the parsed ones
    // would come back.
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == topic) {
        out << sub->help("brightpost");
        return kExitOk;
      }
    }
    Report(err, "", UnknownWord(app, {"brightpost", topic}).value_or("no command " + topic));
    return kExitUsage;
  }

  // Handlers are tried in order, so the particular types stand before std::exception, which would
  // otherwise take CommandError and lose its file and status.
  try {
    return runs.at(chosen.front())(context);
  } catch (const CommandError& e) {
    Report(err, e.file(), e.what());
    return e.status();
  } catch (const FileInUseError& e) {
    Report(err, e.path(),
           context.waitSeconds > 0
               ? "in use by another program (still held after --wait)"
               : "in use by another program (--wait SECONDS retries it for a while)");
    return kExitInUse;
  } catch (const FileError& e) {
    // The reader of a pipe went away ('brightpost export | head'): it has what it wanted,
    // and a message would only be noise; the status still says the output is not whole.
    if (e.errorNumber() != EPIPE) Report(err, e.path(), WithoutPath(e));
    return kExitFailure;
  } catch (const std::invalid_argument& e) {
    Report(err, "", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    Report(err, "", e.what());
    return kExitFailure;
  }
}

}  // namespace brightpost::cli
