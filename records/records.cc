#include "records/records.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/format/printable.h"
#include "common/lists/list_table.h"
#include "common/lists/sort_keys_file.h"
#include "common/lists/sort_order.h"
#include "common/ui/counter_line.h"
#include "common/ui/field_editor.h"
#include "common/ui/list_cursor.h"
#include "common/ui/prompts.h"
#include "records/find.h"
#include "records/record_form.h"

namespace brightpost::records {
namespace {

constexpr char kMainMenu[] = "mainmenu";
constexpr char kNoCurrentFile[] = "<<< There is no current file. >>>";

constexpr BoxGeometry kHomeBox{1, 19, 15, 58};
constexpr int kHomeColumn = 23;
constexpr int kFindColumn = 11;
constexpr int kListFirstRow = 3;
constexpr int kListRows = 20;

int TitleAttribute(const StartupContext& context) {
  return context.foreground >= 8 ? context.screenAttribute - 8 : context.screenAttribute + 8;
}
int HighlightAttribute(const StartupContext& context) {
  return (context.screenAttribute & 0x0F) << 4 | (context.screenAttribute & 0xF0) >> 4;
}

std::string Grouped(std::int64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

std::string FieldOf(std::span<const std::uint8_t> record, int offset, std::size_t width,
                    std::size_t shown) {
  const std::string text(reinterpret_cast<const char*>(record.data()) + offset, width);
  return Cut(PrintableScreenText(text.substr(0, shown)), shown);
}

// One line of the list of matches: record number, D for a deleted record, last name,
// first name, company, city and ZIP code.
std::string MatchLine(std::int64_t number, std::span<const std::uint8_t> record) {
  std::string numberText = std::to_string(number);
  std::string line = " " + std::string(7 - std::min<std::size_t>(7, numberText.size()), ' ') +
                     numberText + " " + (IsDeletedStatus(record[0]) ? "D" : " ") + " ";
  line += FieldOf(record, 51, 20, 18) + " " + FieldOf(record, 31, 20, 12) + " " +
          FieldOf(record, 1, 30, 18) + " " + FieldOf(record, 131, 16, 12) + " " +
          FieldOf(record, 149, 9, 5);
  return Cut(line, 80);
}

struct FindRequest {
  FindField field = FindField::kLastName;
  std::string prefix;
  bool sortedOrder = false;
};

class Program {
 public:
  explicit Program(Session& session) : session_(session), ui_(session.ui()), store_(session) {}

  void Run() {
    for (;;) {
      DrawHome();
      const char choice = MenuChoice(ui_, "FADM\x1B");
      if (choice == 'F') {
        Find();
      } else if (choice == 'D') {
        ReviewDuplicates(session_, store_);
      } else if (choice == 'A') {
        EditRecord(session_, store_, 0);
      } else {
        Leave();
      }
    }
  }

 private:
  const StartupContext& context() const { return session_.context(); }

  void DrawHome() {
    ui_.ClearScreen();
    ui_.DrawBox(kHomeBox, context().screenAttribute);
    ui_.ShowCursor(true);
    ui_.FastPrintAt(3, kHomeColumn,
                    "Records of the List " + PrintableScreenText(context().currentName) + ".",
                    TitleAttribute(context()));
    ui_.PrintAt(5, kHomeColumn, "F) Find Records.");
    ui_.PrintAt(6, kHomeColumn, "A) Add a Record.");
    ui_.PrintAt(7, kHomeColumn, "D) Review Duplicates.");
    ui_.PrintAt(8, kHomeColumn, "M) Return to Main Menu.");
    ui_.PrintAt(10, kHomeColumn, "Records in the list: " + Grouped(store_.RecordCount()));
    ui_.PrintAt(13, kHomeColumn, "Enter Option...");
  }

  // Leaving: after an add the sorted order no longer covers the list; say so and offer
  // to sort it again with the keys it was last sorted by.
  [[noreturn]] void Leave() {
    if (store_.appended() && !store_.SortedOrder()) {
      const lists::Opener open = session_.Opener();
      const auto keys = lists::LastSortKeys(open, context().currentName);
      ui_.ClearScreen();
      ui_.DrawBox({3, 5, 12, 75}, context().screenAttribute);
      ui_.PrintAt(5, 8,
                  "Records were added: the sorted order of " +
                      PrintableScreenText(context().currentName) + " no longer covers the list.");
      if (!keys) {
        ui_.PrintAt(7, 8, "Sort it again from the main menu (S) before a walk in sorted order.");
        ui_.PrintAt(10, 8, "Press any key to return to main menu...");
        ui_.ShowCursor(true);
        ui_.WaitKey();  // NOLINT(bugprone-unused-return-value): any key goes on
        HandOver(kMainMenu);
      }
      ui_.PrintAt(7, 8, "Sort it again now by " + lists::FormatSortKeys(*keys) + " (Y/N)?...");
      ui_.ShowCursor(true);
      if (AskYesNoKey(ui_)) SortAgain(*keys);
    }
    HandOver(kMainMenu);
  }

  void SortAgain(const std::vector<lists::SortKey>& keys) {
    std::int64_t written = 0;
    {
      RecordFile mail = session_.Open(session_.ListFileName(".m"), MailRecord::kSize,
                                      OpenMode::kShared, context().currentName);
      lists::ListSort sort(session_.files(), session_.Opener(), context().currentName,
                           session_.ListFileName(".srt"));
      ui_.ShowCursor(false);
      ui_.PrintAt(9, 8, "Now sorting...");
      CounterLine counter(ui_, 9, 23, {.caption = "", .grouped = true, .width = 11});
      written = sort.Run(mail, keys, [&](std::int64_t done, std::int64_t) {
        counter.Show(done / 2);
        ui_.Update();
      });
      counter.Show(written);
    }
    ui_.PrintAt(10, 8,
                PrintableScreenText(context().currentName) +
                    " is sorted: " + std::to_string(written) + " records. Press any key...");
    ui_.ShowCursor(true);
    ui_.WaitKey();  // NOLINT(bugprone-unused-return-value): any key goes on
  }

  // The find screen: the field, the prefix and the order; false when Esc leaves it.
  std::optional<FindRequest> AskFind() {
    ui_.ClearScreen();
    ui_.DrawBox({1, 1, 24, 80}, context().screenAttribute);
    ui_.FastPrintAt(2, kFindColumn,
                    " Find Records of " + PrintableScreenText(context().currentName) + ". ",
                    TitleAttribute(context()));
    static constexpr struct {
      char key;
      FindField field;
    } kChoices[] = {{'L', FindField::kLastName}, {'C', FindField::kCompany},
                    {'Z', FindField::kZip},      {'T', FindField::kCity},
                    {'P', FindField::kPhone},    {'N', FindField::kRecordNumber}};
    int row = 4;
    for (const auto& c : kChoices) {
      ui_.PrintAt(row++, kFindColumn + 4,
                  std::string(1, c.key) + ") " + std::string(FindFieldName(c.field)));
    }
    ui_.PrintAt(11, kFindColumn, "Letter case is ignored; an empty text finds every record.");
    ui_.PrintAt(13, kFindColumn, std::string("Find by........") + kMarkerText);
    ui_.ShowCursor(true);
    const char choice = MenuChoice(ui_, "LCZTPN\x1B");
    if (choice == '\x1B') return std::nullopt;
    FindRequest request;
    request.field = std::find_if(std::begin(kChoices), std::end(kChoices), [&](const auto& c) {
                      return c.key == choice;
                    })->field;
    ui_.PrintAt(13, kFindColumn + 17, std::string(FindFieldName(request.field)));
    ui_.PrintAt(15, kFindColumn, std::string("Starting with..") + kMarkerText);
    FieldVariant variant = TextVariant(false, kMainMenu);
    variant.esc = EscAction::kReturn;
    if (request.field == FindField::kRecordNumber) variant.digitsOnly = true;
    const FieldEntryResult prefix =
        FieldEntry(ui_, variant, 15, kFindColumn + 17, FindFieldWidth(request.field), lastPrefix_);
    if (prefix.exit == FieldExit::kEscape) return std::nullopt;
    request.prefix = prefix.entryText;
    lastPrefix_ = prefix.entryText;
    sortedOrder_ = store_.SortedOrder();
    if (sortedOrder_) {
      ui_.PrintAt(17, kFindColumn, std::string("In sorted order (Y/N)? ") + kMarkerText);
      request.sortedOrder = AskYesNoField(ui_, variant, 17, kFindColumn + 25, "N");
    } else {
      ui_.PrintAt(17, kFindColumn, "In record order (the sorted order does not cover the list).");
    }
    return request;
  }

  void Find() {
    for (;;) {
      const std::optional<FindRequest> request = AskFind();
      if (!request) return;
      ui_.ShowCursor(false);
      ui_.PrintAt(19, kFindColumn, "Searching...");
      const Matcher matcher(request->field, request->prefix);
      MatchCollector collector(matcher);
      CounterLine counter(ui_, 19, kFindColumn + 13, {.caption = "", .grouped = true, .width = 11});
      store_.Scan([&](std::int64_t number, std::span<const std::uint8_t> record) {
        collector.Visit(number, record);
        if ((number & 0xFFF) == 0) {
          counter.Show(number);
          ui_.Update();
        }
      });
      std::vector<std::uint32_t> matches = std::move(collector.matches());
      if (request->sortedOrder && sortedOrder_) matches = InSortedOrder(matches, *sortedOrder_);
      if (matches.empty()) {
        ui_.PrintAt(21, kFindColumn, "<<< No record matches. >>>");
        ui_.TimedMessageWait(context().messageSeconds);
        continue;
      }
      std::string what = std::string(FindFieldName(request->field));
      what += request->prefix.empty() ? " any"
                                      : " starting with " + PrintableScreenText(request->prefix);
      what += request->sortedOrder ? ", sorted order" : ", record order";
      ShowMatches(matches, what);
    }
  }

  // The matches in a scrolling list; Enter shows the highlighted record, Esc returns.
  void ShowMatches(const std::vector<std::uint32_t>& matches, const std::string& what) {
    const int count = static_cast<int>(matches.size());
    ListCursor cursor;
    MailBytes bytes{};
    for (;;) {
      ui_.ClearScreen();
      ui_.ShowCursor(false);
      ui_.FastPrintAt(
          1, 1, Cut(" " + Grouped(count) + (count == 1 ? " match: " : " matches: ") + what, 80),
          TitleAttribute(context()));
      ui_.PrintAt(2, 1,
                  "  Record D Last Name          First Name   Company            City         "
                  "ZIP");
      cursor.KeepInView(kListRows);
      for (int row = 0; row < kListRows; ++row) {
        const int index = cursor.top + row;
        if (index >= count) break;
        const std::uint32_t number = matches[static_cast<std::size_t>(index)];
        std::string line;
        if (number <= store_.RecordCount()) {
          bytes = store_.Read(number).mail;
          line = MatchLine(number, bytes);
        } else {
          line = Cut(" " + std::to_string(number) + " (no longer in the list)", 80);
        }
        ui_.FastPrintAt(
            kListFirstRow + row, 1, line,
            index == cursor.selected ? HighlightAttribute(context()) : context().screenAttribute);
      }
      ui_.PrintAt(24, 1,
                  " Up/Down PgUp/PgDn Home/End: move   Enter: show   D: deleted   Esc: find "
                  "again");
      const Key key = ui_.WaitKey();
      if (key == kEsc) return;
      if (key == kEnter) {
        const std::uint32_t number = matches[static_cast<std::size_t>(cursor.selected)];
        if (number > store_.RecordCount()) {
          ui_.Beep();  // the list was cut short meanwhile
        } else {
          EditRecord(session_, store_, number);
        }
      } else if (!cursor.Move(key, count, kListRows)) {
        ui_.Beep();
      }
    }
  }

  Session& session_;
  Ui& ui_;
  RecordStore store_;
  std::string lastPrefix_;
  std::optional<std::vector<std::uint32_t>> sortedOrder_;
};

}  // namespace

const ProgramProfile kRecordsProfile{
    .name = "records",
    .withoutColours = WithoutColours::kWhiteOnBlack,
    .usesCurrentFile = true,
    .noCurrentFileText = kNoCurrentFile,
    .startupTarget = kMainMenu,
    .about =
        "Finds, shows, corrects, adds, deletes and undeletes the records of the current list, "
        "safe for several workstations at once: a save locks only that record, for the moment "
        "it is written, and asks which version to keep when another workstation changed it.",
};

void Run(Session& session) {
  session.Start();
  Program program(session);
  program.Run();
}

}  // namespace brightpost::records
