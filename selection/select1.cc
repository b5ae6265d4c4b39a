/*
 * Runs the screen on which a user enters the criteria for choosing records. Run draws it, then
 * visits the shown fields in the order of Field: RunField passes each to a handler, which edits
 * the text through Entry, stores the value in criteria_ and returns an Outcome that says whether
 * to go on, go back, repeat or finish. The pop-up windows drawn here share the session's one save
 * buffer, so one must be closed before the next opens. Text that the criteria do not hold, such as
 * dates as typed, is kept in members beside them.
 */
#include "selection/select1.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"
#include "selection/date_entry.h"
#include "selection/date_entry_screen.h"
#include "selection/number_entry.h"
#include "selection/selcodes.h"
#include "selection/usersel.h"

namespace brightpost::selection {

namespace {

// This screen and the user-field window wait a fixed 4 seconds, not the set-up's time.
constexpr int kMessageSeconds = 4;

constexpr char kDefaultText[] = "Press 'enter' in fields below to default to entire file: ";
constexpr char kStartText[] = "Start at Label #";
constexpr char kLimitText[] = "Number of records to print";
constexpr char kTimesText[] = "Number of times to print this group of label(s)";
constexpr char kEscHelpText[] = "(Esc: Exit)";
constexpr char kCodesText[] = "Select codes";
constexpr char kF10HelpText[] = "(F10: Finish)";
constexpr char kLogicText[] = "And/Or/Exact select code logic (A/O/E)";
constexpr char kStateText[] = "State Select? (Y/N)";
constexpr char kSearchText[] = "Search String? (Y/N)";
constexpr char kUserText[] = "Select by user defined fields? (Y/N)";
constexpr char kZipText[] = "Zip Range: From";
constexpr char kDateText[] = "Date:      From";
constexpr char kNumericText[] = "Numeric:   From";
constexpr char kLineText[] = "Data Line: From";
constexpr char kRouteText[] = "Car Route: From";
constexpr char kToText[] = "To";
constexpr char kSamplingText[] = "Enter N for Nth Sampling (print every Nth record)";
// One line of the help text printed from column 63, right of the divider. The panel skips row 14
// because the arrow pointing at the zip fields stands there.
struct PanelLine {
  int row;
  const char* text;
};
constexpr PanelLine kHelpPanel[] = {
    {12, "Press Alt O in"}, {13, "Zip Code, Data"}, {15, "Line, or Carrier"},
    {16, "Route # fields"}, {17, "for Optional"},   {18, "selection "},
    {19, "method."},
};
constexpr char kArrowText[] = "\x11--------";  // ◄ pointing at a field with Alt-O

constexpr char kInvalidCodesText[] = "<<< Invalid Select Code(s) Entered >>>";
constexpr char kNoUserFieldsText[] = "<<< No user defined fields created for this file >>>";
// Blanks and punctuation are not in it, so a text such as A,B is refused.
constexpr char kValidCodes[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

constexpr char kFinishedText[] = "Press F10 when finished.";
constexpr char kZipListTitle[] = "Enter Specific Zip Codes:";
constexpr char kRouteListTitle[] = "Enter Specific CR #'s:";
constexpr char kStateListTitle[] = "Enter States to Select:";
constexpr char kLineTitle[] = "Enter Optional Data Line Selection:";
constexpr char kLineHead1[] = " Start      End      > < =                         and/or";
constexpr char kLineHead2[] = "Position  Position  Operator      Value           Connector";
constexpr char kExampleText[] = "Example:";
constexpr char kSearch1Text[] = "If the following search string is found in the company name,";
constexpr char kSearch2Text[] = "first name, last name, address line 1, address line 2, or city";
constexpr char kSearch3Text[] = "fields, then that record will be selected:";
constexpr char kSearchPrompt[] = "Enter Search String";

constexpr BoxGeometry kListBox{2, 10, 20, 40};
constexpr BoxGeometry kLineBox{2, 5, 17, 75};
constexpr BoxGeometry kSearchBox{12, 5, 20, 75};

// A run of entry cells: its first cell, after the label and marker, and its length. "Start at
// Label #" fills columns 5 to 20 and its marker 21 and 22, so that field starts at 23; moving a
// label in Draw means moving its Spot too.
struct Spot {
  int row;
  int column;
  int cells;
};

// The nineteen fields of the screen in the order the cursor visits them.
enum class Field {
  kStartRecord,
  kRecordLimit,
  kPrintTimes,
  kSelectCodes,
  kCodeLogic,
  kStateSelect,
  kSearchSelect,
  kUserFieldSelect,
  kZipFrom,
  kZipTo,
  kDateFrom,
  kDateTo,
  kNumericFrom,
  kNumericTo,
  kLineFrom,
  kLineTo,
  kRouteFrom,
  kRouteTo,
  kSamplingStep,
};
// Sizes kFields and ends the walk in NextShown. A new field needs this count raised, its place in
// kFields at the same position and a case in RunField; one that some screens hide needs a case in
// Shown too.
constexpr int kFieldCount = 19;

constexpr int Index(Field field) { return static_cast<int>(field); }

// Where each field is, in the order of Field.
constexpr Spot kFields[kFieldCount] = {
    {6, 23, 7},   {6, 68, 7},   {7, 54, 4},  {9, 19, 36}, {10, 45, 1}, {11, 26, 1},  {11, 58, 1},
    {12, 43, 1},  {14, 22, 9},  {14, 44, 9}, {16, 22, 8}, {16, 44, 8}, {18, 24, 12}, {18, 46, 12},
    {20, 22, 15}, {20, 44, 15}, {22, 22, 4}, {22, 44, 4}, {24, 56, 4},
};

// The data-line window's nine fields: start, end, operator, value (and connector) of
// the first test, then the same of the second test without the connector.
enum class LineField {
  kStart1,
  kEnd1,
  kOperator1,
  kValue1,
  kConnector,
  kStart2,
  kEnd2,
  kOperator2,
  kValue2,
};
constexpr std::size_t kLineFieldCount = 9;

constexpr std::size_t LineIndex(LineField field) { return static_cast<std::size_t>(field); }

// Where each field of the data-line window is, in the order of LineField.
constexpr Spot kLineFields[kLineFieldCount] = {
    {7, 12, 2}, {7, 23, 2}, {7, 32, 2}, {7, 41, 15}, {7, 63, 3},
    {8, 12, 2}, {8, 23, 2}, {8, 32, 2}, {8, 41, 15},
};

std::string Filler(int cells) {
  return std::string(static_cast<std::size_t>(cells), static_cast<char>(kFiller));
}

std::string Prompt(std::string_view label, int cells) {
  return std::string(label) + kMarkerText + Filler(cells);
}

// A text as wide as the columns or wider comes back whole, not cut: 250 in 7 columns gets four
// blanks, 12345 in 4 columns stays 12345.
std::string RightAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The nearest whole number of a typed text (halves to the even neighbour), kept far
// inside the range of the integer types.
std::int64_t WholeValue(std::string_view text) {
  // Casting a double that does not fit the integer type is undefined, so the clamp comes before
  // the cast. As for halves, 2.5 gives 2 and 3.5 gives 4.
  constexpr double kBound = 1e15;
  return static_cast<std::int64_t>(std::nearbyint(std::clamp(ReadNumber(text), -kBound, kBound)));
}

// The text a Y/N field shows for an answer.
std::string YesNoText(bool answer) { return answer ? "Y" : "N"; }

// The result goes into both field variants beside EscAction::kHandOver. Only capital letters
// match, and an unlisted one gives the main menu.
std::string ExitTarget(char exitLetter) {
  switch (exitLetter) {
    case 'U':
      return "utility";
    case 'L':
      return "labels";
    case 'R':
      return "reports";
    case 'S':
      return "sorts1";
    default:
      return "mainmenu";
  }
}

// A text of cells from `first`: filler in the given fields, blanks between, and
// each value (if any) written from its field's start.
std::string TemplateRow(int first, const std::vector<Spot>& spots,
                        const std::vector<std::string>& values = {}) {
  std::string row;
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const auto start = static_cast<std::size_t>(spots[i].column - first);
    // Pads with blanks up to the spot. The spots must run from left to right without overlap,
    // since a resize to a shorter length would cut off what is already written. With first 10,
    // spots of 2 cells at columns 12 and 23 give 2 blanks, 2 filler, 9 blanks, 2 filler.
    row.resize(start, ' ');
    std::string cells = Filler(spots[i].cells);
    if (i < values.size()) cells.replace(0, std::min(values[i].size(), cells.size()), values[i]);
    row += cells.substr(0, static_cast<std::size_t>(spots[i].cells));
  }
  return row;
}

// One run of the screen. It keeps a reference to the input, which must outlive it, and remembers
// each answer, so that going back to a field shows what was entered there before.
class CriteriaScreen {
 public:
  // The two variants differ in Alt-O alone: it ends an entry in the range fields, where a window
  // belongs to it, and is not among the extra keys elsewhere.
  CriteriaScreen(Session& session, const CriteriaScreenInput& input)
      : session_(session),
        ui_(session.ui()),
        input_(input),
        attribute_(session.context().screenAttribute),
        withAltO_{false, true, EscAction::kHandOver, ExitTarget(input.exitLetter), {kAltO, kAltS}},
        withoutAltO_{false, true, EscAction::kHandOver, ExitTarget(input.exitLetter), {kAltS}} {}

  // The loop ends on F10 or past the last shown field; Up on the first shown field sounds the tone
  // and stays. With kind N the walk starts at the select codes, as the three fields before them
  // are hidden, and ends at the second route field, as the sampling step is hidden too.
  SelectionCriteria Run() {
    Draw();
    std::optional<Field> field = NextShown(std::nullopt);
    while (field) {
      const Outcome outcome = RunField(*field);
      if (outcome == Outcome::kAgain) continue;
      if (outcome == Outcome::kUp) {
        if (const std::optional<Field> previous = PreviousShown(*field)) {
          field = previous;
        } else {
          ui_.ErrorTone();
        }
        continue;
      }
      if (outcome == Outcome::kFinish) break;
      field = NextShown(field);
    }
    return criteria_;
  }

 private:
  enum class Outcome { kNext, kUp, kFinish, kAgain };

  // Draw and the walk both ask this, so a hidden field is neither painted nor visited, and its
  // value in criteria_ stays as constructed. A kind not listed here shows all the fields.
  bool Shown(Field field) const {
    const auto kindIn = [&](std::string_view letters) {
      return letters.find(input_.screenKind) != std::string_view::npos;
    };
    switch (field) {
      case Field::kStartRecord:
      case Field::kRecordLimit:
        return !kindIn("NB");
      case Field::kPrintTimes:
        return !kindIn("GMNB");
      case Field::kSamplingStep:
        return !kindIn("N");
      default:
        return true;
    }
  }
  // The first shown field after `field` (after none: the first of all); nullopt past the last.
  std::optional<Field> NextShown(std::optional<Field> field) const {
    for (int f = field ? Index(*field) + 1 : 0; f < kFieldCount; ++f) {
      if (Shown(static_cast<Field>(f))) return static_cast<Field>(f);
    }
    return std::nullopt;
  }
  std::optional<Field> PreviousShown(Field field) const {
    for (int f = Index(field) - 1; f >= 0; --f) {
      if (Shown(static_cast<Field>(f))) return static_cast<Field>(f);
    }
    return std::nullopt;
  }

  void Draw() {
    ui_.ClearScreen();
    ui_.PrintAt(4, 5, kDefaultText);
    if (Shown(Field::kStartRecord)) {
      ui_.PrintAt(6, 5, Prompt(kStartText, 7));
      ui_.PrintAt(6, 40, Prompt(kLimitText, 7));
    }
    if (Shown(Field::kPrintTimes)) ui_.PrintAt(7, 5, Prompt(kTimesText, 4));
    ui_.PrintAt(8, 63, kEscHelpText);
    ui_.PrintAt(9, 5, Prompt(kCodesText, 36));
    ui_.PrintAt(9, 63, kF10HelpText);
    ui_.PrintAt(10, 5, Prompt(kLogicText, 1));
    ui_.PrintAt(11, 5, Prompt(kStateText, 1));
    ui_.PrintAt(11, 36, Prompt(kSearchText, 1));
    ui_.PrintAt(12, 5, Prompt(kUserText, 1));
    ui_.PrintAt(14, 5, Prompt(kZipText, 9));
    ui_.PrintAt(14, 40, Prompt(kToText, 9));
    ui_.PrintAt(14, 63, kArrowText);
    ui_.PrintAt(16, 5, Prompt(kDateText, 8));
    ui_.PrintAt(16, 40, Prompt(kToText, 8));
    ui_.PrintAt(18, 5, std::string(kNumericText) + "\x10   " + Filler(12));
    ui_.PrintAt(18, 40, std::string(kToText) + "\x10   " + Filler(12));
    ui_.PrintAt(20, 5, Prompt(kLineText, 15));
    ui_.PrintAt(20, 40, Prompt(kToText, 15));
    ui_.PrintAt(20, 63, kArrowText);
    ui_.PrintAt(22, 5, Prompt(kRouteText, 4));
    ui_.PrintAt(22, 40, Prompt(kToText, 4));
    ui_.PrintAt(22, 63, kArrowText);
    for (const PanelLine& line : kHelpPanel) ui_.PrintAt(line.row, 63, line.text);
    if (Shown(Field::kSamplingStep)) ui_.PrintAt(24, 5, Prompt(kSamplingText, 4));

    // The main frame goes first: the title box's bottom edge lies on row 3, the main frame's top,
    // and the two joint characters printed after both then replace the title box's lower corners.
    ui_.DrawBox(BoxGeometry{3, 1, 25, 79}, attribute_);
    // Centred in 80 columns: a title of 21 characters gives 29.5, which nearbyint makes 30. One of
    // 80 characters gives 0, hence the max with 1.
    const double centre =
        std::nearbyint((80.0 - static_cast<double>(input_.screenTitle.size())) * 0.5);
    ui_.PrintAt(2, std::max(1, static_cast<int>(centre)), input_.screenTitle);
    ui_.DrawBox(BoxGeometry{1, 15, 3, 65}, attribute_);
    ui_.PrintAt(3, 15, "\xCA");
    ui_.PrintAt(3, 65, "\xCA");
    // A corner, 17 line characters and a joint fill columns 61 to 79, ending on the main frame's
    // right edge.
    ui_.PrintAt(10, 61, "\xDA" + std::string(17, '\xC4') + "\xB6");
    for (int row = 11; row <= 24; ++row) ui_.PrintAt(row, 61, "\xB3");
    ui_.PrintAt(25, 61, "\xCF");
  }

  // One field entry in this screen's variant; Alt-S opens the select-code editor and
  // goes on in the same field with the cursor where it was.
  FieldEntryResult Entry(const Spot& spot, std::string_view text, bool altO) {
    // One editor serves the whole entry: Start sets the text once, and after Alt-S a further Edit
    // goes on with what was typed so far.
    FieldEditor editor(ui_, altO ? withAltO_ : withoutAltO_, spot.row, spot.column, spot.cells);
    editor.Start(text);
    for (;;) {
      FieldEntryResult result = editor.Edit();
      if (result.exit != FieldExit::kExtraKey || result.key != kAltS) return result;
      EditSelectCodesKeepingWindow();
    }
  }
  // Gives the date entry a way to edit through Entry, so that Alt-S works there as well. The
  // function captures this and must not be used after the screen object is gone.
  FieldEntryRunner Runner() {
    return [this](int row, int column, int length, std::string_view text) {
      return Entry(Spot{row, column, length}, text, false);
    };
  }

  // A pop-up window has saved the main screen into the one save buffer, which the
  // select-code editor (and a file-in-use dialogue on its open) use too: keep that copy,
  // so that closing the window still gives the main screen back.
  void EditSelectCodesKeepingWindow() {
    // A copy, not a reference, because the editor overwrites the buffer. With no window open the
    // copy is not needed, as OpenWindow saves the screen anew.
    const ScreenSaveBuffer kept = session_.saveBuffer();
    EditSelectCodes(session_, session_.saveBuffer());
    session_.saveBuffer() = kept;
  }

  // A message over the screen for the fixed time; the cells it covered come back after.
  void ShowMessage(int row, int column, std::string_view text) {
    // The text must fit on its row from the given column, as each cell under it is read. The
    // invalid-codes message covers columns 10 to 47 of row 11, over the state and search
    // questions, which is why the cells are put back.
    ScreenBuffer& screen = ui_.screen();
    std::vector<Cell> covered;
    for (std::size_t i = 0; i < text.size(); ++i) {
      covered.push_back(screen.At(row, column + static_cast<int>(i)));
    }
    ui_.PrintAt(row, column, text);
    ui_.TimedMessageWait(kMessageSeconds);
    for (std::size_t i = 0; i < covered.size(); ++i) {
      screen.Set(row, column + static_cast<int>(i), covered[i]);
    }
  }

  // Exits other than Up and F10, such as Enter, mean the next field. Handlers call this after
  // storing the value, so Up and F10 keep what was typed.
  static Outcome Ending(const FieldEntryResult& result) {
    if (result.exit == FieldExit::kBack) return Outcome::kUp;
    if (result.exit == FieldExit::kFinish) return Outcome::kFinish;
    return Outcome::kNext;
  }

  Outcome RunField(Field field) {
    const Spot& spot = kFields[Index(field)];
    switch (field) {
      case Field::kStartRecord:
        // With 50 records, 80 becomes 50 and -3 becomes 1; with a record count of 0 there is no
        // upper limit.
        return CountField(spot, criteria_.startRecord, false, [&](std::int64_t v) {
          if (v <= 0) v = 1;
          if (input_.recordCount >= 1 && v > input_.recordCount) v = input_.recordCount;
          return v;
        });
      case Field::kRecordLimit:
        return CountField(spot, criteria_.recordLimit, true,
                          [](std::int64_t v) { return v <= 0 ? kDefaultRecordLimit : v; });
      case Field::kPrintTimes:
        return SmallCountField(spot, criteria_.printTimes);
      case Field::kSelectCodes:
        return CodesField(spot);
      case Field::kCodeLogic:
        return LogicField(spot);
      case Field::kStateSelect:
        return YesNoField(
            spot, stateAnswer_, [&] { ListWindow(kStateListTitle, 2, true, criteria_.stateList); },
            [&] { criteria_.stateList.fill(""); });
      case Field::kSearchSelect:
        return YesNoField(
            spot, searchAnswer_, [&] { SearchWindow(); }, [&] { criteria_.searchText.clear(); });
      case Field::kUserFieldSelect:
        return UserFieldsField(spot);
      case Field::kZipFrom:
      case Field::kZipTo:
        return RangeField(spot, field == Field::kZipFrom ? criteria_.zipFrom : criteria_.zipTo,
                          false, [&] { ListWindow(kZipListTitle, 5, false, criteria_.zipList); });
      case Field::kDateFrom:
      case Field::kDateTo:
        return DateField(spot, field == Field::kDateFrom ? 0 : 1);
      case Field::kNumericFrom:
      case Field::kNumericTo:
        return NumericField(spot, field == Field::kNumericFrom ? 0 : 1);
      case Field::kLineFrom:
      case Field::kLineTo:
        return RangeField(spot, field == Field::kLineFrom ? criteria_.lineFrom : criteria_.lineTo,
                          false, [&] { LineTestWindow(); });
      case Field::kRouteFrom:
      case Field::kRouteTo:
        return RangeField(spot,
                          field == Field::kRouteFrom ? criteria_.routeFrom : criteria_.routeTo,
                          true, [&] { ListWindow(kRouteListTitle, 4, true, criteria_.routeList); });
      case Field::kSamplingStep:
        return SmallCountField(spot, criteria_.samplingStep);
    }
    return Outcome::kNext;  // not reached: every field is a case above
  }

  // The start record and the record limit: a count shown right-aligned after the entry. The default
  // limit of 10,000,000 does not fit its 7 cells and shows as an empty field (Enter keeps it).
  Outcome CountField(const Spot& spot, std::int64_t& value, bool isLimit,
                     const std::function<std::int64_t(std::int64_t)>& rule) {
    // Reads value through the reference, so it judges the old value before the entry and the new
    // one after it.
    const auto showsEmpty = [&] { return value == 0 || (isLimit && value == kDefaultRecordLimit); };
    const FieldEntryResult result = Entry(spot, showsEmpty() ? "" : std::to_string(value), false);
    value = rule(WholeValue(result.entryText));
    const auto width = static_cast<std::size_t>(spot.cells);
    if (showsEmpty()) {
      ui_.PrintAt(spot.row, spot.column, Filler(spot.cells));
    } else {
      ui_.PrintAt(spot.row, spot.column, RightAligned(std::to_string(value), width));
    }
    return Ending(result);
  }

  // The print times and the sampling step: a whole number, 1 when the text reads 0 or less.
  Outcome SmallCountField(const Spot& spot, int& value) {
    const FieldEntryResult result = Entry(spot, std::to_string(value), false);
    const std::int64_t typed = WholeValue(result.entryText);
    // The cap keeps the number within an int before the cast. A typed 2.5 gives 2, and -4 gives 1.
    value = typed <= 0 ? 1 : static_cast<int>(std::min<std::int64_t>(typed, 1'000'000'000));
    ui_.PrintAt(spot.row, spot.column,
                RightAligned(std::to_string(value), static_cast<std::size_t>(spot.cells)));
    return Ending(result);
  }

  Outcome CodesField(const Spot& spot) {
    const FieldEntryResult result = Entry(spot, criteria_.wantedCodes, false);
    std::string codes = result.entryText == " " ? "" : UpperAscii(result.entryText);
    // Stored before the check, so a refused text is shown again for correction. The check also
    // comes before Up and F10 are looked at: neither leaves the field while a code is invalid. A
    // typed ab1 is taken as AB1, and a single blank counts as no codes.
    criteria_.wantedCodes = codes;
    if (codes.find_first_not_of(kValidCodes) != std::string::npos) {
      ShowMessage(11, 10, kInvalidCodesText);
      return Outcome::kAgain;
    }
    return Ending(result);
  }

  Outcome LogicField(const Spot& spot) {
    const FieldEntryResult result = Entry(spot, logicText_, false);
    // logicText_ takes even a refused answer, which the next entry then shows; criteria_.codeLogic
    // changes only once the answer is A, O or E. An empty answer is refused too, so front() below
    // has a character to return.
    logicText_ = UpperAscii(result.entryText);
    if (logicText_ != "A" && logicText_ != "O" && logicText_ != "E") {
      ui_.Beep();
      return Outcome::kAgain;
    }
    criteria_.codeLogic = logicText_.front();
    return Ending(result);
  }

  // The state and search-string questions: anything but Y is N. Y opens the field's window (which
  // clears F10); N also drops what an earlier Y had entered, so that the answer holds.
  Outcome YesNoField(const Spot& spot, bool& answer, const std::function<void()>& open,
                     const std::function<void()>& drop) {
    const FieldEntryResult result = Entry(spot, YesNoText(answer), false);
    answer = UpperAscii(result.entryText) == "Y";
    if (!answer) drop();
    // Up is looked at before the window opens, so a Y can be left without going through it, and
    // what the window held stays.
    if (result.exit == FieldExit::kBack) return Outcome::kUp;
    if (answer) {
      open();
      return Outcome::kNext;
    }
    return Ending(result);
  }

  // The user-field question: Y runs the user-field range window, which leaves F10 as it was.
  Outcome UserFieldsField(const Spot& spot) {
    const FieldEntryResult result = Entry(spot, YesNoText(criteria_.userFieldSelect), false);
    criteria_.userFieldSelect = UpperAscii(result.entryText) == "Y";
    if (criteria_.userFieldSelect && !session_.context().userFields[0].IsDefined()) {
      // Checked whatever key ended the entry, so that a Y without fields never stays.
      ui_.ErrorTone();
      ui_.PrintAt(13, 5, kNoUserFieldsText);
      ui_.TimedMessageWait(kMessageSeconds);
      // The message has 52 characters and 54 blanks cover it. Draw leaves row 13 empty left of
      // column 61, so no cells need saving.
      ui_.PrintAt(13, 5, std::string(54, ' '));
      criteria_.userFieldSelect = false;
      return Outcome::kAgain;
    }
    if (result.exit == FieldExit::kBack) return Outcome::kUp;
    if (criteria_.userFieldSelect) {
      EnterUserFieldRanges(session_, criteria_.userFrom, criteria_.userTo, kMessageSeconds);
    }
    return Ending(result);
  }

  // The zip, data-line and carrier-route ranges: stored as typed (route codes upper-cased); Alt-O
  // opens the field's window.
  Outcome RangeField(const Spot& spot, std::string& value, bool upperCase,
                     const std::function<void()>& open) {
    // The typed text is stored before Alt-O is looked at, so opening the window does not lose it.
    // After the window the walk goes on to the next field, as from zip From to zip To.
    const FieldEntryResult result = Entry(spot, value, true);
    value = upperCase ? UpperAscii(result.entryText) : result.entryText;
    if (result.exit == FieldExit::kExtraKey && result.key == kAltO) {
      open();
      return Outcome::kNext;
    }
    return Ending(result);
  }

  Outcome DateField(const Spot& spot, int which) {
    const DatePlace place{spot.row, spot.column, spot.cells, spot.row + 1, spot.column - 8};
    const DateEntryResult result =
        DateEntry(ui_, Runner(), place, dateTexts_[which], kMessageSeconds);
    // The criteria get the date as a number; this text is kept apart from it and is what the next
    // visit starts from.
    dateTexts_[which] = result.rememberedText;
    (which == 0 ? criteria_.dateFrom : criteria_.dateTo) = result.dateNumber;
    return Ending(result.entry);
  }

  // The numeric range: only "-0123456789." of the typed text is kept; the value is shown
  // one column left of the field with commas, two decimals and a trailing sign.
  Outcome NumericField(const Spot& spot, int which) {
    const FieldEntryResult result = Entry(spot, numericTexts_[which], false);
    // A typed $1,250 is kept as 1250 and shown as 1,250.00 with a blank for the sign: 9 characters
    // after three blanks. The kept text, not the grouped one, is what a later visit edits.
    std::string kept;
    for (char c : result.entryText) {
      if (std::string_view("-0123456789.").find(c) != std::string_view::npos) kept += c;
    }
    numericTexts_[which] = kept;
    const double value = ReadNumber(kept);
    (which == 0 ? criteria_.numericFrom : criteria_.numericTo) = value;
    // 1234567.89 takes 12 characters when grouped and 13 with the sign column, so it falls back to
    // the kept text, which came from a 12-cell field.
    constexpr std::size_t kColumns = 12;
    std::string shown = GroupedNumber(value) + (value < 0 ? "-" : " ");
    // A number too wide for the columns is shown as typed instead.
    shown = shown.size() <= kColumns ? RightAligned(shown, kColumns) : RightAligned(kept, kColumns);
    ui_.PrintAt(spot.row, spot.column - 1, shown);
    return Ending(result);
  }

  // Saves before it clears. A second call before CloseWindow would overwrite the saved main screen
  // with a picture of the window.
  void OpenWindow(const BoxGeometry& box) {
    ui_.SaveScreen(session_.saveBuffer());
    ClearBoxInside(ui_.screen(), box, attribute_);
    ui_.DrawBox(box, attribute_);
  }
  void CloseWindow() { ui_.RestoreScreen(session_.saveBuffer()); }

  // The zip, carrier-route and state lists: 30 cells in ten rows of three.
  void ListWindow(std::string_view title, int cells, bool upperCase,
                  std::array<std::string, kListEntries>& list) {
    OpenWindow(kListBox);
    ui_.FastPrintAt(3, 12, title, attribute_);
    ui_.FastPrintAt(19, 12, kFinishedText, attribute_);
    // Entry 4 is in row 8, column 22. Entries start 7 columns apart, which leaves at least two
    // blank columns between fields of up to 5 cells.
    const auto spotOf = [&](std::size_t n) {
      return Spot{7 + static_cast<int>(n / 3), 15 + 7 * static_cast<int>(n % 3), cells};
    };
    for (int row = 0; row < 10; ++row) {
      const std::size_t first = static_cast<std::size_t>(row) * 3;
      ui_.FastPrintAt(7 + row, 15,
                      TemplateRow(15, {spotOf(first), spotOf(first + 1), spotOf(first + 2)}),
                      attribute_);
    }
    for (std::size_t n = 0; n < kListEntries; ++n) {
      const Spot spot = spotOf(n);
      ui_.FastPrintAt(spot.row, spot.column, list[n].substr(0, static_cast<std::size_t>(cells)),
                      attribute_);
    }
    std::size_t n = 0;
    for (;;) {
      const FieldEntryResult result = Entry(spotOf(n), list[n], false);
      // Stored whatever key ended the entry. F10 then leaves from any entry, and going on from the
      // last one leaves as well.
      list[n] = upperCase ? UpperAscii(result.entryText) : result.entryText;
      if (result.exit == FieldExit::kBack) {
        if (n == 0) {
          ui_.ErrorTone();
        } else {
          --n;
        }
        continue;
      }
      if (result.exit == FieldExit::kFinish || n + 1 == kListEntries) break;
      ++n;
    }
    CloseWindow();
  }

  // Gives each window field its storage by reference. Positions live as text in positionTexts_ and
  // become numbers when the window closes; the other texts go straight into criteria_. The second
  // value is returned after the switch.
  std::string& LineText(std::size_t index) {
    switch (static_cast<LineField>(index)) {
      case LineField::kStart1:
        return positionTexts_[0];
      case LineField::kEnd1:
        return positionTexts_[1];
      case LineField::kOperator1:
        return criteria_.lineTest1.operatorText;
      case LineField::kValue1:
        return criteria_.lineTest1.value;
      case LineField::kConnector:
        return criteria_.lineConnector;
      case LineField::kStart2:
        return positionTexts_[2];
      case LineField::kEnd2:
        return positionTexts_[3];
      case LineField::kOperator2:
        return criteria_.lineTest2.operatorText;
      case LineField::kValue2:
        break;
    }
    return criteria_.lineTest2.value;
  }

  // Judges a new text before it is stored. Positions must be 1 to 15 and an end not below its
  // start: 3 to 3 passes, 7 to 3 does not. An operator may be empty, and the second value has no
  // rule.
  bool LineCheck(std::size_t index, const std::string& text) const {
    const auto inRange = [](std::int64_t v) { return v >= 1 && v <= 15; };
    switch (static_cast<LineField>(index)) {
      case LineField::kStart1:
      case LineField::kStart2:
        return inRange(WholeValue(text));
      case LineField::kEnd1:
        return inRange(WholeValue(text)) && WholeValue(text) >= WholeValue(positionTexts_[0]);
      case LineField::kEnd2:
        return inRange(WholeValue(text)) && WholeValue(text) >= WholeValue(positionTexts_[2]);
      case LineField::kOperator1:
      case LineField::kOperator2:
        return text.find_first_not_of("<>=") == std::string::npos;
      case LineField::kValue1:
        return !text.empty();
      case LineField::kConnector:
        return text == "AND" || text == "OR";
      case LineField::kValue2:
        break;
    }
    return true;
  }

  void LineTestWindow() {
    OpenWindow(kLineBox);
    const int a = attribute_;
    ui_.FastPrintAt(3, 7, kLineTitle, a);
    ui_.FastPrintAt(16, 7, kFinishedText, a);
    ui_.FastPrintAt(5, 10, kLineHead1, a);
    ui_.FastPrintAt(6, 10, kLineHead2, a);
    // Index 5: the five fields before it, connector included, form row 7, and the four from it on
    // form row 8.
    const auto secondTest = std::begin(kLineFields) + LineIndex(LineField::kStart2);
    const std::vector<Spot> test1(std::begin(kLineFields), secondTest);
    const std::vector<Spot> test2(secondTest, std::end(kLineFields));
    ui_.FastPrintAt(7, 10, TemplateRow(10, test1), a);
    ui_.FastPrintAt(8, 10, TemplateRow(10, test2), a);
    ui_.PrintAt(10, 10, kExampleText);
    ui_.FastPrintAt(12, 10, TemplateRow(10, test1, {"1", "1", "=", "Y", "AND"}), a);
    ui_.FastPrintAt(13, 10, TemplateRow(10, test2, {"2", "1", "=", "N"}), a);
    for (std::size_t f = 0; f < kLineFieldCount; ++f) {
      const Spot& spot = kLineFields[f];
      ui_.FastPrintAt(spot.row, spot.column,
                      LineText(f).substr(0, static_cast<std::size_t>(spot.cells)), a);
    }

    std::size_t field = 0;
    // Kept apart from the stored value, so a refused text can stay in the field while the stored
    // one is untouched.
    std::string text = LineText(0);
    for (;;) {
      const FieldEntryResult result = Entry(kLineFields[field], text, false);
      // Without this, F10 on an empty first value would be refused by LineCheck, and the window
      // could not be left from there.
      if (result.entryText.empty() && result.exit == FieldExit::kFinish)
        break;  // keeps the earlier value
      text = field == LineIndex(LineField::kConnector) ? UpperAscii(result.entryText)
                                                       : result.entryText;
      if (!LineCheck(field, text)) {
        ui_.Beep();
        continue;  // the same field again, the refused text still in it
      }
      LineText(field) = text;
      if (result.exit == FieldExit::kBack) {
        if (field == 0) {
          ui_.ErrorTone();
        } else {
          --field;
        }
      } else if (result.exit == FieldExit::kFinish || field + 1 == kLineFieldCount) {
        break;
      } else {
        ++field;
      }
      text = LineText(field);
    }
    // The criteria need whole numbers; the texts stay as typed for the next opening.
    const auto position = [&](std::size_t i) {
      return static_cast<int>(WholeValue(positionTexts_[i]));
    };
    criteria_.lineTest1.start = position(0);
    criteria_.lineTest1.end = position(1);
    criteria_.lineTest2.start = position(2);
    criteria_.lineTest2.end = position(3);
    CloseWindow();
  }

  void SearchWindow() {
    OpenWindow(kSearchBox);
    ui_.FastPrintAt(14, 10, kSearch1Text, attribute_);
    ui_.FastPrintAt(15, 10, kSearch2Text, attribute_);
    ui_.FastPrintAt(16, 10, kSearch3Text, attribute_);
    ui_.PrintAt(18, 10, Prompt(kSearchPrompt, 30));
    ui_.FastPrintAt(18, 31, criteria_.searchText, attribute_);
    // There is a single field, so whatever key ends this entry closes the window. The text is
    // stored in capitals, and one blank counts as no search text.
    const FieldEntryResult result = Entry(Spot{18, 31, 30}, criteria_.searchText, false);
    criteria_.searchText = result.entryText == " " ? "" : UpperAscii(result.entryText);
    CloseWindow();
  }

  Session& session_;
  Ui& ui_;
  const CriteriaScreenInput& input_;
  int attribute_;
  FieldVariant withAltO_;
  FieldVariant withoutAltO_;
  SelectionCriteria criteria_;
  // What the screen remembers while it is open, beside the criteria.
  std::string logicText_ = "O";
  bool stateAnswer_ = false;
  bool searchAnswer_ = false;
  std::array<std::string, 2> dateTexts_{};
  std::array<std::string, 2> numericTexts_{};
  std::array<std::string, 4> positionTexts_{};  // start and end of test 1, then of test 2
};

}  // namespace

// Each call makes a new object, so answers and criteria start afresh. It is gone when the result
// is returned, and input needs to live only that long.
SelectionCriteria EnterSelectionCriteria(Session& session, const CriteriaScreenInput& input) {
  return CriteriaScreen(session, input).Run();
}

}  // namespace brightpost::selection
