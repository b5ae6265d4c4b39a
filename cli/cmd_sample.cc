// brightpost sample: the sample-list generator of tools/ behind the command line.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "cli/workspace.h"
#include "common/files/local_file_system.h"
#include "common/format/counted.h"
#include "tools/sample_list.h"

#ifndef BRIGHTPOST_SOURCE_DATA_DIR
#define BRIGHTPOST_SOURCE_DATA_DIR ""
#endif

namespace brightpost::cli {
namespace {

// An empty `dir` or `zips` means that the option was not given; RunSample then chooses the
// default.
struct SampleArgs {
  sample::SampleOptions options;
  std::string dir;
  std::string zips;
};

// The shipped ZIP code table: installed, in the build tree, or in the source tree.
std::string DefaultZipTable() {
  // An empty result means not found, both here and for the caller, which turns it into the error
  // that points to --zips.
  std::string found = InstalledDataFile("zip-cities.csv");
  // The first character is tested because an empty macro would make the path a bare
  // zip-cities.csv, looked up in the working folder.
  if (found.empty() && *BRIGHTPOST_SOURCE_DATA_DIR != '\0') {
    const auto source = std::filesystem::path(BRIGHTPOST_SOURCE_DATA_DIR) / "zip-cities.csv";
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(source, error)) found = source.string();
  }
  return found;
}

// Settles the folder and the ZIP table before WriteSampleList is called, so a wrong folder or a
// missing table ends the command with nothing written. The summary line adds the misspelt and
// wrong-case counts to choose the noun: 1 and 0 give "city", 0 and 0 give "cities".
int RunSample(Context& context, const SampleArgs& args) {
  const std::string dir = args.dir.empty() ? context.dir : args.dir;
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    throw CommandError(kExitFailure, dir, "not a folder");
  }
  const std::string zips = args.zips.empty() ? DefaultZipTable() : args.zips;
  if (zips.empty()) {
    // This is a usage error, unlike the folder check above, since naming a table on the command
    // line resolves it.
    throw CommandError(kExitUsage, "zip-cities.csv",
                       "the ZIP code table was not found; name it with --zips");
  }
  // A steady clock is not moved by changes to the system time. The measured span covers reading
  // the ZIP table as well as writing the list.
  const auto start = std::chrono::steady_clock::now();
  const auto table = sample::ReadZipTable(zips);
  const LocalFileSystem files(dir);
  const auto summary = sample::WriteSampleList(files, table, args.options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char timing[32];
  // The output is cut to the buffer if it is too long; an ordinary value such as "12.34 s" needs 8
  // bytes with its terminator.
  std::snprintf(timing, sizeof timing, "%.2f s", seconds);
  *context.out << NormaliseListName(args.options.name).Trimmed() << ": "
               << Counted(summary.records, "record", "records") << " (" << summary.deleted
               << " deleted, " << summary.userRecords << " with user fields, "
               << summary.misspeltCities << " misspelt and " << summary.wrongCaseCities
               << " wrong-case "
               << (summary.misspeltCities + summary.wrongCaseCities == 1 ? "city" : "cities")
               << "), table entry " << summary.tableEntry << ", path \"" << summary.path << "\""
               << (args.options.makeCurrent ? ", current" : "") << ", " << timing << '\n';
  return kExitOk;
}

}  // namespace

// Most options write directly into the SampleOptions that is later handed to WriteSampleList, so
// its defaults hold for whatever is not given.
RunFunction SetupSample(CLI::App& sub) {
  auto args = std::make_shared<SampleArgs>();
  sub.footer(
      "Writes the sample mail list NAME into the folder DIR: NAME.m (the records), NAME.um\n"
      "(user-defined fields), NAME.srt (sorted by last name) and NAME.sel (select codes),\n"
      "and registers it in DIR/mfnames.mai (replacing an entry of the same name).");
  sub.add_option("--dir", args->dir, "the folder of the list (default: the workspace, -C)")
      ->type_name("DIR");
  sub.add_option("--name", args->options.name, "the list's name (upper-cased, cut to 8)")
      ->type_name("NAME")
      ->required();
  // Zero is accepted, so a list without records can be asked for; a negative count is refused by
  // the parser.
  sub.add_option("--records", args->options.records, "how many records to write")
      ->type_name("N")
      ->required()
      ->check(CLI::NonNegativeNumber);
  sub.add_option("--seed", args->options.seed,
                 "seed of the generator (default 1); the same seed gives the same files")
      ->type_name("S");
  sub.add_flag("--current", args->options.makeCurrent,
               "also make it the current list (DIR/current.mai)");
  sub.add_flag("--path-blank", args->options.pathBlank,
               "register a blank path (the programs' working directory) instead of DIR's\n"
               "absolute path (which must fit in 30 characters)");
  // F is a fraction, not a percentage, and both ends are allowed: 0.25 means about a quarter of
  // the cities, while 25 is refused.
  sub.add_option("--bad-cities", args->options.badCities,
                 "misspell about F (0 to 1) of the cities or write them in the wrong case")
      ->type_name("F")
      ->check(CLI::Range(0.0, 1.0));
  // At the stated default of 0.03, a list of 1000 records gets about 30 deleted ones.
  sub.add_option("--deleted", args->options.deleted,
                 "mark about F of the records deleted (default 0.03)")
      ->type_name("F")
      ->check(CLI::Range(0.0, 1.0));
  sub.add_option("--zips", args->zips,
                 "the ZIP code table (zip,city,state; default: the installed one)")
      ->type_name("FILE");
  // Capturing the pointer keeps the option targets alive through the parse and lets RunSample see
  // the parsed values; a copy of the struct taken here would still hold the defaults.
  return [args](Context& context) { return RunSample(context, *args); };
}

}  // namespace brightpost::cli
