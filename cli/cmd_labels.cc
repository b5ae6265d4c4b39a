// brightpost labels: its options, parsed by the command itself (so that `brightpost help`,
// `brightpost labels --help` and every mistake on its command line are answered as by the
// other commands) and again by brightpost-labels, the program that prints (labels_main.cc),
// which the command runs in its place with the same arguments.

#include "cli/cmd_labels.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>

#ifndef BRIGHTPOST_INSTALL_LIBEXEC_DIR
// A build may define this folder itself, and the path here is used only when it does not. It has
// to stay a string literal, because LabelsProgramPlaces joins "/" to it by literal concatenation.
#define BRIGHTPOST_INSTALL_LIBEXEC_DIR "/usr/local/libexec/brightpost"
#endif
#ifndef BRIGHTPOST_LIBEXEC_SUBDIR
#define BRIGHTPOST_LIBEXEC_SUBDIR "libexec/brightpost"
#endif

namespace brightpost::cli {

namespace fs = std::filesystem;

// The result is in order of preference and does not check that any path exists; RunLabelsProgram
// does that. For /opt/bp/bin/brightpost the first two places are /opt/bp/bin/brightpost-labels and
// /opt/bp/libexec/brightpost/brightpost-labels, if the subfolder macro has its default. An empty
// `self` leaves the configured place alone.
std::vector<std::string> LabelsProgramPlaces(const std::string& self) {
  std::vector<std::string> places;
  if (!self.empty()) {
    const fs::path dir = fs::path(self).parent_path();
    places.push_back((dir / kLabelsProgram).string());
    places.push_back((dir.parent_path() / BRIGHTPOST_LIBEXEC_SUBDIR / kLabelsProgram).string());
  }
  const std::string configured = std::string(BRIGHTPOST_INSTALL_LIBEXEC_DIR "/") + kLabelsProgram;
  // A program in /usr/local/bin derives the configured path as its second place when both macros
  // have their defaults, so it is not listed twice. The size test comes first because places[1]
  // does not exist when `self` was empty.
  if (places.size() < 2 || places[1] != configured) places.push_back(configured);
  return places;
}

namespace {

// Replaces this process with brightpost-labels given the same arguments; returns only when
// no program could be run.
int RunLabelsProgram(Context& context) {
  // With the error_code overload, a /proc that cannot be read does not throw; the search then
  // falls back to the configured place.
  std::error_code error;
  std::string self = fs::read_symlink("/proc/self/exe", error).string();
  if (error) self.clear();
  // These pointers borrow the characters of the strings in context.commandLine, so that vector
  // must stay unchanged until execv. The const_cast only satisfies execv's signature, and the null
  // pointer added last marks the end of the list.
  std::vector<char*> argv;
  for (const std::string& arg : *context.commandLine)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // A successful execv discards this process's memory, including text still buffered in the
  // streams, so both are flushed first.
  context.out->flush();
  context.err->flush();
  std::string tried;
  for (const std::string& place : LabelsProgramPlaces(self)) {
    // A missing or non-executable file is no error yet: its path is noted for the final message
    // and the next place is tried.
    if (::access(place.c_str(), X_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + place;
      continue;
    }
    ::execv(place.c_str(), argv.data());
    // Reached only when execv fails, since it does not return on success. The search stops here,
    // so a program that is present but cannot start is reported by its own path and not hidden by
    // a later place.
    throw CommandError(kExitFailure, place, std::string("cannot run: ") + std::strerror(errno));
  }
  throw CommandError(kExitFailure, "",
                     std::string("the label printer ") + kLabelsProgram +
                         " is not installed (looked for " + tried + ")");
}

}  // namespace

RunFunction SetupLabels(CLI::App& sub) {
  // The options are checked here (the values kept until the end of the parse);
  // brightpost-labels reads them again.
  auto args = std::make_shared<LabelsArgs>();
  AddLabelsOptions(sub, *args);
  // The options hold references into *args, and parsing happens after this function has returned.
  // The captured shared_ptr keeps them valid, even though the lambda body never reads the values.
  return [args](Context& context) { return RunLabelsProgram(context); };
}

// Each option writes straight into its field of `args`, so `args` must outlive the parse. An
// option that is not given leaves the default set in LabelsArgs, which is why the defaults named
// in these help texts have to match that struct.
void AddLabelsOptions(CLI::App& sub, LabelsArgs& args) {
  sub.footer(
      "Prints the records of the list NAME (or the current list) as address labels or\n"
      "envelopes: a PDF file (-o), a CUPS printer queue (--printer) or raw text for\n"
      "continuous-form and dot-matrix printers (--raw, a queue or a device file, with the\n"
      "printer codes of setup.mai). --stocks lists the stocks; a stock of your own goes in\n"
      "labelstocks.txt in the workspace. The return address, the barcode's mailer ID and\n"
      "serial numbers and the printer offsets are kept in labels.cfg (see brightpost-files(5)).\n"
      "Deleted records are left out. A line too long for its label shrinks down to 8 points\n"
      "and is then cut with a mark; the summary on stderr counts them.");
  sub.add_option("name", args.name, "the list (default: the current list)")->type_name("NAME");
  sub.add_option("--stock", args.stock, "the label sheet, roll or envelope (see --stocks)")
      ->type_name("ID");
  sub.add_flag("--stocks", args.stocks, "list the stocks and exit");
  sub.add_flag("--printers", args.printers, "list the CUPS printer queues and exit");
  sub.add_option("--order", args.order, "record (default), sorted, reverse or bulk")
      ->check(CLI::IsMember({"record", "sorted", "reverse", "bulk"}));
  // The value stays text here and has no check, so the parser accepts a malformed ROW,COL as
  // readily as "2,3".
  sub.add_option("--start", args.start, "the first label's row and column on a part-used sheet")
      ->type_name("ROW,COL");
  // Both ends of the range are allowed; 0 or 1001 is refused while the command line is parsed,
  // before any program is started.
  sub.add_option("--copies", args.copies, "labels of each record (default 1)")
      ->check(CLI::Range(1, 1000));
  sub.add_option("--barcode", args.barcode,
                 "imb (the Intelligent Mail barcode), postnet (legacy) or none (default)")
      ->check(CLI::IsMember({"imb", "postnet", "none"}));
  sub.add_flag("--postal-form", args.postalForm, "upper case without punctuation");
  sub.add_option("--select-code", args.selectCodes, "only records with these select codes")
      ->type_name("CODES");
  sub.add_option("--code-logic", args.codeLogic,
                 "any (default), all, or exact: how --select-code matches")
      ->check(CLI::IsMember({"any", "all", "exact"}));
  // The target is a vector, so several states can be collected, whereas --select-code fills one
  // string.
  sub.add_option("--state", args.states, "only records of these states")->type_name("ST");
  sub.add_option("--zip", args.zip, "only records whose ZIP code lies in this range")
      ->type_name("FROM-TO");
  sub.add_option("-o,--output", args.output, "write a PDF file")->type_name("FILE.pdf");
  sub.add_option("--printer", args.printer, "send the job to this CUPS queue")->type_name("QUEUE");
  sub.add_option("--raw", args.raw, "raw text to a CUPS raw queue or a device file")
      ->type_name("QUEUE|DEVICE");
  sub.add_option("--port", args.rawPort, "whose codes of setup.mai --raw sends: 1 or 2")
      ->check(CLI::Range(1, 2));
  sub.add_flag("--alignment", args.alignment,
               "print an alignment page (cell outlines, corner marks) instead of labels");
}

}  // namespace brightpost::cli
