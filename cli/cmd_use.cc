// brightpost use NAME: makes a registered list current.

#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "cli/workspace.h"

namespace brightpost::cli {

RunFunction SetupUse(CLI::App& sub) {
  auto name = std::make_shared<std::string>();
  sub.footer(
      "Makes the registered list NAME (letter case does not matter) the current list, the\n"
      "one the programs work on: writes its name into current.mai as the suite does.");
  sub.add_option("name", *name, "the list to make current")->type_name("NAME")->required();
  return [name](Context& context) {
    // required() only makes sure that an argument is given; one given as an empty string is caught
    // here, before the workspace is opened.
    if (name->empty()) throw CommandError(kExitUsage, "", "the list name is empty");
    const Workspace workspace(context, Need::kWorkspace);
    // The lookup comes before the write, and what is written is the entry's own name, not the
    // typed one, whose letter case may differ.
    const lists::ListEntry list = workspace.FindList(*name);
    lists::WriteCurrentName(workspace.opener(), list.Name());
    *context.out << list.Name() << " is the current list\n";
    return kExitOk;
  };
}

}  // namespace brightpost::cli
