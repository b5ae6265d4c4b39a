#pragma once
// The subcommands of the brightpost command: each file cmd_NAME.cc defines one
// SetupNAME, which adds the subcommand's options to its CLI11 App and returns the
// function that runs it. The list of them, in help order, is in commands.cc.

#include <CLI/CLI.hpp>

#include "cli/cli.h"

namespace brightpost::cli {

RunFunction SetupInit(CLI::App& sub);
RunFunction SetupLists(CLI::App& sub);
RunFunction SetupUse(CLI::App& sub);
RunFunction SetupCheck(CLI::App& sub);
RunFunction SetupSort(CLI::App& sub);
RunFunction SetupSample(CLI::App& sub);
RunFunction SetupExport(CLI::App& sub);
RunFunction SetupImport(CLI::App& sub);
RunFunction SetupDuplicates(CLI::App& sub);
RunFunction SetupLabels(CLI::App& sub);

}  // namespace brightpost::cli
