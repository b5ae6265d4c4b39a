/*
 * Merges two lists into a new one under names typed by the user, then hands over to the main menu.
 * Run repeats the name screen until EnterNames yields three well-formed names and CheckNames
 * accepts them against the registered lists. The accepted names and looked-up paths travel in one
 * MergeRequest through the copy, merge and registration calls, whose order matters: the copy's
 * result feeds the merge, and registration comes last.
 */
#include "combine/combine.h"

#include <array>
#include <string>

#include "common/ui/field_editor.h"

namespace brightpost::combine {
namespace {

constexpr char kMainMenu[] = "mainmenu";

// The name screen.
constexpr BoxGeometry kNameBox{3, 3, 11, 70};
constexpr int kPromptColumn = 10;
constexpr int kFieldColumn = 54;
constexpr int kFieldLength = 8;
constexpr int kFieldRows[] = {5, 7, 9};
// Each prompt, its marker and its dots run up to the field, which starts at column 54.
constexpr const char* kPrompts[] = {
    "Enter name of first file to be merged\x10......",
    "Enter name of second file to be merged\x10.....",
    "Enter name of the new file to be created\x10...",
};
constexpr char kEscHint[] = "(Esc: Exit)";
constexpr char kInvalidName[] = "<<< Invalid File Name >>>";
constexpr int kInvalidNameOffset = 15;  // the message starts this far left of the field
// Must be at least as long as the message it wipes: 25 characters from column 39 (54 - 15) end at
// 63, and 30 blanks reach 68.
constexpr int kInvalidNameBlanks = 30;

// The checks.
constexpr char kFirstMissing[] = "The first file does not exist.";
constexpr char kSecondMissing[] = "The second file does not exist.";
constexpr char kNewExistsBefore[] = "The new file, ";
constexpr char kNewExistsAfter[] = ", already exists.";
constexpr char kSameFiles[] = "The first and second files are the same.";

// The working screens.
constexpr char kPleaseWait[] = "Please wait during setup...";
constexpr BoxGeometry kMergingBox{3, 5, 7, 75};

// The closing screen.
constexpr BoxGeometry kDoneBox{3, 3, 14, 70};
constexpr int kDoneColumn = 7;
constexpr const char* kDoneLines[] = {
    "unindexed in this new file. If you want to index the",
    "unindexed records, run the reindex program found on the",
    "utilities menu. Also, only the main data files have been",
    "merged. The user defined file (fields) have not been merged.",
};
constexpr char kPressAnyKey[] = "Press any key to return to main menu...";

// Paints the fixed parts only, with all three fields as filler, before EnterNames edits them one
// by one.
void DrawNameScreen(Session& session) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  for (int i = 0; i < 3; ++i) {
    ui.PrintAt(kFieldRows[i], kPromptColumn, kPrompts[i]);
    ui.PrintAt(kFieldRows[i], kFieldColumn, std::string(kFieldLength, static_cast<char>(kFiller)));
  }
  ui.DrawBox(kNameBox, session.context().screenAttribute);
  ui.PrintAt(12, 55, kEscHint);
}

// Clears the whole screen, so the name screen has to be drawn again before names can be
// re-entered.
void ShowCheckFailure(Session& session, const std::string& message) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.PrintAt(5, 10, message);
  ui.TimedMessageWait(session.context().messageSeconds);
}

void ShowMergedScreen(Session& session, const MergeRequest& request) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.Beep();
  ui.DrawBox(kDoneBox, session.context().screenAttribute);
  ui.PrintAt(5, kDoneColumn,
             request.firstName + " and " + request.secondName + " have been merged into " +
                 request.newName + ".");
  ui.PrintAt(6, kDoneColumn, request.newName + " is now the current file. Some records will be");
  int row = 7;
  for (const char* line : kDoneLines) ui.PrintAt(row++, kDoneColumn, line);
  ui.PrintAt(12, kDoneColumn, kPressAnyKey);
  // Run hid the cursor for the working screens; it returns here for the key wait.
  ui.ShowCursor(true);
}

}  // namespace

// Accepts 1 to 8 ASCII letters or digits. The explicit ranges keep the locale out of it, and
// blanks, dots and path separators fail: "LIST01" passes, "MY LIST" and "A.B" do not.
bool IsValidListName(std::string_view name) {
  if (name.empty() || name.size() > kFieldLength) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Walks `field` from 0 to 2 and returns only once each name has passed IsValidListName on the way
// forward.
TypedNames EnterNames(Session& session) {
  Ui& ui = session.ui();
  const FieldVariant variant = TextVariant(false, kMainMenu);
  std::array<std::string, 3> entries;
  int field = 0;
  while (field < 3) {
    const int row = kFieldRows[field];
    const FieldEntryResult result = FieldEntry(ui, variant, row, kFieldColumn, kFieldLength,
                                               entries[static_cast<size_t>(field)]);
    // Stored before the exit is examined, so text typed so far is still there when the user steps
    // back and returns.
    entries[static_cast<std::size_t>(field)] = result.entryText;
    // Tested before the empty and validity checks, so a blank or malformed entry never blocks
    // stepping back; it is checked when the field is next left forwards.
    if (result.exit == FieldExit::kBack) {
      if (field == 0) {
        ui.Beep();
      } else {
        --field;
      }
      continue;
    }
    // An empty name in any of the three fields, not just the first, leaves for the main menu.
    if (result.entryText.empty()) HandOver(kMainMenu);
    if (!IsValidListName(result.entryText)) {
      const int messageColumn = kFieldColumn - kInvalidNameOffset;
      ui.PrintAt(row + 1, messageColumn, kInvalidName);
      ui.TimedMessageWait(session.context().messageSeconds);
      ui.PrintAt(row + 1, messageColumn, std::string(kInvalidNameBlanks, ' '));
      // The retry starts from an empty field instead of the refused text.
      entries[static_cast<std::size_t>(field)].clear();
      continue;
    }
    ++field;
  }
  return TypedNames{entries[0], entries[1], entries[2]};
}

// Reports only the first failure found, and returns a request only when all four checks pass.
std::optional<MergeRequest> CheckNames(Session& session, const TypedNames& names) {
  const TableLookup first = session.LookUpList(names.first);
  if (!first.found) {
    ShowCheckFailure(session, kFirstMissing);
    return std::nullopt;
  }
  const TableLookup second = session.LookUpList(names.second);
  if (!second.found) {
    ShowCheckFailure(session, kSecondMissing);
    return std::nullopt;
  }
  // Both sources are known to exist by now, so this also refuses a new name that repeats one of
  // them.
  if (session.LookUpList(names.created).found) {
    ShowCheckFailure(session, kNewExistsBefore + names.created + kNewExistsAfter);
    return std::nullopt;
  }
  // Compares normalised forms, so two spellings that normalise alike count as one list.
  if (NormaliseListName(names.first) == NormaliseListName(names.second)) {
    ShowCheckFailure(session, kSameFiles);
    return std::nullopt;
  }
  MergeRequest request;
  request.firstName = names.first;
  request.secondName = names.second;
  request.newName = names.created;
  // The directories come from the looked-up entries, not from what was typed.
  request.firstPath = DirectoryPrefix(first.entry.path.View());
  request.secondPath = DirectoryPrefix(second.entry.path.View());
  request.firstEntryRecord = first.recordNumber;
  return request;
}

void Run(Session& session) {
  session.Start();
  std::optional<MergeRequest> request;
  // A refused set of names is dropped whole: EnterNames keeps its entries locally, so each round
  // begins with three empty fields.
  while (!request) {
    DrawNameScreen(session);
    request = CheckNames(session, EnterNames(session));
  }
  OpenCurrentFileForWriting(session).Close();  // a current.mai that cannot be written stops it now
  Ui& ui = session.ui();
  ui.ShowCursor(false);
  ui.ClearScreen();
  ui.PrintAt(5, 10, kPleaseWait);
  // No key is read before the copy starts, so the message is pushed to the screen explicitly.
  ui.Refresh();
  const bool firstHasData = CopyFirstList(session, *request);

  ui.ClearScreen();
  ui.DrawBox(kMergingBox, session.context().screenAttribute);
  ui.PrintAt(5, 10, "Now merging " + request->firstName + " and " + request->secondName + "...");
  ui.Refresh();
  MergeRecords(session, *request, firstHasData);
  // Only now, with every record appended, is the new list registered and made current.
  RegisterAndMakeCurrent(session, *request);

  ShowMergedScreen(session, *request);
  ui.WaitKey();
  HandOver(kMainMenu);
}

}  // namespace brightpost::combine
