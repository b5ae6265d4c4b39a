#include "formletter/formletter.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "common/files/local_path.h"
#include "common/format/mail_record.h"
#include "common/startup/suite_files.h"
#include "formletter/merge_options.h"
#include "formletter/merge_walk.h"
#include "formletter/merge_writer.h"
#include "formletter/option_screens.h"
#include "formletter/selection_names.h"
#include "selection/user_fields.h"

namespace brightpost::formletter {
namespace {

constexpr char kMainMenu[] = "mainmenu";
constexpr char kCriteriaTitle[] = "Create Mail Merge File Selection Options";
constexpr int kPromptColumn = 10;

constexpr char kUnsortedText[] =
    "A check has been made and the file was determined to be unsorted.";

constexpr char kOpenErrorText[] = "<<< Error opening output file >>>";

// The sorted order is only trusted while .srt has one entry per mail record; otherwise
// the message, and the program ends before anything is written.
void CheckSortedOrder(Session& session, const RecordFile& mailFile, const RecordFile& sortedFile) {
  if (sortedFile.RecordCount() == mailFile.RecordCount()) return;
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.PrintAt(5, kPromptColumn, kUnsortedText);
  ui.TimedMessageWait(session.context().messageSeconds);
  HandOver(kMainMenu);
}

// The output file has its own trap: every failure of this open (an empty name, a missing
// folder, a file held by another program or by this one, one of the suite's own files or
// a file of any list, which a merge file must never replace) is the message and the end
// of the run, never the file-in-use dialogue.
TextWriter OpenOutput(Session& session, const MergeOptions& options) {
  // Names typed with DOS separators and drives reach the same folders as the list's.
  const std::string name = LocalPath(options.outputFileName);
  if (!name.empty()) {
    try {
      if (IsSuiteFile(session.files(), name)) throw FileError(name, 0, "a file of the suite");
      return options.writeMode == 'A' ? session.files().AppendText(name)
                                      : session.files().CreateText(name);
    } catch (const FileError&) {
      // FileInUseError included: the message below.
    }
  }
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.PrintAt(5, kPromptColumn, kOpenErrorText);
  ui.TimedMessageWait(session.context().messageSeconds);
  HandOver(kMainMenu);
}

class OutputSink final : public ByteSink {
 public:
  explicit OutputSink(TextWriter& output) : output_(output) {}
  void Write(std::string_view bytes) override { output_.Write(bytes); }

 private:
  TextWriter& output_;
};

}  // namespace

void Run(Session& session) { Run(session, &EnterSelectionCriteria); }

void Run(Session& session, const CriteriaScreen& criteriaScreen) {
  session.Start();
  const RecordFile mailFile = session.OpenListFile(".m", MailRecord::kSize);
  session.RequireRecords(mailFile);
  const RecordFile sortedFile = session.OpenListFile(".srt", kSortedEntrySize);
  // A list without user fields has a .um all the same; a record length of 0 cannot be
  // opened, and nothing of the file is read then.
  const UserFieldLayout layout = LayoutOfUserFields(session.context().userFields);
  const RecordFile userFile =
      session.OpenListFile(".um", static_cast<std::size_t>(std::max(layout.recordLength, 1)));

  const SelectionCriteria criteria =
      criteriaScreen(session, CriteriaScreenInput{.screenTitle = kCriteriaTitle,
                                                  .screenKind = 'M',
                                                  .recordCount = mailFile.RecordCount(),
                                                  .exitLetter = 'M'});
  MergeOptions options;
  EnterFileOrder(session, options);
  if (options.sortedOrder) CheckSortedOrder(session, mailFile, sortedFile);
  EnterFieldsAndFile(session, options);
  if (NeedsDateFormat(options.fieldSlots, session.context().userFields)) {
    EnterDateFormat(session, options);
  }
  if (NeedsGenericSalutation(options.fieldSlots)) EnterSalutation(session, options);

  TextWriter output = OpenOutput(session, options);
  OutputSink sink(output);
  Walk(session, criteria, options, ListFiles{mailFile, sortedFile, userFile}, sink);
  output.Close();  // a failure to complete the file is reported, not taken for success
  session.ui().Refresh();
  HandOver(kMainMenu);
}

}  // namespace brightpost::formletter
