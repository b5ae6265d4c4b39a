/*
 * Runs two full-screen dialogs, one that picks the current list from the table and one that sorts
 * it. Both read the table and the current name through the session's opener, and leave early with
 * a timed message when there is nothing to work on. Choosing alternates between a redraw and a key
 * press, and writes only the current name. Sorting gathers up to three keys before it opens the
 * mail file, so Esc at a key prompt returns ahead of any sorting.
 */
#include "menu/list_screens.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/format/counted.h"
#include "common/format/printable.h"
#include "common/lists/list_table.h"
#include "common/lists/sort_order.h"
#include "common/ui/counter_line.h"
#include "common/ui/list_cursor.h"
#include "common/ui/prompts.h"

namespace brightpost::menu {
namespace {

constexpr BoxGeometry kScreenBox{1, 8, 23, 73};
constexpr int kTitleRow = 3;
constexpr int kTextColumn = 11;
constexpr int kMessageRow = 21;

// The list box of the choose screen: a single-line look is not in the suite's boxes,
// so it is a second double-line box inside the screen's.
constexpr BoxGeometry kListBox{6, 10, 19, 71};
constexpr int kListFirstRow = kListBox.boxTop + 1;
constexpr int kListRows = kListBox.boxBottom - kListBox.boxTop - 1;  // 12
constexpr int kListColumn = kListBox.boxLeft + 2;
// Columns 12 to 69, 58 in all, leaving one blank column inside each edge.
constexpr int kListWidth = kListBox.boxRight - kListBox.boxLeft - 3;

constexpr char kChooseTitle[] = " Choose the Current List. ";
constexpr char kChooseHelp[] = "Up/Down/PgUp/PgDn move, Enter chooses, Esc returns.";
constexpr char kNoLists[] = "<<< There are no lists in the filename table. >>>";
constexpr char kSortTitle[] = " Sort the Current List. ";
constexpr char kNoCurrentList[] = "<<< There is no current file. >>>";

// Shifts the text colour by 8 to its bright or dark twin, so the title stands out either way: 0x17
// with foreground 7 becomes 0x1F, and 0x1F becomes 0x17.
int TitleAttribute(const StartupContext& context) {
  return context.foreground >= 8 ? context.screenAttribute - 8 : context.screenAttribute + 8;
}
// The highlighted line: the screen's colours swapped.
int HighlightAttribute(const StartupContext& context) {
  // The two halves trade places: 0x17 becomes 0x71.
  return (context.screenAttribute & 0x0F) << 4 | (context.screenAttribute & 0xF0) >> 4;
}

// Clears the screen, so it must come before anything else is printed.
void DrawFrame(Session& session, std::string_view title) {
  Ui& ui = session.ui();
  const StartupContext& context = session.context();
  ui.ClearScreen();
  ui.DrawBox(kScreenBox, context.screenAttribute);
  ui.FastPrintAt(kTitleRow, kTextColumn, title, TitleAttribute(context));
}

void Message(Session& session, std::string_view text) {
  session.ui().PrintAt(kMessageRow, kTextColumn, text);
  session.ui().TimedMessageWait(session.context().messageSeconds);
}

// Cuts as well as fills: a text longer than the width loses its end.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// One line of the list box: marker for the current list, name, records, folder.
std::string ListLine(Session& session, const lists::ListEntry& list, bool current) {
  std::string records = "missing";
  const std::string mail = list.FileName(".m");
  if (session.files().Exists(mail)) {
    std::error_code error;
    const auto size = std::filesystem::file_size(session.files().Resolve(mail), error);
    // The division drops a partial record at the end. A size that cannot be read shows as a
    // question mark instead of throwing.
    records = error ? "?" : std::to_string(size / MailRecord::kSize);
  }
  const std::string path = list.entry.path.Trimmed();
  // The count is right-aligned under its heading: "6" gets nine spaces before it, "missing" gets
  // three.
  const std::string line = Padded(list.Name(), 9) +
                           std::string(std::max<std::size_t>(1, 10 - records.size()), ' ') +
                           records + "  " + (path.empty() ? std::string("(the workspace)") : path);
  // The marker or its blanks take two columns and the rest is held to 56, so a long folder is cut
  // before it reaches the box's edge.
  return std::string(current ? kMarkerText : "  ") +
         PrintableScreenText(Padded(line, kListWidth - 2));
}

}  // namespace

void ChooseCurrentList(Session& session) {
  Ui& ui = session.ui();
  const StartupContext& context = session.context();
  const lists::Opener open = session.Opener();
  const std::vector<lists::ListEntry> table = lists::ReadTable(open);
  const std::string current = lists::ReadCurrentName(open);
  DrawFrame(session, kChooseTitle);
  if (table.empty()) {
    Message(session, kNoLists);
    return;
  }
  std::vector<std::string> lines;
  int selected = 0;
  bool currentSeen = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The first entry of a name is the one the programs find.
    const bool isCurrent = !currentSeen && table[i].Name() == current;
    if (isCurrent) selected = static_cast<int>(i);
    currentSeen = currentSeen || isCurrent;
    lines.push_back(ListLine(session, table[i], isCurrent));
  }
  const int count = static_cast<int>(lines.size());
  ui.PrintAt(kListBox.boxTop - 1, kListColumn, "  Name        Records  Folder");
  ui.DrawBox(kListBox, context.screenAttribute);
  ui.PrintAt(kMessageRow, kTextColumn, kChooseHelp);
  ui.ShowCursor(false);
  // A current list past the twelfth starts on the bottom row: index 14 gives top 3, showing 3 to
  // 14. With no match the first entry is selected.
  ListCursor cursor{selected, std::max(0, selected - kListRows + 1)};
  for (;;) {
    cursor.KeepInView(kListRows);
    for (int row = 0; row < kListRows; ++row) {
      const int index = cursor.top + row;
      const std::string text =
          index < count ? lines[static_cast<std::size_t>(index)] : std::string(kListWidth, ' ');
      ui.FastPrintAt(
          kListFirstRow + row, kListColumn, text,
          index == cursor.selected ? HighlightAttribute(context) : context.screenAttribute);
    }
    // Arrows on the box's right edge where more lines lie beyond it.
    ui.FastPrintAt(kListFirstRow, kListBox.boxRight, cursor.top > 0 ? "\x18" : "\xBA",
                   context.screenAttribute);
    // Each pass repaints the edge, so an arrow gives way to the border again: with 15 lists, top 2
    // shows it (14 < 15) and top 3 does not.
    ui.FastPrintAt(kListFirstRow + kListRows - 1, kListBox.boxRight,
                   cursor.top + kListRows < count ? "\x19" : "\xBA", context.screenAttribute);
    const Key key = ui.WaitKey();
    if (key == kEsc) break;
    if (key == kEnter) {
      // The cursor indexes lines and table alike, so the two must keep the same order. Only the
      // name is stored: after picking a later duplicate, the first entry of that name is marked
      // next time.
      lists::WriteCurrentName(open, table[static_cast<std::size_t>(cursor.selected)].Name());
      break;
    }
    if (!cursor.Move(key, count, kListRows)) ui.ErrorTone();
  }
  ui.ShowCursor(true);
}

void SortCurrentList(Session& session) {
  Ui& ui = session.ui();
  const lists::Opener open = session.Opener();
  DrawFrame(session, kSortTitle);
  const std::string current = lists::ReadCurrentName(open);
  if (current.empty()) {
    Message(session, kNoCurrentList);
    return;
  }
  // The current name is kept apart from the table, so it can name a list the table does not hold.
  const auto list = lists::FindList(lists::ReadTable(open), current);
  if (!list) {
    Message(session, kNotInTableText);
    return;
  }
  ui.PrintAt(kTitleRow, kTextColumn + 26, PrintableScreenText(list->Name()));
  struct Choice {
    char key;
    const char* text;
    lists::SortField field;
  };
  // Array order sets the place on the screen. Each text must open with a three-character prefix,
  // which the prompts below skip.
  static constexpr Choice kChoices[] = {
      {'Z', "Z) ZIP Code", lists::SortField::kZip},
      {'R', "R) Carrier Route", lists::SortField::kCarrierRoute},
      {'S', "S) State", lists::SortField::kState},
      {'C', "C) City", lists::SortField::kCity},
      {'L', "L) Last Name", lists::SortField::kLastName},
      {'F', "F) First Name", lists::SortField::kFirstName},
      {'O', "O) Company", lists::SortField::kCompany},
      {'N', "N) Record Number", lists::SortField::kRecord},
  };
  for (int i = 0; i < 8; ++i) {
    // Two columns of four rows: F, at index 5, lands on row 6, column 43.
    ui.PrintAt(5 + i % 4, kTextColumn + 4 + (i / 4) * 28, kChoices[i].text);
  }
  ui.PrintAt(10, kTextColumn, "Blank keys sort last; text ignores letter case.");
  std::vector<lists::SortKey> keys;
  // The letters still on offer. They must match the keys in kChoices, because the lookup below
  // dereferences its result unchecked. A picked letter is removed, so no field becomes a key
  // twice.
  std::string letters = "ZRSCLFON";
  static constexpr const char* kPrompts[] = {"First key....", "Second key...", "Third key...."};
  for (int k = 0; k < 3; ++k) {
    const int row = 12 + 2 * k;
    ui.ShowCursor(true);
    ui.PrintAt(row, kTextColumn, std::string(kPrompts[k]) + " " + kMarkerText);
    if (k > 0) ui.PrintAt(row + 1, kTextColumn + 4, "(Enter: no more keys)");
    // Enter is accepted only from the second key on, so the loop cannot finish without a key. Esc
    // drops the keys already picked.
    const char choice = MenuChoice(ui, letters + (k > 0 ? "\r" : "") + "\x1B");
    if (choice == '\x1B') return;
    if (k > 0) ui.PrintAt(row + 1, kTextColumn + 4, std::string(21, ' '));
    if (choice == '\r') break;
    const auto& picked = *std::find_if(std::begin(kChoices), std::end(kChoices),
                                       [choice](const Choice& c) { return c.key == choice; });
    ui.PrintAt(row, kTextColumn + 16, std::string(picked.text + 3) + "   Descending (Y/N)? ");
    const bool descending = AskYesNoKey(ui);
    // The trailing spaces wipe the question, which took 21 columns after the field name where ",
    // ascending" takes 11.
    ui.PrintAt(row, kTextColumn + 16,
               std::string(picked.text + 3) + (descending ? ", descending" : ", ascending") +
                   std::string(12, ' '));
    // Order of entry is order of rank: L, N, Z, Y sorts by last name ascending, then by ZIP
    // descending among equal names.
    keys.push_back({picked.field, descending});
    letters.erase(letters.find(choice), 1);
  }
  if (keys.empty()) return;

  RecordFile mail =
      session.Open(list->FileName(".m"), MailRecord::kSize, OpenMode::kShared, list->Name());
  lists::ListSort sort(session.files(), open, list->Name(), list->FileName(".srt"));
  ui.ShowCursor(false);
  ui.PrintAt(19, kTextColumn, "Now sorting...");
  CounterLine counter(ui, 19, kTextColumn + 15, {.caption = "", .grouped = true, .width = 11});
  // Progress counts every record twice, so with 6 records a value of 12 shows as 6. The screen is
  // updated here because the sort holds control until it ends.
  const std::int64_t written = sort.Run(mail, keys, [&](std::int64_t done, std::int64_t) {
    counter.Show(done / 2);  // reading and writing, a record each
    ui.Update();
  });
  counter.Show(written);
  // Closed before the wait, so the mail file is not held open while the user reads the result.
  mail.Close();
  ui.PrintAt(kMessageRow, kTextColumn,
             PrintableScreenText(list->Name()) +
                 " is sorted: " + Counted(written, "record", "records") + ". Press any key...");
  ui.ShowCursor(true);
  ui.WaitKey();
}

}  // namespace brightpost::menu
