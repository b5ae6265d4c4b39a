#pragma once
// brightpost labels. Its options are read by the command (SetupLabels), which then runs
// brightpost-labels, a program of its own, with the same arguments: only that program links
// the label engine and its libraries (cairo, CUPS, zint), so no other command loads them.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace brightpost::cli {

inline constexpr char kLabelsProgram[] = "brightpost-labels";
inline constexpr char kLabelsSummary[] =
    "print address labels or envelopes: a PDF file or a printer";

struct LabelsArgs {
  std::string name;
  std::string stock;
  bool stocks = false;
  bool printers = false;
  std::string order = "record";
  std::string start = "1,1";
  int copies = 1;
  std::string barcode = "none";
  bool postalForm = false;
  std::string selectCodes;
  std::string codeLogic = "any";
  std::vector<std::string> states;
  std::string zip;
  std::string output;
  std::string printer;
  std::string raw;
  int rawPort = 1;
  bool alignment = false;
};

// The subcommand's footer, arguments and options, bound to `args`.
void AddLabelsOptions(CLI::App& sub, LabelsArgs& args);

// Where the command looks for brightpost-labels, in order: beside the running program
// `self` (the build tree, or a folder of its own), the libexec folder of the installation
// it is part of (PREFIX/bin/brightpost -> PREFIX/libexec/brightpost), the configured one.
std::vector<std::string> LabelsProgramPlaces(const std::string& self);

// The labels job itself (labels_run.cc, linked only into brightpost-labels).
int RunLabels(Context& context, const LabelsArgs& args);

}  // namespace brightpost::cli
