#pragma once
// The brightpost command: git-style subcommands over the suite's lists. Main parses the
// command line (CLI11), runs one subcommand and turns every failure into one line on
// stderr, "brightpost: FILE: what is wrong", and the documented exit status.

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace brightpost::cli {

// The exit statuses, the same for every subcommand.
enum ExitStatus : int {
  kExitOk = 0,
  kExitProblems = 1,  // check found problems; import refused rows
  kExitUsage = 2,     // the command line is wrong
  kExitInUse = 3,     // a file is held by another program (after --wait, if given)
  kExitFailure = 4,   // anything else: a missing list, an unreadable file, a full disk
};

// A failure a subcommand reports: printed as "brightpost: FILE: message" (or
// "brightpost: message" when no file is named), the command ends with `status`.
class CommandError : public std::runtime_error {
 public:
  CommandError(int status, std::string file, const std::string& message);
  int status() const { return status_; }
  const std::string& file() const { return file_; }

 private:
  int status_;
  std::string file_;
};

// What every subcommand gets: the global options and where to write.
struct Context {
  std::string dir = ".";      // -C DIR: the workspace folder
  double waitSeconds = 0;     // --wait SECONDS: how long a refused lock is retried
  bool showProgress = false;  // stderr is a terminal: long jobs draw a progress bar there
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  const std::vector<std::string>* commandLine = nullptr;  // the arguments, args[0] first
};

// Runs a parsed subcommand; returns its exit status (or throws CommandError, FileError).
using RunFunction = std::function<int(Context&)>;

// One subcommand. `setup` adds the subcommand's options and arguments to `sub` and returns
// the function that runs it once the command line has been parsed; the options it binds
// must live in that function (capture them by shared_ptr or by value).
struct CommandSpec {
  std::string name;
  std::string summary;  // one line for `brightpost help`
  std::function<RunFunction(CLI::App& sub)> setup;
};

// The subcommands, in the order `brightpost help` lists them. New subcommands are added
// to the list in commands.cc.
const std::vector<CommandSpec>& Commands();

// Runs the command line (args[0] is the program name). `stderrIsTerminal` turns on the
// progress bars. Returns the exit status.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         bool stderrIsTerminal);
// The same with the subcommands `commands` (brightpost-labels has only its own); in
// cli.cc, apart from the table of all of them (commands.cc) and what they link.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         bool stderrIsTerminal, const std::vector<CommandSpec>& commands);

}  // namespace brightpost::cli
