/*
 * Shows the labels menu and runs what is chosen there. A print job asks for the criteria, the
 * order, the stock and the output in turn, opens a sink for that output, adds the selected records
 * to it during the walk, and ends with a summary box and a hand-over to the main menu. The
 * alignment sheet and the settings screens return to the labels menu instead. The list's files are
 * opened once and shared by reference, while the settings are read afresh for each job, because
 * the menu's own screens can change them. The sink must be finished before the serial numbers are.
 */
#include "labels/labels_program.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "common/files/local_path.h"
#include "common/format/mail_record.h"
#include "common/format/printable.h"
#include "common/ui/counter_line.h"
#include "common/ui/prompts.h"
#include "labels/label_walk.h"
#include "selection/walk_positions.h"

namespace brightpost::labels {
namespace {

constexpr char kMainMenu[] = "mainmenu";
constexpr int kLeft = 10;

// The labels menu.
constexpr BoxGeometry kMenuBox{1, 17, 16, 62};
constexpr char kMenuTitle[] = "Brightpost Labels and Envelopes.";
constexpr int kMenuColumn = 21;
// Drawn from row 5 down, so the five lines end on row 9. Row 10 is the only one left before the
// current file's caption on row 11.
constexpr std::array<const char*, 5> kMenuLines = {
    "P) Print Labels or Envelopes.",  "A) Print an Alignment Sheet.",
    "R) Return Address and Barcode.", "O) Printer Offsets.",
    "M) Return to Main Menu.",
};
// The letters MenuChoice accepts. P, A, R and O each have a case in Run; M falls to the default
// there, and so would a letter added here without a case of its own.
constexpr char kMenuKeys[] = "PAROM";
constexpr char kCurrentFileCaption[] = "Current Mail File: ";
constexpr int kCurrentFileRow = 11;
constexpr int kPromptRow = 13;
constexpr char kPrompt[] = "Enter Option...";

constexpr char kCriteriaTitle[] = "Print Mailing Labels Selection Options";
constexpr char kUnsortedText[] =
    "A check has been made and the file was determined to be unsorted.";
constexpr char kSortHint[] = "Sort it first: S) on the main menu, or brightpost sort --by zip.";

// The walk.
constexpr BoxGeometry kWalkBox{3, 5, 13, 75};
constexpr char kWalkTitle[] = "Now printing labels...";
constexpr char kRestartCaption[] = "Restart Record # is ";
constexpr char kRecordsCaption[] = "Records printed: ";
constexpr char kWalkEscHint[] = "Press 'Esc' to exit.";
constexpr int kRestartRow = 7;
constexpr int kRecordsRow = 9;
constexpr int kEscRow = 11;
// Nine columns wide, so position 2 is shown as eight spaces and a 2, and a shorter number leaves
// no digits of a longer one behind.
constexpr CounterFormat kRestartFormat{.grouped = true, .width = 9};
constexpr CounterFormat kRecordsFormat{.grouped = true};

// The summary box, below the walk's box so that its restart line stays in sight.
constexpr BoxGeometry kSummaryBox{14, 5, 24, 75};
constexpr char kAnyKeyText[] = "Press any key to return to the main menu.";
constexpr char kAnyKeyMenuText[] = "Press any key to return to the labels menu.";

// References to the files Run opened; they stay valid because Run's frame outlives each job.
struct ListFiles {
  const RecordFile& mail;
  const RecordFile& sorted;
  const RecordFile& user;
};

std::string Grouped(std::int64_t value) {
  return CounterText(CounterFormat{.grouped = true}, value);
}

void DrawMenu(Session& session) {
  Ui& ui = session.ui();
  const StartupContext& context = session.context();
  ui.ClearScreen();
  ui.DrawBox(kMenuBox, context.screenAttribute);
  ui.ShowCursor(true);
  ui.PrintAt(3, kMenuColumn, kMenuTitle);
  int row = 5;
  for (const char* line : kMenuLines) ui.PrintAt(row++, kMenuColumn, line);
  ui.PrintAt(kCurrentFileRow, kMenuColumn,
             std::string(kCurrentFileCaption) + PrintableScreenText(context.currentName));
  ui.PrintAt(kPromptRow, kMenuColumn, kPrompt);
}

// The settings file, or the message and the main menu when it cannot be read: nothing is
// printed or saved over a file the user would lose.
LabelSettings LoadSettings(Session& session) {
  try {
    return LabelSettings::Load(session.files());
  } catch (const LabelError& error) {
    session.ui().ClearScreen();
    session.ui().PrintAt(5, kLeft,
                         PrintableScreenText(std::string("<<< ") + error.what() + " >>>"));
    session.ui().TimedMessageWait(session.context().messageSeconds);
    // HandOver does not return, so this path needs no LabelSettings to give back.
    HandOver(kMainMenu);
  }
}

// Fills in what the stock screen and the settings already decide. The title is left to the
// callers, the serial numbers to PrintLabels, and the offset to OpenOutput, since it depends on
// the printer chosen.
JobOptions OptionsOf(const StockChoice& stock, const LabelSettings& settings) {
  JobOptions options;
  options.stock = stock.stock;
  options.firstRow = stock.firstRow;
  options.firstColumn = stock.firstColumn;
  options.copies = stock.copies;
  options.barcode = stock.barcode;
  options.postalForm = stock.postalForm;
  options.returnAddress = settings.returnAddress;
  options.mailer = {settings.barcodeIdentifier, settings.serviceType, settings.mailerId};
  return options;
}

// Opens the chosen output; nullptr after showing the engine's refusal on the output
// screen's message row (the caller asks again).
std::unique_ptr<LabelSink> OpenOutput(Session& session, const LabelOutputs& outputs,
                                      const OutputChoice& output, JobOptions options,
                                      const LabelSettings& settings) {
  try {
    switch (output.kind) {
      case OutputKind::kPdf:
        return outputs.pdf(session.files().Resolve(LocalPath(output.target)), options);
      case OutputKind::kPrinter:
        // The options came by value, so this queue's offset is gone if the open fails and another
        // output is chosen on the next try.
        options.offset = settings.OffsetFor(output.target);
        return outputs.printer(output.target, options);
      case OutputKind::kRawText: {
        // Only raw text needs the setup record, so it is opened here and not for the other
        // outputs. A record that cannot be had is replaced by a default one.
        const RecordFile setup = session.OpenSetup(OpenMode::kShared);
        const SetupRecord record = Session::ReadSetupRecord(setup).value_or(SetupRecord{});
        RawTextOptions raw;
        raw.port = output.port;
        raw.printerBarcode = options.barcode != BarcodeKind::kNone;
        // A target with a slash or backslash is a file path and is resolved like the PDF's; any
        // other text goes to the raw output as it was typed. So ./ENVELOPES.TXT is resolved, and a
        // name without a separator is not.
        const std::string target = output.target.find('/') != std::string::npos ||
                                           output.target.find('\\') != std::string::npos
                                       ? session.files().Resolve(LocalPath(output.target))
                                       : output.target;
        return outputs.raw(target, record, raw, options);
      }
    }
  } catch (const LabelError& error) {
    ShowMessage(session, 21, error.what());
  } catch (const FileError& error) {
    ShowMessage(session, 21, error.what());
  }
  return nullptr;
}

std::string WhereText(const OutputChoice& output) {
  switch (output.kind) {
    case OutputKind::kPdf:
      return "Written to " + output.target;
    case OutputKind::kPrinter:
      return "Sent to the printer " + output.target;
    case OutputKind::kRawText:
      // Leaves the switch for the return below it, which gives the function a value on each path
      // without a default case.
      break;
  }
  return "Sent as text to " + output.target;
}

// The walk (the engine's WalkSelected), each record's labels added to the sink.
// `printTimes` passes; the record limit counts in each. Esc is looked for before the
// restart line changes, so after Esc it shows the last position whose labels were added:
// the start position of a later run.
WalkResult Walk(Session& session, const selection::SelectionCriteria& criteria,
                const selection::WalkOrder& order, const ListFiles& files, LabelSink& sink) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kWalkBox, session.context().screenAttribute);
  ui.PrintAt(5, kLeft, kWalkTitle);
  ui.PrintAt(kEscRow, kLeft, kWalkEscHint);
  ui.ShowCursor(false);
  ui.PrintAt(kRestartRow, kLeft, kRestartCaption);
  ui.PrintAt(kRecordsRow, kLeft, kRecordsCaption);
  // sizeof counts the closing null of the caption, hence the -1. The restart caption has 20
  // characters, so its number starts in column 10 + 20 = 30, right after the caption's last space.
  CounterLine restartLine(ui, kRestartRow, kLeft + static_cast<int>(sizeof(kRestartCaption)) - 1,
                          kRestartFormat);
  CounterLine recordsLine(ui, kRecordsRow, kLeft + static_cast<int>(sizeof(kRecordsCaption)) - 1,
                          kRecordsFormat);
  // Shown before the walk, so that a selection that takes no record still reads 0.
  recordsLine.Show(0);

  const WalkFiles walkFiles{files.mail, &files.sorted, &files.user, session.context().userFields};
  WalkResult result;
  const auto atPosition = [&](std::int64_t position) {
    // Takes at most one waiting key for each position. A key other than Esc is dropped, so keys
    // typed during the walk do not reach the summary's wait.
    if (const std::optional<Key> key = ui.PollKey(); key && *key == kEsc) {
      // Returning false ends only the current pass; this flag is what keeps the loop below from
      // starting the next one and tells the summary that the run was stopped.
      result.escaped = true;
      return false;
    }
    restartLine.Show(position);
    result.lastPosition = position;
    return true;
  };
  // Counts a record only after the sink has taken it, so an exception from Add leaves it out of
  // the count. It returns true each time: Esc is looked for between records, which keeps the
  // labels of one record together.
  const auto visit = [&](const MailRecord& record, std::int64_t) {
    sink.Add(record);
    recordsLine.Show(++result.records);
    return true;
  };
  // A count of 0 or less still prints the group once.
  const int passes = std::max(criteria.printTimes, 1);
  // Each pass starts again from the criteria's start record, while the count runs on. With five
  // records, start 4 and two passes, records 4, 5, 4, 5 are added and the count ends at 4.
  for (int pass = 0; pass < passes && !result.escaped; ++pass) {
    WalkSelected(walkFiles, criteria, order, visit, atPosition);
  }
  return result;
}

void SummaryLine(Ui& ui, int& row, const std::string& caption, const std::string& value) {
  std::string line = caption;
  // Pads the caption to 33 characters, so the values line up in column 43. A caption longer than
  // that would be cut; the longest in use, for the lines left out, has 31.
  line.resize(33, ' ');
  ui.PrintAt(row++, kLeft, PrintableScreenText(line + value));
}

// The box has nine inner rows, 15 to 23. With each optional line shown, the text takes rows 15 to
// 22 and the key hint row 23, so one more line would run into the hint.
void ShowSummary(Session& session, const JobSummary& summary, const StockChoice& stock,
                 const OutputChoice& output, const WalkResult& walk) {
  Ui& ui = session.ui();
  ui.DrawBox(kSummaryBox, session.context().screenAttribute);
  // The box is drawn over a screen that is not cleared, so its inside is blanked first: 75 - 5 - 1
  // = 69 columns between the borders.
  for (int row = kSummaryBox.boxTop + 1; row < kSummaryBox.boxBottom; ++row) {
    ui.PrintAt(
        row, kSummaryBox.boxLeft + 1,
        std::string(static_cast<std::size_t>(kSummaryBox.boxRight - kSummaryBox.boxLeft - 1), ' '));
  }
  int row = kSummaryBox.boxTop + 1;
  ui.PrintAt(row++, kLeft,
             walk.escaped ? "Stopped by Esc: every label begun was printed whole." : "Done.");
  const bool envelopes = stock.stock.kind == StockKind::kEnvelope;
  SummaryLine(ui, row, envelopes ? "Envelopes:" : "Labels:", Grouped(summary.labels));
  if (!envelopes) SummaryLine(ui, row, "Sheets:", Grouped(summary.sheets));
  SummaryLine(ui, row, "Lines cut to fit:", Grouped(summary.linesCut));
  if (summary.linesDropped > 0) {
    SummaryLine(ui, row, "Lines left out (label too low):", Grouped(summary.linesDropped));
  }
  if (stock.barcode != BarcodeKind::kNone) {
    SummaryLine(ui, row, "Records without a ZIP+4:", Grouped(summary.withoutZip4));
  }
  if (summary.firstSerial >= 0) {
    SummaryLine(ui, row, "Serial numbers:",
                std::to_string(summary.firstSerial) + " to " + std::to_string(summary.lastSerial));
  }
  ui.PrintAt(row++, kLeft, PrintableScreenText(WhereText(output)));
  ui.PrintAt(kSummaryBox.boxBottom - 1, kLeft, kAnyKeyText);
}

// Stores the stock and the form chosen, for the next run (read again first: serials may
// have been reserved since the program started).
// Only a convenience: a settings file that cannot be written then is no reason not to print.
void RememberChoice(Session& session, const StockChoice& stock) {
  try {
    LabelSettings fresh = LabelSettings::Load(session.files());
    // Skips the write when neither value has changed, as on a second round of the output screen.
    if (fresh.lastStock == stock.stock.id && fresh.postalForm == stock.postalForm) return;
    fresh.lastStock = stock.stock.id;
    fresh.postalForm = stock.postalForm;
    fresh.Save(session.files());
  } catch (const LabelError&) {
  } catch (const FileError&) {
  }
}

// Asks its questions in a fixed order and opens nothing for output until the last is answered.
// Each way out is a hand-over to the main menu or an exception, which is why Run has no break
// after the call.
[[noreturn]] void PrintLabels(Session& session, const LabelOutputs& outputs,
                              const CriteriaScreen& criteriaScreen, const ListFiles& files) {
  const selection::SelectionCriteria criteria = criteriaScreen(
      session, selection::CriteriaScreenInput{.screenTitle = kCriteriaTitle,
                                              .screenKind = 'L',
                                              .recordCount = files.mail.RecordCount(),
                                              .exitLetter = 'M'});
  const selection::WalkOrder order = EnterWalkOrder(session);
  // Checked before the stock is asked for and the output opened; WalkSelected would find the
  // mismatch too, but only with a job already begun. The record and reverse orders do not use the
  // .srt file and pass.
  if (order.sorted && files.sorted.RecordCount() != files.mail.RecordCount()) {
    Ui& ui = session.ui();
    ui.ClearScreen();
    ui.PrintAt(5, kLeft, kUnsortedText);
    ui.PrintAt(7, kLeft, kSortHint);
    ui.TimedMessageWait(session.context().messageSeconds);
    HandOver(kMainMenu);
  }
  const LabelSettings settings = LoadSettings(session);
  const StockChoice stock = EnterStock(session, settings, true);
  JobOptions options = OptionsOf(stock, settings);
  options.title = "labels " + session.context().currentName;
  // Declared before the sink so that it is destroyed after it: the options handed to the sink
  // carry a plain pointer to this object.
  std::unique_ptr<SettingsSerials> serials;
  OutputChoice output;
  std::unique_ptr<LabelSink> sink;
  while (!sink) {
    output = EnterOutput(session, outputs, true);
    RememberChoice(session, stock);
    // Made once and only for an Intelligent Mail job. When an output is refused, the next round
    // keeps the same object, and the pointer in the options stays good.
    if (stock.barcode == BarcodeKind::kIntelligentMail && !serials) {
      serials = std::make_unique<SettingsSerials>(session.files(), options.mailer);
      options.serials = serials.get();
    }
    sink = OpenOutput(session, outputs, output, options, settings);
  }
  WalkResult walk;
  JobSummary summary;
  try {
    // Goes into the same output as the labels, so it has to be added before the walk.
    if (output.alignmentFirst) sink->AddAlignmentSheet();
    try {
      walk = Walk(session, criteria, order, files, *sink);
    } catch (const InterruptSignal&) {
      // Ctrl-C keeps what Esc would: the labels added so far, the output finished.
      sink->Finish();
      // Follows the sink's Finish, as in the normal path below. A LabelError from that Finish is
      // still caught by the outer handler, while the rethrown signal passes it and leaves the
      // program.
      if (serials) serials->Finish();
      throw;
    }
    summary = sink->Finish();
  } catch (const LabelError& error) {
    // The job cannot go on (the serial numbers used up, a printer that refused it): the
    // sink removes its half-written file or cancels its print job when it goes.
    sink.reset();
    // The message goes on row 14, just under the walk's box, which ends on row 13, so the restart
    // line can still be read.
    Ui& ui = session.ui();
    ui.PrintAt(
        kSummaryBox.boxTop, kLeft,
        PrintableScreenText(std::string("<<< ") + error.what() + ": nothing was printed >>>"));
    ui.TimedMessageWait(session.context().messageSeconds);
    HandOver(kMainMenu);
  }
  if (serials) serials->Finish();
  ShowSummary(session, summary, stock, output, walk);
  session.ui().WaitKey();
  HandOver(kMainMenu);
}

// An alignment sheet of a stock, to check the printer's offset before a run.
void PrintAlignmentSheet(Session& session, const LabelOutputs& outputs) {
  // Read again for each sheet, so a printer offset just changed from the menu is the one the sheet
  // is printed with.
  const LabelSettings settings = LoadSettings(session);
  const StockChoice stock = EnterStock(session, settings, false);
  JobOptions options = OptionsOf(stock, settings);
  options.title = "alignment sheet";
  OutputChoice output;
  std::unique_ptr<LabelSink> sink;
  while (!sink) {
    output = EnterOutput(session, outputs, false);
    sink = OpenOutput(session, outputs, output, options, settings);
  }
  WriteAlignmentSheet(*sink);
  Ui& ui = session.ui();
  ui.DrawBox(kSummaryBox, session.context().screenAttribute);
  for (int row = kSummaryBox.boxTop + 1; row < kSummaryBox.boxBottom; ++row) {
    // 69 is the inner width of kSummaryBox (75 - 5 - 1) written out; it has to follow any change
    // of the box's columns.
    ui.PrintAt(row, kSummaryBox.boxLeft + 1, std::string(69, ' '));
  }
  ui.PrintAt(
      kSummaryBox.boxTop + 2, kLeft,
      PrintableScreenText("Alignment sheet of " + stock.stock.id + ": " + WhereText(output)));
  ui.PrintAt(kSummaryBox.boxBottom - 1, kLeft, kAnyKeyMenuText);
  ui.WaitKey();
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be private to this source file and main could not link to it.
const ProgramProfile kLabelsProfile{
    .name = "labels",
    .withoutColours = WithoutColours::kKeepConsole,
    .usesCurrentFile = true,
    .noCurrentFileText = "<<< There is no current file. >>>",
    .startupTarget = kMainMenu,
    .emptyCheck = true,
    .about =
        "Prints address labels and envelopes from the current list: the records chosen on the "
        "criteria screen formletter uses, in record, sorted (ZIP), reverse or bulk mail order, on "
        "a label stock of its table or your own, from any row and column of a part-used sheet, "
        "with the Post Office's Intelligent Mail barcode, to a PDF file, a printer or raw text; "
        "and alignment sheets, return addresses and printer offsets.",
};

void Run(Session& session, const LabelOutputs& outputs, const CriteriaScreen& criteriaScreen) {
  session.Start();
  const RecordFile mailFile = session.OpenListFile(".m", MailRecord::kSize);
  session.RequireRecords(mailFile);
  const RecordFile sortedFile = session.OpenListFile(".srt", selection::kSortedEntryBytes);
  const UserFieldLayout layout = LayoutOfUserFields(session.context().userFields);
  // A layout with a record length of 0 is opened with a length of 1, so the file is never opened
  // with empty records.
  const RecordFile userFile =
      session.OpenListFile(".um", static_cast<std::size_t>(std::max(layout.recordLength, 1)));
  const ListFiles files{mailFile, sortedFile, userFile};
  // The settings read here are dropped on purpose, as each job loads its own.
  LoadSettings(session);  // a damaged settings file stops here, before any screen

  Ui& ui = session.ui();
  for (;;) {
    DrawMenu(session);
    switch (MenuChoice(ui, kMenuKeys)) {
      case 'P':
        // Does not return, so control cannot fall into the alignment sheet's case.
        PrintLabels(session, outputs, criteriaScreen, files);
      case 'A':
        PrintAlignmentSheet(session, outputs);
        break;
      case 'R':
        EditReturnAndBarcode(session);
        break;
      case 'O':
        EditPrinterOffsets(session, outputs);
        break;
      default:
        HandOver(kMainMenu);
    }
  }
}

}  // namespace brightpost::labels
