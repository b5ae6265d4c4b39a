/*
 * The program's subcommands are gathered here in one table, each row joining a name and a help
 * line to the setup function that adds its options. The shorter Main hands that table to the
 * general Main, which receives the commands as an argument and so does not depend on this list.
 */
#include "cli/commands.h"

#include "cli/cmd_labels.h"

namespace brightpost::cli {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<CommandSpec>& Commands() {
  // A new subcommand: write its SetupNAME (cmd_NAME.cc), declare it in commands.h, add its
  // line here and its source to cli/CMakeLists.txt.
  static const std::vector<CommandSpec> kCommands = {
      {"init", "make a workspace folder the programs can start in", SetupInit},
      {"lists", "show the table of lists: records, user fields, files, the current one",
       SetupLists},
      {"use", "make a registered list the current list", SetupUse},
      {"check", "report everything wrong in a list's files, one line per finding", SetupCheck},
      {"sort", "write a list's sorted-order file (the order formletter walks)", SetupSort},
      {"export", "write a list as a table: CSV, tab-separated text or JSON lines", SetupExport},
      {"import", "make a new registered list from a CSV table", SetupImport},
      {"duplicates", "find records that are likely one person or household; mark them deleted",
       SetupDuplicates},
      {"sample", "write a realistic sample list of any size", SetupSample},
      {"labels", kLabelsSummary, SetupLabels},
  };
  return kCommands;
}

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         bool stderrIsTerminal) {
  return Main(args, out, err, stderrIsTerminal, Commands());
}

}  // namespace brightpost::cli
