/*
 * Runs the full-screen forms of a label job and of its saved settings: the order of the records,
 * the stock, the output, the return address and the printer offsets. A form draws its prompts,
 * keeps the columns where the fields begin, and then steps through the fields in a loop in which
 * Back returns to an earlier one. The job forms hand their answers back as plain values and save
 * nothing; the settings forms load the file again just before writing it. In the stock and output
 * forms F10 sets a flag that sends the remaining fields through the same checks unopened, and a
 * refusal clears it.
 */
#include "labels/label_screens.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "common/files/local_path.h"
#include "common/format/codec.h"
#include "common/format/printable.h"
#include "common/startup/suite_files.h"
#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"
#include "selection/date_entry.h"

namespace brightpost::labels {
namespace {

constexpr char kMainMenu[] = "mainmenu";
constexpr int kLeft = 5;
constexpr int kMessageColumn = 5;
constexpr std::size_t kMessageCells = 72;

// The order questions.
constexpr BoxGeometry kOrderBox{3, 5, 11, 78};
constexpr char kSortedPrompt[] = "Do you want to print in sorted order ? (Y/N)";
constexpr char kReversePrompt[] = "Do you want to print in reverse order ? (Y/N)";
constexpr char kBulkPrompt[] = "Is the file sorted in bulk mail order ? (Y/N)";
constexpr int kSortedRow = 5;
constexpr int kReverseRow = 7;
constexpr int kBulkRow = 9;
constexpr int kPromptColumn = 10;

// The stock screen.
constexpr BoxGeometry kStockBox{1, 2, 24, 79};
constexpr char kStockTitle[] = "Label Stock";
constexpr int kListRow = 4;
// The list fills rows 4 to 13 and its page line row 14, clear of the stock field on row 16.
constexpr int kListRows = 10;
constexpr char kMoreStocks[] = "F2: more stocks";
constexpr char kStockPrompt[] = "Stock (its name from the list)";
constexpr char kRowPrompt[] = "First label on a part-used sheet:  row";
constexpr char kColumnPrompt[] = "column";
constexpr char kCopiesPrompt[] = "Labels per record";
constexpr char kPostalPrompt[] = "Post Office's preferred form (capitals, no punctuation) ? (Y/N)";
constexpr char kBarcodePrompt[] = "Barcode: I) Intelligent Mail  N) None  P) POSTNET (legacy)";
constexpr char kStockKeys[] = "F2: More stocks    F10: Finish    Esc: Exit";
constexpr int kStockRow = 16;
constexpr int kStockLength = 12;
constexpr int kPositionRow = 17;
constexpr int kCopiesRow = 18;
constexpr int kPostalRow = 19;
constexpr int kBarcodeRow = 20;
constexpr int kStockMessageRow = 22;
constexpr int kStockKeysRow = 23;

// The output screen.
constexpr BoxGeometry kOutputBox{2, 3, 23, 78};
constexpr char kOutputTitle[] = "Where the Labels Go";
constexpr char kKindPrompt[] = "Output: F) PDF file  P) Printer  R) Raw text";
constexpr char kPdfPrompt[] = "PDF file name (path may be included)";
constexpr char kPrinterPrompt[] = "Printer (its number or name)";
constexpr char kRawPrompt[] = "Printer queue or device file";
constexpr char kPortPrompt[] = "Printer codes of setup.mai for port 1 or 2";
constexpr char kAlignmentPrompt[] = "Print an alignment sheet first ? (Y/N)";
constexpr char kNoQueuesText[] = "No printer queues found: is the print service running?";
constexpr char kNoSuchQueueText[] = "No such printer: type its number or its name";
constexpr char kSuiteFileText[] = "That name is one of the suite's own files";
constexpr char kNoNameText[] = "A name is needed";
constexpr char kDefaultPdf[] = "LABELS.PDF";
constexpr int kKindRow = 5;
constexpr int kTargetRow = 7;
constexpr int kTargetLength = 30;
constexpr int kQueueListRow = 9;
constexpr int kQueueListRows = 9;
// The same row as the first queue of the list: a printer shows the list and raw text this
// question, so the two are not on the screen together.
constexpr int kPortRow = 9;
constexpr int kAlignmentRow = 19;
constexpr int kOutputMessageRow = 21;

// The settings screens.
constexpr BoxGeometry kSettingsBox{2, 3, 23, 78};
constexpr char kSettingsTitle[] = "Return Address and Barcode";
constexpr char kReturnPrompt[] = "Return address line ";
constexpr char kIdentifierPrompt[] = "Barcode identifier (2 digits, the second 0-4)";
constexpr char kServicePrompt[] = "Service type (3 digits)";
constexpr char kMailerPrompt[] = "Mailer ID (6 or 9 digits; none: no barcode)";
constexpr char kSerialCaption[] = "Next serial number: ";
constexpr char kSettingsKeys[] = "F10: Save    Esc: Leave without saving";
constexpr char kIdentifierText[] = "The barcode identifier is 2 digits, the second one 0 to 4";
constexpr char kServiceText[] = "The service type is 3 digits";
constexpr int kReturnRow = 5;
constexpr int kReturnLines = 6;
// The captions are padded to 30 - 5 - 2 = 23 cells, so that with the two cells of the marker the
// fields all begin here.
constexpr int kReturnColumn = 30;
constexpr int kReturnLength = 40;
constexpr int kIdentifierRow = 12;
constexpr int kServiceRow = 13;
constexpr int kMailerRow = 14;
constexpr int kIdentityColumn = 56;
constexpr int kSerialRow = 16;
constexpr int kSettingsKeysRow = 18;
constexpr int kSettingsMessageRow = 20;

constexpr char kOffsetsTitle[] = "Printer Offsets (mm; + moves the print right, down)";
constexpr char kOffsetPrinterPrompt[] = "Printer (its number or name; Enter: leave)";
constexpr char kRightPrompt[] = "Right (mm)";
constexpr char kDownPrompt[] = "Down (mm)";
constexpr char kOffsetRangeText[] = "An offset is between -50 and 50 mm";
constexpr double kLargestOffsetMm = 50;
constexpr int kOffsetListRow = 5;
constexpr int kOffsetListRows = 10;
constexpr int kOffsetPrinterRow = 17;
constexpr int kOffsetRightRow = 18;
constexpr int kOffsetDownRow = 19;
constexpr int kOffsetColumn = 50;
// Room for a sign, two digits, the point and a decimal: -50.0 takes five cells.
constexpr int kOffsetLength = 6;
constexpr int kOffsetMessageRow = 21;

// The prompt, the marker with its blank, then `fillers` filler cells; returns the column
// of the first filler.
int PrintPrompt(Ui& ui, int row, int col, std::string_view text, int fillers) {
  std::string line(text);
  line += kMarkerText;
  // Worked out before the fillers are added, while the line's length is still that of prompt and
  // marker. A prompt of 30 characters at column 5 puts the field at 5 + 30 + 2 = 37.
  const int fieldColumn = col + static_cast<int>(line.size());
  line.append(static_cast<std::size_t>(fillers), static_cast<char>(kFiller));
  ui.PrintAt(row, col, line);
  return fieldColumn;
}

// Any other answer, an empty one included, counts as no.
bool IsYes(std::string_view text) { return text == "Y" || text == "y"; }
std::string YesNoText(bool answer) { return answer ? "Y" : "N"; }

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// A text cut to `cells` and padded with blanks to it.
std::string Fit(std::string_view text, std::size_t cells) {
  std::string out(text.substr(0, std::min(text.size(), cells)));
  out.resize(cells, ' ');
  return out;
}

// Whole number of a digits field; 0 when empty.
int WholeNumber(std::string_view text) {
  int value = 0;
  for (char c : text) {
    // One wrong character spoils the whole number: "3a" gives 0, not 3. The callers' ranges start
    // at 1, so they refuse it like an empty field.
    if (c < '0' || c > '9') return 0;
    // The cap keeps a long row of digits from overflowing: the largest product is 10,000,009, well
    // within an int.
    value = std::min(value * 10 + (c - '0'), 1'000'000);
  }
  return value;
}

// The exact length is part of the test, so a caller may index the text once this has passed.
bool AllDigits(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A serial source that hands out nothing: only for asking JobProblem whether a barcode
// job could be done, before the real serials are reserved.
class NoSerials final : public SerialSource {
 public:
  // Throws instead of returning a number, so a probe can never put a serial on a label.
  std::int64_t Take() override { throw LabelError("no serials"); }
};

// The reverse of the letters read in EnterStock's barcode step. A new kind needs its letter in
// both places.
std::string BarcodeLetter(BarcodeKind kind) {
  switch (kind) {
    case BarcodeKind::kIntelligentMail:
      return "I";
    case BarcodeKind::kPostnetLegacy:
      return "P";
    case BarcodeKind::kNone:
      break;
  }
  return "N";
}

// The engine's stocks, then the user's own.
std::vector<Stock> AllStocks(const UserStocks& user) {
  std::vector<Stock> all = BuiltInStocks();
  all.insert(all.end(), user.stocks.begin(), user.stocks.end());
  return all;
}

std::string StockLine(const Stock& stock) {
  // The id takes 10 cells and the mark for a user's stock 8, so a description of up to 54
  // characters leaves the mark whole within the 72.
  std::string line = Fit(stock.id, 10) + stock.description;
  if (stock.fromUserFile) line += " (yours)";
  return PrintableScreenText(Fit(line, 72));
}

// What the stock field's neighbour says of the stock chosen: its grid, so that the row and
// column of a part-used sheet can be counted on the sheet in hand.
std::string StockSize(const Stock& stock) {
  std::string text;
  if (stock.kind == StockKind::kEnvelope) {
    text = "(an envelope a page)";
  } else if (stock.kind == StockKind::kContinuous) {
    text = "(a label a page)";
  } else {
    text =
        "(" + std::to_string(stock.columns) + " across, " + std::to_string(stock.rows) + " down)";
  }
  // The fixed width wipes what a longer size left behind. Printed from column 51, the 27 cells end
  // at column 77, inside the box.
  return Fit(text, 27);
}

}  // namespace

// Holds the program for the message time and then blanks the same 72 cells. What the row held
// before is not brought back, so each screen keeps a row free for messages. The two marks take 8
// cells, and a text of more than 64 characters loses the end of the closing one.
void ShowMessage(Session& session, int row, const std::string& text) {
  Ui& ui = session.ui();
  const std::string line = Fit("<<< " + text + " >>>", kMessageCells);
  ui.PrintAt(row, kMessageColumn, PrintableScreenText(line));
  ui.TimedMessageWait(session.context().messageSeconds);
  ui.PrintAt(row, kMessageColumn, Blanks(kMessageCells));
}

// The first two questions are drawn at once and the bulk mail question only when the answer to the
// first is yes. Answers stay in the order being built, so a question visited again shows what was
// said before.
selection::WalkOrder EnterWalkOrder(Session& session) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kOrderBox, session.context().screenAttribute);
  const int sortedColumn = PrintPrompt(ui, kSortedRow, kPromptColumn, kSortedPrompt, 1);
  const int reverseColumn = PrintPrompt(ui, kReverseRow, kPromptColumn, kReversePrompt, 1);
  const FieldVariant variant = TextVariant(false, kMainMenu);
  selection::WalkOrder order;
  enum class Step { kSorted, kReverse, kBulk, kDone };
  Step step = Step::kSorted;
  while (step != Step::kDone) {
    switch (step) {
      case Step::kSorted: {
        const FieldEntryResult result =
            FieldEntry(ui, variant, kSortedRow, sortedColumn, 1, YesNoText(order.sorted));
        order.sorted = IsYes(result.entryText);
        if (!order.sorted) {
          // The user may have said yes to bulk mail, gone back and then turned sorting off. An
          // unsorted walk must not carry that old answer.
          order.bulkMail = false;
          // sizeof counts the closing zero, so this is the prompt plus 3 cells: two for the marker
          // and one for the field.
          ui.PrintAt(kBulkRow, kPromptColumn, Blanks(sizeof(kBulkPrompt) + 2));
        }
        if (result.exit == FieldExit::kBack) ui.ErrorTone();  // the first question
        // Back has no earlier question to go to, so this one is asked again with the answer just
        // given.
        step = result.exit == FieldExit::kBack ? Step::kSorted : Step::kReverse;
        break;
      }
      case Step::kReverse: {
        const FieldEntryResult result =
            FieldEntry(ui, variant, kReverseRow, reverseColumn, 1, YesNoText(order.reverse));
        order.reverse = IsYes(result.entryText);
        if (result.exit == FieldExit::kBack) {
          step = Step::kSorted;
        } else {
          step = order.sorted ? Step::kBulk : Step::kDone;
        }
        break;
      }
      case Step::kBulk: {
        // Drawn on each visit, because a no to sorting may have wiped it in between.
        const int bulkColumn = PrintPrompt(ui, kBulkRow, kPromptColumn, kBulkPrompt, 1);
        const FieldEntryResult result =
            FieldEntry(ui, variant, kBulkRow, bulkColumn, 1, YesNoText(order.bulkMail));
        order.bulkMail = IsYes(result.entryText);
        step = result.exit == FieldExit::kBack ? Step::kReverse : Step::kDone;
        break;
      }
      case Step::kDone:
        break;
    }
  }
  return order;
}

// Returns only with a stock that FindStock knows. Without the label questions that is all it asks:
// the other choices keep their defaults, except for the postal form, which comes from the
// settings.
StockChoice EnterStock(Session& session, const LabelSettings& settings, bool withLabelQuestions) {
  Ui& ui = session.ui();
  const UserStocks user = LoadUserStocks(session.files());
  const std::vector<Stock> stocks = AllStocks(user);
  const int attribute = session.context().screenAttribute;
  std::size_t page = 0;
  // Rounded up: 23 stocks make (23 + 9) / 10 = 3 pages. At least one page is counted even for an
  // empty list, since F2 takes a remainder by this number.
  const std::size_t pages = std::max<std::size_t>((stocks.size() + kListRows - 1) / kListRows, 1);
  const auto drawList = [&] {
    for (int i = 0; i < kListRows; ++i) {
      const std::size_t index = page * kListRows + static_cast<std::size_t>(i);
      // The unused lines of a short last page are blanked, or stocks of the page before would stay
      // in view.
      ui.PrintAt(kListRow + i, kLeft,
                 index < stocks.size() ? StockLine(stocks[index]) : Blanks(72));
    }
    if (pages > 1) {
      // The trailing blanks cover the digit left over when the page number gets shorter, as from
      // 10 back to 1.
      ui.PrintAt(kListRow + kListRows, kLeft,
                 std::string(kMoreStocks) + " (page " + std::to_string(page + 1) + " of " +
                     std::to_string(pages) + ")  ");
    }
  };

  ui.ClearScreen();
  ui.DrawBox(kStockBox, attribute);
  ui.PrintAt(2, kLeft, kStockTitle);
  drawList();
  const int stockColumn = PrintPrompt(ui, kStockRow, kLeft, kStockPrompt, kStockLength);
  int rowColumn = 0;
  int columnColumn = 0;
  int copiesColumn = 0;
  int postalColumn = 0;
  int barcodeColumn = 0;
  if (withLabelQuestions) {
    rowColumn = PrintPrompt(ui, kPositionRow, kLeft, kRowPrompt, 2);
    // Four cells on from the row field: its own two and two blanks.
    columnColumn = PrintPrompt(ui, kPositionRow, rowColumn + 4, kColumnPrompt, 2);
    copiesColumn = PrintPrompt(ui, kCopiesRow, kLeft, kCopiesPrompt, 2);
    postalColumn = PrintPrompt(ui, kPostalRow, kLeft, kPostalPrompt, 1);
    barcodeColumn = PrintPrompt(ui, kBarcodeRow, kLeft, kBarcodePrompt, 1);
  }
  ui.PrintAt(kStockKeysRow, kLeft, kStockKeys);
  // A problem of user stock file lines is shown once; the good stocks are offered.
  if (!user.problems.empty()) ShowMessage(session, kStockMessageRow, user.problems.front());

  StockChoice choice;
  std::string stockText = settings.lastStock;
  // The stock last used may have gone from the user's file, and then the first of the list is
  // offered. With an empty list the text stays as it is, and the stock step refuses it.
  if (!FindStock(stockText, user.stocks) && !stocks.empty()) stockText = stocks.front().id;
  // The answers are kept as typed beside the parsed values in the choice, so that a field visited
  // again shows the user's own text.
  std::string rowText = "1";
  std::string columnText = "1";
  std::string copiesText = "1";
  choice.postalForm = settings.postalForm;
  std::string barcodeText = BarcodeLetter(choice.barcode);

  ui.PrintAt(kStockRow, stockColumn, PrintableScreenText(stockText));
  if (const std::optional<Stock> shownStock = FindStock(stockText, user.stocks)) {
    ui.PrintAt(kStockRow, stockColumn + kStockLength + 2, StockSize(*shownStock));
  }
  if (withLabelQuestions) {
    // The defaults are shown before their fields are reached, so the user can see what F10 would
    // accept.
    ui.PrintAt(kPositionRow, rowColumn, rowText);
    ui.PrintAt(kPositionRow, columnColumn, columnText);
    ui.PrintAt(kCopiesRow, copiesColumn, copiesText);
    ui.PrintAt(kPostalRow, postalColumn, YesNoText(choice.postalForm));
    ui.PrintAt(kBarcodeRow, barcodeColumn, barcodeText);
  }

  FieldVariant text = TextVariant(true, kMainMenu);
  // Makes F2 end an entry with kExtraKey, which the helper below turns into a page turn.
  text.extraKeys = {kF2};
  FieldVariant digits = DigitsVariant(true, kMainMenu);
  digits.extraKeys = {kF2};

  enum class Step { kStock, kRow, kColumn, kCopies, kPostal, kBarcode, kCheck, kDone };
  Step step = Step::kStock;
  bool finishing = false;  // F10: every later field is taken as it stands
  // One field: the entry, F2 turning the list's page; returns the text and how it ended.
  const auto entry = [&](const FieldVariant& variant, int row, int col, int length,
                         const std::string& shown) {
    for (;;) {
      FieldEntryResult result = FieldEntry(ui, variant, row, col, length, shown);
      if (result.exit == FieldExit::kExtraKey) {
        // The last page is followed by the first. The entry then starts again with the text it was
        // first given.
        page = (page + 1) % pages;
        drawList();
        continue;
      }
      if (result.exit == FieldExit::kFinish) finishing = true;
      return result;
    }
  };
  // Back and forward are decided in one place. The steps call it after their check, so a refused
  // value holds the user in the field even on Back.
  const auto next = [&](FieldExit exit, Step back, Step forward) {
    if (exit == FieldExit::kBack) return back;
    return forward;
  };
  while (step != Step::kDone) {
    switch (step) {
      case Step::kStock: {
        // After F10 the field is not opened, but its stored text still goes through the check
        // below.
        const FieldEntryResult r =
            finishing ? FieldEntryResult{stockText}
                      : entry(text, kStockRow, stockColumn, kStockLength, stockText);
        stockText = r.entryText;
        const std::optional<Stock> found = FindStock(stockText, user.stocks);
        if (!found) {
          // Without this the loop would take the same text and refuse it again without end, as no
          // field would open for a correction.
          finishing = false;
          ShowMessage(session, kStockMessageRow,
                      "No stock named \"" + stockText + "\": type a name from the list");
          break;
        }
        choice.stock = *found;
        // Printed again here because the stock may differ from the one the screen opened with.
        ui.PrintAt(kStockRow, stockColumn + kStockLength + 2, StockSize(choice.stock));
        if (r.exit == FieldExit::kBack) ui.ErrorTone();
        // For a caller that wants the stock alone the form ends here, without passing the check
        // step.
        step = !withLabelQuestions          ? Step::kDone
               : r.exit == FieldExit::kBack ? Step::kStock
                                            : Step::kRow;
        break;
      }
      case Step::kRow: {
        if (choice.stock.rows <= 1 && choice.stock.columns <= 1) {
          rowText = columnText = "1";
          ui.PrintAt(kPositionRow, rowColumn, "1 ");
          ui.PrintAt(kPositionRow, columnColumn, "1 ");
          step = Step::kCopies;
          break;
        }
        const FieldEntryResult r = finishing ? FieldEntryResult{rowText}
                                             : entry(digits, kPositionRow, rowColumn, 2, rowText);
        rowText = r.entryText;
        const int value = WholeNumber(rowText);
        // The upper limit is that of the stock just chosen. An empty field reads as 0 and fails
        // the lower one.
        if (value < 1 || value > choice.stock.rows) {
          finishing = false;
          ShowMessage(session, kStockMessageRow,
                      "The sheet has rows 1 to " + std::to_string(choice.stock.rows));
          break;
        }
        choice.firstRow = value;
        step = next(r.exit, Step::kStock, Step::kColumn);
        break;
      }
      case Step::kColumn: {
        const FieldEntryResult r = finishing
                                       ? FieldEntryResult{columnText}
                                       : entry(digits, kPositionRow, columnColumn, 2, columnText);
        columnText = r.entryText;
        const int value = WholeNumber(columnText);
        // The text may date from an earlier stock: a 3 kept from a sheet of three columns is
        // refused after a change to one of two.
        if (value < 1 || value > choice.stock.columns) {
          finishing = false;
          ShowMessage(session, kStockMessageRow,
                      "The sheet has columns 1 to " + std::to_string(choice.stock.columns));
          break;
        }
        choice.firstColumn = value;
        step = next(r.exit, Step::kRow, Step::kCopies);
        break;
      }
      case Step::kCopies: {
        const FieldEntryResult r = finishing
                                       ? FieldEntryResult{copiesText}
                                       : entry(digits, kCopiesRow, copiesColumn, 2, copiesText);
        copiesText = r.entryText;
        const int value = WholeNumber(copiesText);
        // Only the lower limit needs a test, since the field's two cells hold at most 99.
        if (value < 1) {
          finishing = false;
          ShowMessage(session, kStockMessageRow, "At least one label per record");
          break;
        }
        choice.copies = value;
        // Mirrors the row step, which passes over a stock of one cell. If Back went to the column
        // here, it would ask for a position that such a stock does not have.
        const bool oneCell = choice.stock.rows <= 1 && choice.stock.columns <= 1;
        step = next(r.exit, oneCell ? Step::kStock : Step::kColumn, Step::kPostal);
        break;
      }
      case Step::kPostal: {
        const FieldEntryResult r =
            finishing ? FieldEntryResult{YesNoText(choice.postalForm)}
                      : entry(text, kPostalRow, postalColumn, 1, YesNoText(choice.postalForm));
        choice.postalForm = IsYes(r.entryText);
        step = next(r.exit, Step::kCopies, Step::kBarcode);
        break;
      }
      case Step::kBarcode: {
        const FieldEntryResult r = finishing
                                       ? FieldEntryResult{barcodeText}
                                       : entry(text, kBarcodeRow, barcodeColumn, 1, barcodeText);
        // Stored in capitals, so either case is accepted and the next visit shows the capital.
        barcodeText = UpperAscii(r.entryText);
        if (barcodeText == "I") {
          choice.barcode = BarcodeKind::kIntelligentMail;
        } else if (barcodeText == "P") {
          choice.barcode = BarcodeKind::kPostnetLegacy;
        } else if (barcodeText == "N" || barcodeText.empty()) {
          choice.barcode = BarcodeKind::kNone;
          // An emptied field means no barcode, and the letter is filled in so that a later visit
          // shows it.
          barcodeText = "N";
        } else {
          finishing = false;
          // The prompt already lists the letters, so a tone is enough and no message is shown.
          ui.ErrorTone();
          break;
        }
        step = next(r.exit, Step::kPostal, Step::kCheck);
        break;
      }
      case Step::kCheck: {
        // The engine's own refusals: the start outside the sheet first, then the barcode
        // (a stock too small for it and its clear zones, no mailer identity).
        NoSerials probeSerials;
        JobOptions probe;
        probe.stock = choice.stock;
        probe.firstRow = choice.firstRow;
        probe.firstColumn = choice.firstColumn;
        probe.copies = choice.copies;
        // Asked first with the barcode still at its default of none, so that a problem found now
        // concerns the position or the copies.
        const std::string placeProblem = JobProblem(probe);
        probe.barcode = choice.barcode;
        probe.mailer = {settings.barcodeIdentifier, settings.serviceType, settings.mailerId};
        // The pointer goes to a local of this step, which lives longer than the calls to
        // JobProblem.
        probe.serials = &probeSerials;
        // The place problem wins when there is one, and the barcode is then not asked about.
        const std::string problem = placeProblem.empty() ? JobProblem(probe) : placeProblem;
        if (problem.empty()) {
          step = Step::kDone;
          break;
        }
        // F10 may have led here, and the fields have to open again for the user to change
        // anything.
        finishing = false;
        ShowMessage(session, kStockMessageRow, problem);
        // Back to the field that can cure the problem: the barcode when the position passed by
        // itself, otherwise the row.
        step = placeProblem.empty() ? Step::kBarcode : Step::kRow;
        break;
      }
      case Step::kDone:
        break;
    }
  }
  return choice;
}

// The middle of the screen belongs to the kind chosen and is redrawn whenever the kind is
// answered. Nothing is opened or sent here; the caller gets the kind, the target, the port and the
// alignment answer.
OutputChoice EnterOutput(Session& session, const LabelOutputs& outputs, bool askAlignment) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kOutputBox, session.context().screenAttribute);
  ui.PrintAt(3, kLeft, kOutputTitle);
  const int kindColumn = PrintPrompt(ui, kKindRow, kLeft, kKindPrompt, 1);
  const int alignmentColumn =
      askAlignment ? PrintPrompt(ui, kAlignmentRow, kLeft, kAlignmentPrompt, 1) : 0;
  const FieldVariant variant = TextVariant(true, kMainMenu);
  const FieldVariant digits = DigitsVariant(true, kMainMenu);

  OutputChoice choice;
  std::string kindText = "F";
  // Indexed by the value of OutputKind, so the order must stay PDF, printer, raw text. Keeping a
  // text for each kind lets the user change kinds and find the earlier name again.
  std::string targets[3] = {kDefaultPdf, "", ""};  // as typed, per kind
  std::vector<PrinterQueue> queues;
  int targetColumn = 0;
  const auto clearMiddle = [&] {
    // Blanks rows 7 to 18. The alignment question on row 19 is drawn once at the start and has to
    // survive this.
    for (int row = kTargetRow; row < kAlignmentRow; ++row) ui.PrintAt(row, kLeft, Blanks(72));
  };
  const auto drawTarget = [&] {
    clearMiddle();
    const char* prompt = choice.kind == OutputKind::kPdf       ? kPdfPrompt
                         : choice.kind == OutputKind::kPrinter ? kPrinterPrompt
                                                               : kRawPrompt;
    // The prompts differ in length, so the field's column is set anew with each drawing and is
    // good only for the kind last drawn.
    targetColumn = PrintPrompt(ui, kTargetRow, kLeft, prompt, kTargetLength);
    if (choice.kind == OutputKind::kPrinter) {
      // Nine queues at most are listed, on rows 9 to 17. One further down can still be chosen by
      // its name or number.
      for (int i = 0; i < kQueueListRows && i < static_cast<int>(queues.size()); ++i) {
        const PrinterQueue& q = queues[static_cast<std::size_t>(i)];
        std::string line = std::to_string(i + 1) + ") " + Fit(q.name, 24) + q.description;
        if (q.isDefault) line += " (default)";
        ui.PrintAt(kQueueListRow + i, kLeft + 2, PrintableScreenText(Fit(line, 68)));
      }
    }
    if (choice.kind == OutputKind::kRawText) PrintPrompt(ui, kPortRow, kLeft, kPortPrompt, 1);
  };

  enum class Step { kKind, kTarget, kPort, kAlignment, kDone };
  Step step = Step::kKind;
  bool finishing = false;
  const auto field = [&](const FieldVariant& v, int row, int col, int length,
                         const std::string& shown) {
    // With F10 pressed the caller gets the shown text back unopened and checks it as if it had
    // been typed.
    if (finishing) return FieldEntryResult{shown};
    FieldEntryResult r = FieldEntry(ui, v, row, col, length, shown);
    if (r.exit == FieldExit::kFinish) finishing = true;
    return r;
  };
  while (step != Step::kDone) {
    switch (step) {
      case Step::kKind: {
        const FieldEntryResult r = field(variant, kKindRow, kindColumn, 1, kindText);
        kindText = UpperAscii(r.entryText);
        // Back is treated like a wrong letter, this being the first question.
        if (r.exit == FieldExit::kBack || (kindText != "F" && kindText != "P" && kindText != "R")) {
          finishing = false;
          ui.ErrorTone();
          break;
        }
        choice.kind = kindText == "F"   ? OutputKind::kPdf
                      : kindText == "P" ? OutputKind::kPrinter
                                        : OutputKind::kRawText;
        if (choice.kind == OutputKind::kPrinter) {
          // Fetched each time Printer is chosen, so a queue added while the screen is open can
          // appear.
          queues = outputs.queues();
          if (queues.empty()) {
            // The user stays at the kind question and can pick another output. With the flag still
            // set the same letter would be taken again and again.
            finishing = false;
            ShowMessage(session, kOutputMessageRow, kNoQueuesText);
            break;
          }
          // Fills in the first queue only where no name has been typed, so an earlier choice is
          // kept.
          if (targets[1].empty()) targets[1] = queues.front().name;
        }
        drawTarget();
        step = Step::kTarget;
        break;
      }
      case Step::kTarget: {
        // A reference, so the typed text is kept even when it is refused or the user goes back.
        std::string& typed = targets[static_cast<int>(choice.kind)];
        const FieldEntryResult r = field(variant, kTargetRow, targetColumn, kTargetLength, typed);
        typed = r.entryText;
        // Looked at before the checks: an unfinished name does not stop the user from changing the
        // kind.
        if (r.exit == FieldExit::kBack) {
          step = Step::kKind;
          break;
        }
        std::string problem;
        if (typed.empty()) {
          problem = kNoNameText;
        } else if (choice.kind == OutputKind::kPdf) {
          // The path is converted for the test only; the target keeps the name as it was typed.
          if (IsSuiteFile(session.files(), LocalPath(typed))) problem = kSuiteFileText;
          choice.target = typed;
        } else if (choice.kind == OutputKind::kPrinter) {
          const int number = WholeNumber(typed);
          const auto named = std::find_if(queues.begin(), queues.end(),
                                          [&](const PrinterQueue& q) { return q.name == typed; });
          // A name wins over a number: with a queue called "2", typing 2 picks that queue and not
          // the second of the list.
          if (named != queues.end()) {
            choice.target = named->name;
          } else if (number >= 1 && number <= static_cast<int>(queues.size())) {
            // The list counts from 1 and the vector from 0.
            choice.target = queues[static_cast<std::size_t>(number - 1)].name;
          } else {
            problem = kNoSuchQueueText;
          }
        } else {
          // A file named by its path must not be one of the list's own.
          if (typed.find_first_of("/\\") != std::string::npos &&
              IsSuiteFile(session.files(), LocalPath(typed))) {
            problem = kSuiteFileText;
          }
          // The name is not looked up among the queues, since they are fetched for the printer
          // kind only.
          choice.target = typed;
        }
        if (!problem.empty()) {
          finishing = false;
          ShowMessage(session, kOutputMessageRow, problem);
          break;
        }
        // The port question belongs to raw text, and the alignment question comes only when the
        // caller wants it.
        step = choice.kind == OutputKind::kRawText ? Step::kPort
               : askAlignment                      ? Step::kAlignment
                                                   : Step::kDone;
        break;
      }
      case Step::kPort: {
        // Must give the column PrintPrompt reached when drawTarget drew the question: 5, plus 42
        // characters, plus 2 for the marker, is 49. sizeof counts the closing zero, hence the 1
        // taken off.
        const int portColumn = kLeft + static_cast<int>(sizeof(kPortPrompt) - 1) + 2;
        const FieldEntryResult r =
            field(digits, kPortRow, portColumn, 1, std::to_string(choice.port));
        const int port = WholeNumber(r.entryText);
        // Checked before Back is looked at, so going back also needs a 1 or a 2 in the field.
        if (port != 1 && port != 2) {
          finishing = false;
          ui.ErrorTone();
          break;
        }
        choice.port = port;
        if (r.exit == FieldExit::kBack) {
          step = Step::kTarget;
        } else {
          step = askAlignment ? Step::kAlignment : Step::kDone;
        }
        break;
      }
      case Step::kAlignment: {
        const FieldEntryResult r =
            field(variant, kAlignmentRow, alignmentColumn, 1, YesNoText(choice.alignmentFirst));
        choice.alignmentFirst = IsYes(r.entryText);
        if (r.exit == FieldExit::kBack) {
          // Retraces the way taken forward, where only raw text passed through the port question.
          step = choice.kind == OutputKind::kRawText ? Step::kPort : Step::kTarget;
        } else {
          step = Step::kDone;
        }
        break;
      }
      case Step::kDone:
        break;
    }
  }
  return choice;
}

// The fields are edited in local copies and reach the file in one save, after F10 or Enter on the
// last field. Esc drops them all.
void EditReturnAndBarcode(Session& session) {
  Ui& ui = session.ui();
  LabelSettings shown = LabelSettings::Load(session.files());
  ui.ClearScreen();
  ui.DrawBox(kSettingsBox, session.context().screenAttribute);
  ui.PrintAt(3, kLeft, kSettingsTitle);
  for (int i = 0; i < kReturnLines; ++i) {
    PrintPrompt(ui, kReturnRow + i, kLeft,
                Fit(std::string(kReturnPrompt) + std::to_string(i + 1), kReturnColumn - kLeft - 2),
                kReturnLength);
  }
  PrintPrompt(ui, kIdentifierRow, kLeft, Fit(kIdentifierPrompt, kIdentityColumn - kLeft - 2), 2);
  PrintPrompt(ui, kServiceRow, kLeft, Fit(kServicePrompt, kIdentityColumn - kLeft - 2), 3);
  PrintPrompt(ui, kMailerRow, kLeft, Fit(kMailerPrompt, kIdentityColumn - kLeft - 2), 9);
  // Shown but not editable, because the jobs move this number on themselves.
  ui.PrintAt(kSerialRow, kLeft, kSerialCaption + std::to_string(shown.nextSerial));
  ui.PrintAt(kSettingsKeysRow, kLeft, kSettingsKeys);

  std::vector<std::string> lines = shown.returnAddress;
  // Exactly six lines from here on, missing ones being added empty, so the field number can serve
  // as the index.
  lines.resize(kReturnLines);
  for (std::string& line : lines)
    line = line.substr(0, std::min<std::size_t>(line.size(), kReturnLength));
  std::string identifier = shown.barcodeIdentifier;
  std::string service = shown.serviceType;
  std::string mailer = shown.mailerId;

  for (int i = 0; i < kReturnLines; ++i) {
    ui.PrintAt(kReturnRow + i, kReturnColumn,
               PrintableScreenText(lines[static_cast<std::size_t>(i)]));
  }
  ui.PrintAt(kIdentifierRow, kIdentityColumn, identifier);
  ui.PrintAt(kServiceRow, kIdentityColumn, service);
  ui.PrintAt(kMailerRow, kIdentityColumn, mailer);

  FieldVariant text = TextVariant(true, "");
  // Esc then comes back as an exit of the field, and the loop below can leave without saving.
  text.esc = EscAction::kReturn;
  FieldVariant digits = DigitsVariant(true, "");
  digits.esc = EscAction::kReturn;
  // The fields in order: 0-5 the return address, 6 the identifier, 7 the service type,
  // 8 the mailer ID.
  constexpr int kFields = kReturnLines + 3;
  int at = 0;
  for (;;) {
    FieldEntryResult r;
    if (at < kReturnLines) {
      r = FieldEntry(ui, text, kReturnRow + at, kReturnColumn, kReturnLength,
                     lines[static_cast<std::size_t>(at)]);
      // Stored before the exit is looked at, so Back keeps what was typed in the field being left.
      lines[static_cast<std::size_t>(at)] = r.entryText;
    } else if (at == kReturnLines) {
      r = FieldEntry(ui, digits, kIdentifierRow, kIdentityColumn, 2, identifier);
      identifier = r.entryText;
    } else if (at == kReturnLines + 1) {
      r = FieldEntry(ui, digits, kServiceRow, kIdentityColumn, 3, service);
      service = r.entryText;
    } else {
      r = FieldEntry(ui, digits, kMailerRow, kIdentityColumn, 9, mailer);
      mailer = r.entryText;
    }
    if (r.exit == FieldExit::kEscape) return;
    if (r.exit == FieldExit::kBack) {
      if (at == 0) {
        ui.ErrorTone();
      } else {
        --at;
      }
      continue;
    }
    // F10 goes on to the checks from any field, Enter only from the last: at + 1 reaches 9 on
    // field 8.
    if (r.exit != FieldExit::kFinish && at + 1 < kFields) {
      ++at;
      continue;
    }
    // F10, or Enter on the last field: check, then save.
    std::string problem;
    // The length is tested first, so the second digit exists when it is compared.
    if (!AllDigits(identifier, 2) || identifier[1] > '4') {
      problem = kIdentifierText;
      // The loop goes on at the faulty field. The fields are checked in screen order, so the first
      // fault is reported first.
      at = kReturnLines;
    } else if (!AllDigits(service, 3)) {
      problem = kServiceText;
      at = kReturnLines + 1;
    } else if (!mailer.empty()) {
      problem = MailerIdentityProblem({identifier, service, mailer});
      at = kReturnLines + 2;
    }
    if (!problem.empty()) {
      ShowMessage(session, kSettingsMessageRow, problem);
      continue;
    }
    // Read again just before the save: a job may have reserved serials meanwhile.
    LabelSettings fresh = LabelSettings::Load(session.files());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Only the four things edited here are replaced in the fresh copy. Saving the copy loaded at
    // the start would put the old serial number back, and numbers already reserved could be used
    // twice. Empty lines at the end are gone by now, while those between filled ones stay.
    fresh.returnAddress = lines;
    fresh.barcodeIdentifier = identifier;
    fresh.serviceType = service;
    fresh.mailerId = mailer;
    fresh.Save(session.files());
    return;
  }
}

// Handles one printer a round, saving before it asks for the next, until Esc or an empty name ends
// the screen.
void EditPrinterOffsets(Session& session, const LabelOutputs& outputs) {
  Ui& ui = session.ui();
  std::vector<std::string> names;
  for (const PrinterQueue& q : outputs.queues()) names.push_back(q.name);
  {
    const LabelSettings settings = LabelSettings::Load(session.files());
    for (const auto& [name, offset] : settings.printerOffsets) {
      // Adds printers that have a stored offset but are not among the queues now, so their offsets
      // can still be changed. The search keeps a name from being listed twice.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  FieldVariant text = TextVariant(false, "");
  text.esc = EscAction::kReturn;
  FieldVariant number = NumberVariant();
  number.esc = EscAction::kReturn;
  const auto offsetText = [](double mm) {
    char buffer[16];
    // The sign is written even for positive values, matching the title's rule: 2.5 is shown as
    // +2.5 and zero as +0.0.
    std::snprintf(buffer, sizeof buffer, "%+.1f", mm);
    return std::string(buffer);
  };
  for (;;) {
    // Loaded anew each round, so the list shows the offset just saved.
    const LabelSettings settings = LabelSettings::Load(session.files());
    ui.ClearScreen();
    ui.DrawBox(kSettingsBox, session.context().screenAttribute);
    ui.PrintAt(3, kLeft, kOffsetsTitle);
    // Ten names fit on the list. The numbers of later ones are still accepted below.
    for (int i = 0; i < kOffsetListRows && i < static_cast<int>(names.size()); ++i) {
      const std::string& name = names[static_cast<std::size_t>(i)];
      const PrinterOffset offset = settings.OffsetFor(name);
      ui.PrintAt(kOffsetListRow + i, kLeft,
                 PrintableScreenText(Fit(std::to_string(i + 1) + ") " + name, 34)) + "right " +
                     offsetText(offset.xMm) + "  down " + offsetText(offset.yMm));
    }
    // 24 cells instead of 30: from column 49 the field ends at column 72, where the full length
    // would reach the box's edge at 78.
    const int printerColumn =
        PrintPrompt(ui, kOffsetPrinterRow, kLeft, kOffsetPrinterPrompt, kTargetLength - 6);
    PrintPrompt(ui, kOffsetRightRow, kLeft, Fit(kRightPrompt, kOffsetColumn - kLeft - 2),
                kOffsetLength);
    PrintPrompt(ui, kOffsetDownRow, kLeft, Fit(kDownPrompt, kOffsetColumn - kLeft - 2),
                kOffsetLength);
    const FieldEntryResult which =
        FieldEntry(ui, text, kOffsetPrinterRow, printerColumn, kTargetLength - 6, "");
    if (which.exit == FieldExit::kEscape || which.entryText.empty()) return;
    std::string queue = which.entryText;
    const int n = WholeNumber(queue);
    // The text counts as a list number only when no printer has it as its name. Anything else
    // stands as a name, so an offset can be entered for a queue that is not listed.
    if (n >= 1 && n <= static_cast<int>(names.size()) &&
        std::find(names.begin(), names.end(), queue) == names.end()) {
      queue = names[static_cast<std::size_t>(n - 1)];
    }
    const PrinterOffset old = settings.OffsetFor(queue);
    PrinterOffset offset = old;
    int field = 0;
    while (field < 2) {
      // Field 0 is the move to the right and field 1 the move down. The reference lets both share
      // the same entry and range check.
      double& value = field == 0 ? offset.xMm : offset.yMm;
      const FieldEntryResult r =
          FieldEntry(ui, number, field == 0 ? kOffsetRightRow : kOffsetDownRow, kOffsetColumn,
                     kOffsetLength, offsetText(value));
      // Leaves the whole screen, and a first value already entered for this printer is dropped
      // with it.
      if (r.exit == FieldExit::kEscape) return;
      const double typed = selection::ReadNumber(r.entryText);
      // The limit holds in both directions, and 50 itself is allowed. A refused number never
      // reaches the offset, so the field opens again with the value it showed before.
      if (std::fabs(typed) > kLargestOffsetMm) {
        ShowMessage(session, kOffsetMessageRow, kOffsetRangeText);
        continue;
      }
      value = typed;
      // Back moves from the second field to the first and has no effect on the first. Any other
      // key moves on, and reaching 2 ends the loop.
      field += r.exit == FieldExit::kBack ? (field > 0 ? -1 : 0) : 1;
    }
    // Loaded once more because a job may have changed the file while the fields were open. Only
    // this printer's entry is then replaced.
    LabelSettings fresh = LabelSettings::Load(session.files());
    fresh.printerOffsets[queue] = offset;
    fresh.Save(session.files());
    // A printer typed by name joins the list, so the next round shows it with its offset.
    if (std::find(names.begin(), names.end(), queue) == names.end()) names.push_back(queue);
  }
}

}  // namespace brightpost::labels
