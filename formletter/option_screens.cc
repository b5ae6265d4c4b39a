/*
 * Puts the merge questions on the screen and stores the answers in the caller's MergeOptions. Each
 * of the four entry functions clears the screen, draws its box and prompts, then reads fields or a
 * key. The two with several questions loop over steps: an accepted answer moves on, Back returns
 * to an earlier step, and a refused answer sounds a tone and asks the same step again. Apart from
 * the letters and the salutation, fields start from the value in the options, so a question asked
 * again shows the earlier answer.
 */
#include "formletter/option_screens.h"

#include <string>
#include <string_view>

#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"
#include "formletter/selection_names.h"
#include "selection/user_fields.h"

namespace brightpost::formletter {
namespace {

constexpr char kMainMenu[] = "mainmenu";
constexpr int kPromptColumn = 10;

// Screen 1: the output form and the order of the walk.
constexpr BoxGeometry kOrderBox{3, 5, 13, 78};
constexpr char kOutputTypePrompt[] = "Output file type: Quote/Comma delimited or WordPerfect (Q/W)";
constexpr char kSortedPrompt[] = "Do you want to output in sorted order ? (Y/N)";
constexpr char kReversePrompt[] = "Do you want to print in reverse order ? (Y/N)";
constexpr char kBulkPrompt[] = "Is the file sorted in bulk mail order ? (Y/N)";
constexpr int kOutputTypeRow = 5;
// The prompt starts at column 10 and has 60 characters, and the marker with its blank takes two
// more, so the field is at 72. Rewording a prompt means moving its field column as well.
constexpr int kOutputTypeColumn = 72;
constexpr int kSortedRow = 7;
constexpr int kReverseRow = 9;
constexpr int kBulkRow = 11;
// Shared by the three Y/N questions, which works because each prompt has 45 characters: 10 + 45 +
// 2 = 57.
constexpr int kYesNoColumn = 57;

// Screen 2: the fields and the output file.
constexpr const char* kFieldMenu[] = {
    "A) Company.",      "B) First Name.",   "C) Last Name.", "D) Addr Line 1.",
    "E) Addr Line 2.",  "F) City.",         "G) State.",     "H) Zip Code.",
    "I) Select Codes.", "J) Phone Number.", "K) Date.",      "L) Numeric.",
    "M) Data Line.",    "N) Carrier Rt #.", "O) Record #.",  "P) Parsed Person's Name.",
};
constexpr char kNameNote[] = "(Title,1st,mi,last,sfx,sal)";
constexpr int kUserFieldColumn = 57;
constexpr char kLettersLine1[] =
    "Enter the letters corresponding to the fields above for the fields you";
constexpr char kLettersLine2[] = "want to include in the output file";
constexpr char kFileNamePrompt[] = "Output file name (path may be included)";
constexpr char kWriteModePrompt[] =
    "If output file exists, do you want to Append or Overwrite ? (A/O)";
constexpr char kEscHint[] = "Press Esc to exit.";
constexpr BoxGeometry kFieldsBox{3, 3, 24, 79};
constexpr int kLettersRow = 16;
constexpr int kLettersColumn = 41;
constexpr int kLettersLength = 25;
constexpr int kFileNameRow = 18;
constexpr int kFileNameColumn = 46;
constexpr int kFileNameLength = 30;
constexpr int kWriteModeRow = 20;
constexpr int kWriteModeColumn = 72;

// The date format screen.
constexpr BoxGeometry kDateBox{3, 16, 21, 60};
constexpr int kDateColumn = 20;
constexpr char kDateTitle[] = "Date Print Format:";
constexpr const char* kDateLines[] = {
    "1) MM/DD/YY: 11/24/87", "2) Tuesday Nov 24, 1987",
    "3) Tues Nov 24, 1987",  "4) Tues November 24, 1987",
    "5) Nov 24, 1987",       "6) November 1987",
    "7) November 24, 1987",  "8) MMDD: 1124 ",
    "9) MMYY: 1187",         "0) YYYY: 1987",
};
constexpr char kEnterOption[] = "Enter Option...";

// The generic salutation screen.
constexpr BoxGeometry kSalutationBox{5, 5, 11, 75};
constexpr char kSalutationLine1[] = "For records with not person's name, please enter a";
constexpr char kSalutationLine2[] = "generic salutation";
constexpr int kSalutationRow = 8;
constexpr int kSalutationColumn = 30;
constexpr int kSalutationLength = 30;

FieldVariant OptionVariant() { return TextVariant(false, kMainMenu); }

// A prompt, the marker with its blank, then `fillers` filler cells.
void PrintPrompt(Ui& ui, int row, int col, std::string_view text, int fillers) {
  std::string line(text);
  line += kMarkerText;
  // The count must not be negative, as the cast would turn it into a huge length.
  line.append(static_cast<std::size_t>(fillers), static_cast<char>(kFiller));
  ui.PrintAt(row, col, line);
}

// Anything but Y or y, an empty entry included, counts as no, so the Y/N steps never refuse an
// answer.
bool YesNo(const FieldEntryResult& result) {
  return result.entryText == "Y" || result.entryText == "y";
}

// The text a Y/N field shows for an answer.
std::string YesNoText(bool answer) { return answer ? "Y" : "N"; }

// userFieldCount must not pass the number of entries in the context's userFields, nor ten, as each
// label has room for one digit.
void DrawFieldsScreen(Session& session, int userFieldCount) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  for (int i = 0; i < 8; ++i) {
    ui.PrintAt(5 + i, 10, kFieldMenu[i]);
    ui.PrintAt(5 + i, 30, kFieldMenu[8 + i]);
  }
  ui.PrintAt(13, 30, kNameNote);
  const auto& fields = session.context().userFields;
  for (int k = 1; k <= userFieldCount; ++k) {
    std::string line = " 0 ) ";
    // Labels count from 0 while k counts from 1: the field with k = 3 is labelled 2 and goes on
    // row 7.
    line[1] = static_cast<char>('0' + k - 1);
    line += fields[static_cast<std::size_t>(k - 1)].fieldName.Trimmed();
    line += '.';
    ui.PrintAt(4 + k, kUserFieldColumn, line);
  }
  // The divider's ends are drawn first; the box frame drawn last runs over them.
  std::string divider(77, '\xC4');
  // The 77 cells start at column 3 and end at column 79, so the first and last lie on the sides of
  // the box.
  divider.front() = '\xC7';
  divider.back() = '\xB6';
  ui.PrintAt(14, 3, divider);
  ui.PrintAt(15, 5, kLettersLine1);
  PrintPrompt(ui, kLettersRow, 5, kLettersLine2, kLettersLength);
  PrintPrompt(ui, kFileNameRow, 5, kFileNamePrompt, kFileNameLength);
  ui.PrintAt(kWriteModeRow, 5, std::string(kWriteModePrompt) + "\x10  ");
  ui.PrintAt(22, 20, kEscHint);
  ui.DrawBox(kFieldsBox, session.context().screenAttribute);
}

}  // namespace

// Bulk order is asked only after a yes to sorted order, and a no clears it, so on return
// bulkMailOrder is true only if sortedOrder is.
void EnterFileOrder(Session& session, MergeOptions& options) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kOrderBox, session.context().screenAttribute);
  PrintPrompt(ui, kOutputTypeRow, kPromptColumn, kOutputTypePrompt, 1);
  PrintPrompt(ui, kSortedRow, kPromptColumn, kSortedPrompt, 1);
  PrintPrompt(ui, kReverseRow, kPromptColumn, kReversePrompt, 1);
  const FieldVariant variant = OptionVariant();
  enum class Step { kOutputType, kSorted, kReverse, kBulk, kDone };
  Step step = Step::kOutputType;
  while (step != Step::kDone) {
    switch (step) {
      case Step::kOutputType: {
        const FieldEntryResult result = FieldEntry(ui, variant, kOutputTypeRow, kOutputTypeColumn,
                                                   1, std::string(1, options.outputType));
        const std::string answer = UpperAscii(result.entryText);
        // No step comes before this one, so Back is refused like a wrong letter and the option
        // keeps its value. Past this test the answer has exactly one character, which makes
        // answer[0] valid.
        if (result.exit == FieldExit::kBack || (answer != "Q" && answer != "W")) {
          ui.ErrorTone();
          break;
        }
        options.outputType = answer[0];
        step = Step::kSorted;
        break;
      }
      case Step::kSorted: {
        const FieldEntryResult result =
            FieldEntry(ui, variant, kSortedRow, kYesNoColumn, 1, YesNoText(options.sortedOrder));
        // Stored before the exit is looked at, so an answer changed on the way back is kept too.
        options.sortedOrder = YesNo(result);
        // A no must both clear the bulk answer and wipe its question. sizeof counts the
        // terminator, so the wipe is 46 + 2 = 48 blanks: 45 for the prompt, 2 for the marker and
        // its blank, 1 for the filler.
        if (!options.sortedOrder) {
          options.bulkMailOrder = false;
          // Back from the bulk question to a "no": the question no longer applies.
          ui.PrintAt(kBulkRow, kPromptColumn, std::string(sizeof(kBulkPrompt) + 2, ' '));
        }
        step = result.exit == FieldExit::kBack ? Step::kOutputType : Step::kReverse;
        break;
      }
      case Step::kReverse: {
        const FieldEntryResult result =
            FieldEntry(ui, variant, kReverseRow, kYesNoColumn, 1, YesNoText(options.reverseOrder));
        options.reverseOrder = YesNo(result);
        if (result.exit == FieldExit::kBack) {
          step = Step::kSorted;
        } else {
          step = options.sortedOrder ? Step::kBulk : Step::kDone;
        }
        break;
      }
      case Step::kBulk: {
        // Printed here and not with the other prompts, so the question shows only once it applies,
        // and comes back if an earlier no had wiped it.
        PrintPrompt(ui, kBulkRow, kPromptColumn, kBulkPrompt, 1);
        const FieldEntryResult result =
            FieldEntry(ui, variant, kBulkRow, kYesNoColumn, 1, YesNoText(options.bulkMailOrder));
        options.bulkMailOrder = YesNo(result);
        step = result.exit == FieldExit::kBack ? Step::kReverse : Step::kDone;
        break;
      }
      // Here to cover every enumerator; the loop ends before the switch can see this step.
      case Step::kDone:
        break;
    }
  }
}

// Returns only with at least one field slot chosen and with 'A' or 'O' as the write mode.
void EnterFieldsAndFile(Session& session, MergeOptions& options) {
  Ui& ui = session.ui();
  // One count serves both the list drawn and the check of the letters, so the two go by the same
  // number of user fields.
  const int userFieldCount = LayoutOfUserFields(session.context().userFields).count;
  DrawFieldsScreen(session, userFieldCount);
  const FieldVariant variant = OptionVariant();
  std::string letters;  // as typed (upper-cased), shown again when the field is asked again
  enum class Step { kLetters, kFileName, kWriteMode, kDone };
  Step step = Step::kLetters;
  while (step != Step::kDone) {
    switch (step) {
      case Step::kLetters: {
        const FieldEntryResult result =
            FieldEntry(ui, variant, kLettersRow, kLettersColumn, kLettersLength, letters);
        letters = UpperAscii(result.entryText);
        // Back on the first step beeps and asks again. The typed letters are already saved, so
        // they reappear in the field, while fieldSlots stays as it was.
        if (result.exit == FieldExit::kBack) {
          ui.Beep();
          break;
        }
        // Replaced as a whole each time, so coming back to change the letters leaves no slots from
        // the earlier choice.
        options.fieldSlots = AcceptFieldLetters(letters, userFieldCount);
        if (options.fieldSlots.empty()) {
          ui.ErrorTone();
          break;
        }
        step = Step::kFileName;
        break;
      }
      case Step::kFileName: {
        const FieldEntryResult result = FieldEntry(ui, variant, kFileNameRow, kFileNameColumn,
                                                   kFileNameLength, options.outputFileName);
        options.outputFileName = result.entryText;
        step = result.exit == FieldExit::kBack ? Step::kLetters : Step::kWriteMode;
        break;
      }
      case Step::kWriteMode: {
        const FieldEntryResult result = FieldEntry(ui, variant, kWriteModeRow, kWriteModeColumn, 1,
                                                   std::string(1, options.writeMode));
        const std::string answer = UpperAscii(result.entryText);
        // Tested before the exit, so leaving by Back also needs an A or O in the field.
        if (answer != "A" && answer != "O") {
          ui.ErrorTone();
          break;
        }
        options.writeMode = answer[0];
        step = result.exit == FieldExit::kBack ? Step::kFileName : Step::kDone;
        break;
      }
      case Step::kDone:
        break;
    }
  }
}

// Takes a single key and stores the digit character itself: key 7 gives '7', not the number 7. The
// digits printed in kDateLines must therefore agree with the formats the stored characters select.
void EnterDateFormat(Session& session, MergeOptions& options) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kDateBox, session.context().screenAttribute);
  ui.PrintAt(5, kDateColumn, kDateTitle);
  int row = 7;
  // The ten lines run from row 7 to row 16, which leaves rows 17 and 18 free above the option
  // prompt.
  for (const char* line : kDateLines) ui.PrintAt(row++, kDateColumn, line);
  ui.PrintAt(19, kDateColumn, kEnterOption);
  for (;;) {
    const Key key = ui.WaitKeyUpper();
    if (key.ascii >= '0' && key.ascii <= '9') {
      options.dateFormat = static_cast<char>(key.ascii);
      return;
    }
    ui.ErrorTone();
  }
}

// Asks once and does not look at the exit: whatever the field holds when it is left, even nothing,
// replaces the earlier salutation.
void EnterSalutation(Session& session, MergeOptions& options) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kSalutationBox, session.context().screenAttribute);
  ui.PrintAt(7, kPromptColumn, kSalutationLine1);
  PrintPrompt(ui, kSalutationRow, kPromptColumn, kSalutationLine2, kSalutationLength);
  options.genericSalutation =
      FieldEntry(ui, OptionVariant(), kSalutationRow, kSalutationColumn, kSalutationLength, "")
          .entryText;
}

}  // namespace brightpost::formletter
