// brightpost sort [NAME] --by KEY[,KEY...]: writes a list's sorted-order file.

#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/workspace.h"
#include "common/format/counted.h"
#include "common/lists/sort_order.h"

namespace brightpost::cli {
namespace {

struct SortArgs {
  std::string name;
  std::string by;
};

// The keys are parsed before the workspace is opened, so a bad --by ends as a usage error before a
// list is looked up or locked. `opened` then lives until the return, so the mail file stays open
// in shared mode for the whole sort and the result line.
int RunSort(Context& context, const SortArgs& args) {
  std::vector<lists::SortKey> keys;
  try {
    keys = lists::ParseSortKeys(args.by);
  } catch (const std::invalid_argument& e) {
    throw CommandError(kExitUsage, "", std::string("--by: ") + e.what());
  }
  const Workspace workspace(context, Need::kWorkspace);
  OpenedList opened = workspace.OpenList(args.name, OpenMode::kShared);
  const std::string sortName = opened.list.FileName(".srt");
  // A program that has the old file open refuses the sort; the keys are kept for the
  // programs that offer to sort the list again after changing it.
  lists::ListSort sort(workspace.files(), workspace.opener(), opened.list.Name(), sortName);
  // Declared outside the inner block because the result line needs the count after `progress` is
  // gone.
  std::int64_t written = 0;
  {
    // The total is twice the record count: a list of 500 records is shown against 1000. The
    // callback therefore passes on only the done count and ignores the total that the sort offers.
    // The block ends the progress display before the result line goes to `context.out`.
    Progress progress(context, "sorting " + opened.list.Name(), 2 * opened.mail.RecordCount());
    try {
      written = sort.Run(opened.mail, keys,
                         [&progress](std::int64_t done, std::int64_t) { progress.Update(done); });
    } catch (const std::length_error& e) {
      // A length_error from the sort becomes an ordinary command failure that names the mail file.
      // Other exceptions pass through unchanged.
      throw CommandError(kExitFailure, opened.mail.path(), e.what());
    }
  }
  // Formatted from the parsed keys, not from the text of --by, so the message shows the order as
  // the sort understood it.
  const std::string order = lists::FormatSortKeys(keys);
  *context.out << opened.list.Name() << ": " << Counted(written, "record", "records")
               << " in the order " << order << " written to " << sortName << '\n';
  return kExitOk;
}

}  // namespace

RunFunction SetupSort(CLI::App& sub) {
  // add_option binds references to these strings and fills them during the parse, after this
  // function has returned. The returned function shares ownership, so it must be kept until the
  // parse and the run are over.
  auto args = std::make_shared<SortArgs>();
  sub.footer(
      "Writes the sorted-order file NAME.srt of the list NAME (default: the current list),\n"
      "the order formletter walks when asked for sorted order. It holds every record of\n"
      "the list, deleted ones included, so its length matches the list's.\n"
      "\n"
      "Keys (-KEY sorts that key descending):\n" +
      lists::SortFieldHelp() +
      "\n"
      "The sort is stable: records with equal keys keep their list order. Blank keys sort\n"
      "last, ascending or descending. Text compares case-blind (a-z and the accented\n"
      "letters that have capitals in CP437 count as those capitals), then in CP437 code\n"
      "order. The mail file is read under a shared lock. The new NAME.srt is written beside\n"
      "the old one and renamed over it when complete, so that a stopped sort leaves the\n"
      "old file whole; the old file is held under the write lock meanwhile (a link there\n"
      "is replaced, not followed). The keys are kept in sortkeys.mai, for the programs that\n"
      "offer to sort the list again after changing it.");
  sub.add_option("name", args->name, "the list (default: the current list)")->type_name("NAME");
  sub.add_option("--by", args->by, "the keys, most significant first: zip,-last")
      ->type_name("KEY[,KEY...]")
      ->required();
  return [args](Context& context) { return RunSort(context, *args); };
}

}  // namespace brightpost::cli
