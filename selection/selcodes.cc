/*
 * Loads a list's select-code table from record 1 of its .sel file, lets the user walk through its
 * fields in a loop and writes it back on F10. One field number drives the loop: it gives the place
 * on the screen and, halved, the table entry. Each text goes into the table in memory before the
 * key that ended its entry is acted on, so sorting and saving include what was just typed. The
 * file stays open, and so locked, until the editor returns.
 */
#include "selection/selcodes.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/ui/field_editor.h"

namespace brightpost::selection {

namespace {

constexpr std::size_t kHalf = kSelectCodeEntries / 2;  // entries per screen column
constexpr int kFirstRow = 6;
constexpr int kCodeColumns[2] = {5, 44};
constexpr int kDescriptionColumns[2] = {19, 58};

constexpr char kTitleText[] = "Select Code Definition Screen for ";
constexpr char kHeadingText[] = "Sel Code      Description              Sel Code      Description";
constexpr char kKeysText[] =
    "F3-ClrScr  F7-Sel Code Sort  F8-Desc Sort  F10-Save  Esc-Exit w/o Saving";

// The table is opened locked for the editor's run, so two users cannot overwrite each
// other's table; the second one meets the file-in-use dialogue instead.
constexpr OpenMode kSelectCodeOpenMode = OpenMode::kLocked;

// An empty key or a key of one blank counts as the character 255, after all others.
std::string SortKey(const SelectCodeEntry& entry, SelectCodeSortKey key) {
  const std::string& text = key == SelectCodeSortKey::kCode ? entry.selCode : entry.selDescription;
  // std::string compares characters as unsigned, so a lone byte 255 lands after ordinary text;
  // returning the empty text itself would put unused entries first.
  if (text.empty() || text == " ") return std::string(1, '\xFF');
  return text;
}

struct Place {
  int row;
  int column;
  int width;
};

// Field f (0-71): code 1, description 1, code 2, ...; entries 1-18 on the left half.
Place FieldPlace(std::size_t field) {
  // Field 37 is entry 18, the first of the right half: row 6, and column 58 because an odd field
  // is a description.
  const std::size_t entry = field / 2;
  const int half = entry < kHalf ? 0 : 1;
  const int row = kFirstRow + static_cast<int>(entry % kHalf);
  if (field % 2 == 0) return {row, kCodeColumns[half], static_cast<int>(kSelCodeWidth)};
  return {row, kDescriptionColumns[half], static_cast<int>(kSelDescriptionWidth)};
}

// Filler goes down first over all rows, so an empty or shortened text leaves filler and nothing of
// what stood there before, as after F3 or a sort.
void ShowTable(Ui& ui, const SelectCodeTable& table, int attribute) {
  const std::string code(kSelCodeWidth, static_cast<char>(kFiller));
  const std::string description(kSelDescriptionWidth, static_cast<char>(kFiller));
  const std::string templateRow =
      code + "    " + description + "     " + code + "    " + description;
  for (std::size_t i = 0; i < kHalf; ++i) {
    ui.FastPrintAt(kFirstRow + static_cast<int>(i), 5, templateRow, attribute);
  }
  ui.FastPrintAt(24, 5, kKeysText, attribute);
  for (std::size_t i = 0; i < kSelectCodeEntries; ++i) {
    const Place codePlace = FieldPlace(2 * i);
    const Place descriptionPlace = FieldPlace(2 * i + 1);
    ui.FastPrintAt(codePlace.row, codePlace.column, table[i].selCode, attribute);
    ui.FastPrintAt(descriptionPlace.row, descriptionPlace.column, table[i].selDescription,
                   attribute);
  }
}

}  // namespace

// A shell sort with gaps 18, 9, 4, 2 and 1 that swaps whole entries. Entries with equal keys may
// change their order, since the wide gaps can carry them past each other.
void SortSelectCodes(SelectCodeTable& table, SelectCodeSortKey key) {
  constexpr int kCount = static_cast<int>(kSelectCodeEntries);
  // Positions are counted from 1 as in the old procedure; entry j is table[j - 1].
  auto keyAt = [&](int j) { return SortKey(table[static_cast<std::size_t>(j - 1)], key); };
  for (int gap = kCount / 2; gap > 0; gap /= 2) {
    for (int i = 1; i <= kCount - gap; ++i) {
      // Carries a smaller key back by steps of the gap until a pair is in order; equal keys count
      // as in order.
      for (int j = i; j > 0; j -= gap) {
        if (keyAt(j) <= keyAt(j + gap)) break;
        std::swap(table[static_cast<std::size_t>(j - 1)],
                  table[static_cast<std::size_t>(j + gap - 1)]);
      }
    }
  }
}

void EditSelectCodes(Session& session, ScreenSaveBuffer& buffer) {
  Ui& ui = session.ui();
  const StartupContext& context = session.context();
  const int attribute = context.screenAttribute;
  RecordFile file = session.Open(session.ListFileName(".sel"), kSelectCodeRecordSize,
                                 kSelectCodeOpenMode, context.currentName);
  SelectCodeTable table;
  // Without a whole record the table stays as constructed, with empty entries.
  if (file.RecordCount() >= 1) {
    std::array<std::uint8_t, kSelectCodeRecordSize> record{};
    file.Read(1, record);
    table = DecodeSelectCodes(record);
  }

  // Saved after the open, because a file-in-use dialogue shown during it uses the session's save
  // buffer too.
  ui.SaveScreen(buffer);
  for (int row = 3; row <= 24; ++row) ui.FastPrintAt(row, 2, std::string(78, ' '), attribute);
  ui.DrawBox(BoxGeometry{2, 1, 25, 80}, attribute);
  ui.PrintAt(3, 5, kTitleText + context.currentName + ".");
  ui.PrintAt(5, 5, kHeadingText);
  ShowTable(ui, table, attribute);

  FieldVariant variant{false, true, EscAction::kReturn, "", {kF3, kF7, kF8}};
  constexpr std::size_t kLastField = 2 * kSelectCodeEntries - 1;
  std::size_t field = 0;
  for (;;) {
    const Place place = FieldPlace(field);
    SelectCodeEntry& entry = table[field / 2];
    std::string& text = field % 2 == 0 ? entry.selCode : entry.selDescription;
    const FieldEntryResult result =
        FieldEntry(ui, variant, place.row, place.column, place.width, text);
    if (result.exit == FieldExit::kEscape) break;
    // Codes are folded to upper case here but not reprinted; the screen shows the change at the
    // next ShowTable.
    text = field % 2 == 0 ? UpperAscii(result.entryText) : result.entryText;
    if (result.exit == FieldExit::kBack) {
      if (field == 0) {
        ui.ErrorTone();
      } else {
        --field;
      }
      continue;
    }
    if (result.exit == FieldExit::kExtraKey) {
      if (result.key == kF3) {
        table = SelectCodeTable{};
      } else {
        SortSelectCodes(
            table, result.key == kF7 ? SelectCodeSortKey::kCode : SelectCodeSortKey::kDescription);
      }
      ShowTable(ui, table, attribute);
      field = 0;
      continue;
    }
    if (result.exit == FieldExit::kFinish) {
      file.Write(1, EncodeSelectCodes(table));
      break;
    }
    // Going on from the last description, field 71, stays there.
    if (field < kLastField) ++field;
  }
  ui.RestoreScreen(buffer);
}

}  // namespace brightpost::selection
