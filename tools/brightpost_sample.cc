// brightpost-sample: writes a realistic sample mail list into a folder.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/install/data_dir.h"
#include "tools/sample_list.h"

#ifndef BRIGHTPOST_SOURCE_DATA_DIR
#define BRIGHTPOST_SOURCE_DATA_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using brightpost::sample::SampleOptions;

constexpr const char* kUsage =
    "usage: brightpost-sample --dir DIR --name NAME --records N [options]\n"
    "\n"
    "Writes the sample mail list NAME into the folder DIR: NAME.m (the records),\n"
    "NAME.um (user-defined fields), NAME.srt (sorted by last name) and NAME.sel (select\n"
    "codes), and registers it in DIR/mfnames.mai (replacing an entry of the same name).\n"
    "\n"
    "  --seed S           seed of the generator (default 1); the same seed gives the same files\n"
    "  --current          also make it the current list (DIR/current.mai)\n"
    "  --path-blank       register a blank path (the programs' working directory) instead\n"
    "                     of DIR's absolute path (which must fit in 30 characters)\n"
    "  --bad-cities F     misspell about F (0 to 1) of the cities or write them in the wrong case\n"
    "  --deleted F        mark about F of the records deleted (default 0.03)\n"
    "  --zips FILE        the ZIP code table (zip,city,state; default: the installed one)\n"
    "  --help             show this text\n";

// Ending the process here lets the parsers and the value lambda call this on bad input with no
// return of their own. Status 2 marks a wrong command line; main returns 1 when the run itself
// fails.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "brightpost-sample: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

double ParseFraction(const std::string& option, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The whole text must be used up, so "0.5x" and "" are refused. The range test is written as a
  // negation because strtod also reads "nan", for which both comparisons are false.
  if (end == text || *end != '\0' || !(value >= 0.0 && value <= 1.0)) {
    UsageError(option + " needs a number from 0 to 1");
  }
  return value;
}

std::uint64_t ParseWhole(const std::string& option, const char* text) {
  char* end = nullptr;
  // strtoull reports overflow only through errno and does not reset it on success, so an old value
  // would look like a failure of this call.
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // strtoull itself accepts "-1" and returns 18446744073709551615, hence the test of the first
  // character.
  if (end == text || *end != '\0' || errno != 0 || text[0] == '-') {
    UsageError(option + " needs a whole number");
  }
  return value;
}

// The shipped table: where the suite keeps its data, else in the source tree this
// program was built from.
std::string DefaultZipTable() {
  const fs::path installed = brightpost::FindDataFile("zip-cities.csv");
  if (!installed.empty()) return installed.string();
  std::error_code error;
  const fs::path source = fs::path(BRIGHTPOST_SOURCE_DATA_DIR) / "zip-cities.csv";
  // Without the test for an empty folder the joined path would be plain "zip-cities.csv", looked
  // up in the working directory. The error argument keeps is_regular_file from throwing.
  if (*BRIGHTPOST_SOURCE_DATA_DIR != '\0' && fs::is_regular_file(source, error)) {
    return source.string();
  }
  // An empty result means no table was found; main turns it into a usage error that points to
  // --zips.
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  SampleOptions options;
  std::string dir;
  std::string zips;
  // These flags tell a missing option from one that was given: --records 0 is valid and makes an
  // empty list.
  bool haveName = false;
  bool haveRecords = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option. A value that starts with dashes is accepted as it stands.
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--dir") {
      dir = value();
    } else if (arg == "--name") {
      options.name = value();
      haveName = true;
    } else if (arg == "--records") {
      // A number above the signed range turns negative in this cast, and WriteSampleList then
      // refuses it as out of range.
      options.records = static_cast<std::int64_t>(ParseWhole(arg, value()));
      haveRecords = true;
    } else if (arg == "--seed") {
      options.seed = ParseWhole(arg, value());
    } else if (arg == "--current") {
      options.makeCurrent = true;
    } else if (arg == "--path-blank") {
      options.pathBlank = true;
    } else if (arg == "--bad-cities") {
      options.badCities = ParseFraction(arg, value());
    } else if (arg == "--deleted") {
      options.deleted = ParseFraction(arg, value());
    } else if (arg == "--zips") {
      zips = value();
    } else {
      UsageError("unknown option " + arg);
    }
  }
  if (dir.empty()) UsageError("--dir is required");
  if (!haveName) UsageError("--name is required");
  if (!haveRecords) UsageError("--records is required");
  // Looked up only after all options are read, so a table named with --zips needs no installed
  // one.
  if (zips.empty()) zips = DefaultZipTable();
  if (zips.empty()) UsageError("the ZIP code table was not found; name it with --zips");

  try {
    std::error_code error;
    // The folder has to exist already, as it is not created here. The overload with an error code
    // makes an unreadable path count as no folder.
    if (!fs::is_directory(dir, error)) {
      std::fprintf(stderr, "brightpost-sample: %s is not a folder\n", dir.c_str());
      return 1;
    }
    // The time printed at the end includes reading the ZIP table as well as writing the list.
    const auto start = std::chrono::steady_clock::now();
    const auto table = brightpost::sample::ReadZipTable(zips);
    const brightpost::FileSystem files(dir);
    const auto summary = brightpost::sample::WriteSampleList(files, table, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %lld records (%lld deleted, %lld with user fields, %lld misspelt and %lld "
        "wrong-case cities), table entry %lld, path \"%s\"%s, %.2f s\n",
        brightpost::NormaliseListName(options.name).Trimmed().c_str(),
        static_cast<long long>(summary.records), static_cast<long long>(summary.deleted),
        static_cast<long long>(summary.userRecords), static_cast<long long>(summary.misspeltCities),
        static_cast<long long>(summary.wrongCaseCities), static_cast<long long>(summary.tableEntry),
        summary.path.c_str(), options.makeCurrent ? ", current" : "", seconds);
  } catch (const std::exception& e) {
    // Refused options, such as a folder path that is too long, arrive here as exceptions with
    // their own text.
    std::fprintf(stderr, "brightpost-sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
