#pragma once
// The sample-list generator: writes a realistic mail list (.m, .um, .srt, .sel),
// registers it in mfnames.mai and optionally makes it the current list. Used by the
// `brightpost sample` command, by tests and by benchmarks; the same seed gives the same bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "common/files/file_system.h"
#include "common/format/mail_record.h"
#include "tools/zip_table.h"

namespace brightpost::sample {

struct SampleOptions {
  std::string name = "SAMPLE";  // the list's name; stored upper-cased, cut to 8
  std::int64_t records = 1000;
  std::uint64_t seed = 1;
  bool makeCurrent = false;  // write current.mai naming the list
  bool pathBlank = false;    // register a blank path (working directory) instead of the folder
  double badCities = 0.0;    // fraction of records whose city is misspelt or in the wrong case
  double deleted = 0.03;     // fraction of records marked deleted
};

struct SampleSummary {
  std::int64_t records = 0;
  std::int64_t deleted = 0;
  std::int64_t userRecords = 0;  // records of the .um file
  std::int64_t misspeltCities = 0;
  std::int64_t wrongCaseCities = 0;
  std::int64_t tableEntry = 0;  // record number of the list's entry in mfnames.mai
  std::string path;             // the path stored in the entry
};

// The user-defined fields every sample list carries (types C, D and N).
std::array<UserFieldDef, 10> SampleUserFields();

// Writes the list into the folder `files` is rooted at (existing files of the list are
// replaced; an existing table entry of the same name is rewritten in place, otherwise one
// is appended). Throws FileError, or std::invalid_argument for unusable options (no ZIP
// codes, a negative count, a folder path longer than the table's 30 characters).
SampleSummary WriteSampleList(const FileSystem& files, const std::vector<ZipCity>& zips,
                              const SampleOptions& options);

}  // namespace brightpost::sample
