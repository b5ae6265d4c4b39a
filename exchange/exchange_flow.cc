#include "exchange/exchange_flow.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "common/files/block_rewriter.h"
#include "common/files/file_error.h"
#include "common/format/codec.h"
#include "common/format/mail_record.h"
#include "common/format/word_wrap.h"
#include "common/ui/counter_line.h"
#include "common/ui/field_editor.h"
#include "common/ui/prompts.h"
#include "exchange/exchange_line.h"
#include "exchange/message_box.h"

namespace brightpost::exchange {
namespace {

constexpr char kUtility[] = "utility";
constexpr std::size_t kImportBatchMemory = std::size_t{7} << 20;

constexpr char kContinuePrompt[] = "Do you want to continue? (Y/N)";
constexpr int kContinueColumn = 40;
constexpr char kInvalidDrive[] = "<<< Invalid Drive Letter >>>";
constexpr char kInsertDiskette[] = "Please insert diskette # ";
constexpr char kIntoDrive[] = " into drive ";
constexpr char kProcessing[] = "Processing record # ";
constexpr BoxGeometry kPromptBox{3, 5, 7, 75};
constexpr BoxGeometry kDisketteBox{3, 5, 9, 75};
constexpr BoxGeometry kSlushBox{3, 5, 8, 75};

constexpr char kSlushQuestion[] = "Do you want to import the slush code into the";
constexpr char kSlushPrompt[] = "Data Line, Numeric Field, or Neither(X)... (D/N/X) ? ";
constexpr char kInvalidSlush[] = "<<< Invalid Slush Option >>>";
constexpr char kDeletePrompt[] = "Do you want to delete the temporary file (Y/N) ? ";

// Our own text: shown when the exchange files hold more lines than the list has records.
// The extra lines are never stored (storing them would make records of which only the
// seven address fields are set).
constexpr char kExtraLines1[] = "More lines were read than the current file has records.";
constexpr char kExtraLines2[] = "No record was added; the last";
constexpr char kExtraLines3[] = "lines were not imported.";
constexpr char kExtraLines4[] = "Please check that the coded lines belong to the current file.";
// Our own text too: fewer lines came back than the list has records (a diskette left out,
// a file cut short or ended by a Ctrl-Z), so the last records keep their old addresses.
constexpr char kMissingLines1[] = "Fewer lines were read than the current file has records.";
constexpr char kMissingLines2[] = "The last";
constexpr char kMissingLines3[] = "records were not updated.";
constexpr char kMissingLines4[] = "Please check that every coded line was imported.";

std::vector<std::string> RecordLayoutLines(std::string_view before) {
  return {" ",
          "The export process completed properly. Please make sure you have the",
          "following record layout handy before " + std::string(before) + ":",
          " ",
          "Field:         Positions:       Length:            To Print Press",
          "-------------  ------------     ---------            PrtScr Key",
          "Company          2-31              30",
          "Address 1        35-64             30",
          "Address 2        68-97             30",
          "City             101-116           16",
          "State            120-121            2",
          "5 Digit Zip      125-129            5",
          "Zip+4            130-133            4",
          "Carrier Route    137-140            4",
          "Slush Code       144-145            2",
          "CR/LF            147-148            2",
          " ",
          "Note: This is a fixed length ASCII file with a CR/LF at the",
          "end of each record. Total record length including CR/LF: 148."};
}

const std::vector<std::string> kImportCompletion = {
    " ",
    "The import process completed properly. ",
    " ",
    "Note: If a search key is defined using a value that may have changed",
    "      during this process (zip code, CR#, or address), then the ",
    "      current file will have to be reindexed at this point.",
    " "};

const std::vector<std::string> kExportProblem = {
    " ", "A problem occurred during the export process, ", "please fix and try again.", " "};
const std::vector<std::string> kImportProblem = {
    " ", "A problem occurred during the import process, ", "please fix and try again.", " "};

// Explanation, then the continue question; any answer but Y or y hands over.
void Explain(Session& session, const ExplanationScreen& screen, const FieldVariant& variant) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(screen.box, session.context().screenAttribute);
  for (std::size_t i = 0; i < screen.lines.size(); ++i) {
    ui.PrintAt(5 + static_cast<int>(i), 8, screen.lines[i]);
  }
  ui.PrintAt(screen.promptRow, 8, std::string(kContinuePrompt) + kMarkerText);
  if (!AskYesNoField(ui, variant, screen.promptRow, kContinueColumn, "Y")) HandOver(kUtility);
}

// A one-letter choice on its own screen, asked again after the refusal message until the
// answer is one of `allowed` (a-z upper-cased); the last answer is the next default.
char AskLetter(Session& session, const FieldVariant& variant, std::string_view allowed,
               std::string_view refusal, const auto& drawPrompt, int fieldRow, int fieldColumn) {
  Ui& ui = session.ui();
  std::string previous;
  for (;;) {
    drawPrompt();
    previous = UpperAscii(FieldEntry(ui, variant, fieldRow, fieldColumn, 1, previous).entryText);
    if (previous.size() == 1 && allowed.find(previous[0]) != std::string_view::npos) {
      return previous[0];
    }
    ui.ClearScreen();
    ui.PrintAt(5, 10, refusal);
    ui.ErrorTone();
    ui.TimedMessageWait(session.context().messageSeconds);
  }
}

char AskDrive(Session& session, const FieldVariant& variant, const DiskettePlan& plan) {
  Ui& ui = session.ui();
  return AskLetter(
      session, variant, "ABCD", kInvalidDrive,
      [&] {
        ui.ClearScreen();
        ui.DrawBox(kPromptBox, session.context().screenAttribute);
        ui.ShowCursor(true);
        ui.PrintAt(5, 10, plan.drivePrompt + kMarkerText);
      },
      5, 66);
}

SlushOption AskSlush(Session& session, const FieldVariant& variant) {
  Ui& ui = session.ui();
  const char letter = AskLetter(
      session, variant, "DNX", kInvalidSlush,
      [&] {
        ui.ClearScreen();
        ui.DrawBox(kSlushBox, session.context().screenAttribute);
        ui.PrintAt(5, 10, kSlushQuestion);
        ui.PrintAt(6, 10, kSlushPrompt);
      },
      6, 63);
  if (letter == 'D') return SlushOption::kDataLine;
  if (letter == 'N') return SlushOption::kNumeric;
  return SlushOption::kNeither;
}

// The insert request of diskette k, with the line under it.
void ShowInsertRequest(Session& session, const DiskettePlan& plan, std::int64_t k, char drive) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kDisketteBox, session.context().screenAttribute);
  ui.PrintAt(5, 10, kInsertDiskette + NumberForScreen(k) + kIntoDrive + std::string(1, drive));
  ui.PrintAt(7, 10, plan.insertPrompt);
}

void ShowProcessing(Session& session) {
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.DrawBox(kPromptBox, session.context().screenAttribute);
  ui.PrintAt(5, 10, kProcessing);
  ui.ShowCursor(false);
}

// The record counter at (5, 30), as numbers show on these screens (" 25 "). It goes into
// the screen buffer every record (only its cells that change); the console shows it at
// most ~30 times a second. The drawing throttle reads the clock, which costs more than a
// record does, so it is asked every 64 records.
constexpr CounterFormat kCounterFormat{.signBlank = true, .trailingBlanks = 1};
constexpr std::int64_t kRecordsPerUpdate = 64;

void ShowCount(Ui& ui, CounterLine& counter, std::int64_t value) {
  counter.Show(value);
  if (value % kRecordsPerUpdate == 0) ui.Update();
}

// The answer to a diskette request (F10, Esc, Enter, Down, Up, or a character then one
// of them), from a key typed ahead or from the field. A key typed ahead that answers it
// goes straight on: the request is drawn (as diskout's) only when the program waits for
// the user, and then before the records stored so far are put on the disk.
FieldExit AnswerDisketteRequest(Ui& ui, const FieldVariant& variant, BlockRewriter& records) {
  const std::optional<Key> ahead = ui.PollKey();
  if (ahead == kF10) return FieldExit::kFinish;
  if (ahead == kEnter || ahead == kDown) return FieldExit::kNext;
  if (ahead == kUp) return FieldExit::kBack;
  ui.Refresh();
  records.Flush();
  if (ahead == kEsc) HandOver(kUtility);
  std::string typed;
  if (ahead && ahead->scan == 0 && ahead->ascii >= 32 && ahead->ascii <= 125) {
    typed = std::string(1, static_cast<char>(ahead->ascii));
  } else if (ahead) {
    ui.Beep();  // as the field refuses a key it does not take
  }
  return FieldEntry(ui, variant, 7, 59, 1, typed).exit;
}

ExchangeWriter CreateExchangeFile(Session& session, const std::string& name) {
  return session.Retrying([&] { return ExchangeWriter(session.files().CreateText(name)); });
}

ExchangeReader OpenExchangeFile(Session& session, const std::string& name) {
  return session.Retrying([&] { return OpenExchangeReader(session.files(), name); });
}

// Stores the lines of one exchange file into the records that follow `counter`. Lines
// beyond the last record are counted in `extraLines`, never stored. A failure writes the
// records changed so far before it goes on; at the normal end they stay with the
// rewriter (the next prompt puts them on the disk before it waits, the end closes it).
// The last count is left for the caller to show: the bell of the next diskette request
// draws it, and drawing it here too would draw the same screen twice for each diskette.
void ImportLines(Session& session, ExchangeReader& reader, BlockRewriter& records,
                 SlushOption slush, std::int64_t& counter, std::int64_t& extraLines) {
  Ui& ui = session.ui();
  CounterLine shown(ui, 5, 30, kCounterFormat);
  try {
    ExchangeRecord items;
    while (reader.Next(items)) {
      if (counter >= records.recordCount()) {
        ++extraLines;
        continue;
      }
      ++counter;
      const std::span<std::uint8_t> bytes = records.Record(counter);
      MailRecord record = MailRecord::Decode(bytes.first<MailRecord::kSize>());
      StoreExchangeRecord(items, slush, record);
      record.Encode(bytes.first<MailRecord::kSize>());
      records.Changed(counter);
      ShowCount(ui, shown, counter);
    }
  } catch (...) {
    try {
      records.Flush();  // the records before the failure stay stored
    } catch (const FileError&) {
      // The first failure is the one the user is told about.
    }
    throw;
  }
}

// The box that tells of lines beyond the last record, or of records no line came back for.
void ReportLineCount(Session& session, std::int64_t extraLines, std::int64_t missingLines) {
  std::vector<std::string> lines;
  if (extraLines > 0) {
    lines = {" ", kExtraLines1,
             std::string(kExtraLines2) + NumberForScreen(extraLines) + kExtraLines3, kExtraLines4,
             " "};
  } else if (missingLines > 0) {
    lines = {" ", kMissingLines1,
             std::string(kMissingLines2) + NumberForScreen(missingLines) + kMissingLines3,
             kMissingLines4, " "};
  } else {
    return;
  }
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.ErrorTone();
  MessageBox(session, lines, 5, 5);
}

// The widest line of a cause under the problem box's text (the box from column 5 ends
// inside the screen).
constexpr std::size_t kCauseWidth = 70;

[[noreturn]] void ProblemBox(Session& session, const std::vector<std::string>& lines) {
  // The files were closed as the failure left the program's screens.
  Ui& ui = session.ui();
  ui.ClearScreen();
  ui.ErrorTone();
  MessageBox(session, lines, 5, 5);
  HandOver(kUtility);
}

}  // namespace

ExportProgram DiskoutProgram() {
  ExportProgram program;
  program.explanation = {
      BoxGeometry{3, 3, 15, 77},
      {"This routine will export your current file into smaller files",
       "that will fit on 360k floppy disks in drive A or B. Please",
       "make sure that you have enough blank formatted diskettes available",
       "before you start (2400 records/disk). Also make sure that you do not",
       "make any changes to the current mail file until after you get your",
       "diskettes back from the Post Office and import them back into", "your current file."},
      13};
  program.diskettes = DiskettePlan{"Enter the drive letter for the output files (A,B,C,D) ",
                                   "Press any key to continue...", 2400};
  program.completion = RecordLayoutLines("sending to USPS");
  program.completion.push_back("The filenames on the diskettes are FILE1.FXD, FILE2.FXD, etc.");
  program.completion.push_back(" ");
  program.completionTop = 1;
  return program;
}

ExportProgram EncoutProgram(std::string_view temporaryName) {
  ExportProgram program;
  program.explanation = {
      BoxGeometry{3, 5, 13, 75},
      {"This routine will export a file compatible with Arc Tangent's",
       "Zip++ encoding routines. Please make sure that you do not make",
       "any changes to the current mail file until after you have",
       "finished encoding the file and have completed the import",
       "routine. The temporary file will be called " + std::string(temporaryName)},
      11};
  program.completion = RecordLayoutLines("starting Zip++");
  program.completion.push_back(" ");
  program.completionTop = 2;
  return program;
}

ImportProgram DiskinProgram() {
  ImportProgram program;
  program.explanation = {BoxGeometry{3, 5, 15, 75},
                         {"This routine will reload your files that were put on diskettes",
                          "for zip+4 encoding into the current file. Make sure that the",
                          "current file has not been changed or updated in any way since",
                          "the diskettes were sent to the Post Office."},
                         13};
  program.diskettes = DiskettePlan{"Enter the drive letter for the input files  (A,B,C,D) ",
                                   "Press any key to continue or F10 when finished...", 0};
  return program;
}

ImportProgram EncinProgram() {
  ImportProgram program;
  program.explanation = {BoxGeometry{3, 5, 15, 75},
                         {"This routine will reload your temporary Zip++ encoding file",
                          "back into the current file. Make sure that the current",
                          "file has not been changed or updated in any way since",
                          "the file was exported and encoded."},
                         13};
  program.asksSlushOption = true;
  program.offersDelete = true;
  return program;
}

std::string DisketteFileName(char drive, std::int64_t k) {
  return std::string(1, drive) + "/FILE" + std::to_string(k) + ".FXD";
}

std::string TemporaryFileName(const Session& session) { return session.ListFileName(".zip"); }

void RunExport(Session& session, const ExportProgram& program) {
  Ui& ui = session.ui();
  const FieldVariant variant = TextVariant(false, kUtility);
  Explain(session, program.explanation, variant);
  char drive = 0;
  if (program.diskettes) drive = AskDrive(session, variant, *program.diskettes);

  RecordFile mail = session.OpenListFile(".m", MailRecord::kSize);
  std::optional<ExchangeWriter> out;
  std::int64_t linesOnFile = 0;
  std::int64_t diskette = 0;
  if (!program.diskettes) {
    out.emplace(CreateExchangeFile(session, TemporaryFileName(session)));
    out->WriteHeader();
    ShowProcessing(session);
  }
  RecordScanner scanner(mail);
  CounterLine shown(ui, 5, 30, kCounterFormat);
  // Each diskette's file is set writing to the disk as it is closed, from this thread,
  // on the descriptor it has open (a call that returns at once). A thread of its own that
  // opened the file again to do it bought no time (417 diskettes of a million records:
  // 0.115 s against 0.122 s on many processors, 0.125 s against 0.123 s on one) for 1.1
  // to 1.3 times the processor time; leaving it to the later flush of the disk took twice
  // as long in all (0.2 s).
  for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
    if (program.diskettes && (diskette == 0 || linesOnFile >= program.diskettes->perDiskette)) {
      // The bell alone: the screen goes out with the next frame or before the wait for
      // the key, not once more for every diskette.
      ui.console().Bell();
      if (out) {
        out->StartWriteBack();
        out->Close();
      }
      out.reset();
      ++diskette;
      ShowInsertRequest(session, *program.diskettes, diskette, drive);
      // Every key continues, Esc included. A key typed ahead answers at once: the request
      // is drawn only when the program has to wait for the user.
      if (!ui.PollKey()) ui.WaitKey();
      linesOnFile = 0;
      out.emplace(CreateExchangeFile(session, DisketteFileName(drive, diskette)));
      out->WriteHeader();
      ShowProcessing(session);
      shown.Forget();
    }
    ++linesOnFile;
    out->WriteRecord(bytes.first<MailRecord::kSize>());
    ShowCount(ui, shown, scanner.recordNumber());
  }
  ui.Refresh();           // the last count is shown, however the drawing was throttled
  if (out) out->Close();  // a failed last write is a failure, not a completion
  mail.Close();

  ui.ClearScreen();
  ui.Beep();
  MessageBox(session, program.completion, program.completionTop, 5);
  HandOver(kUtility);
}

void RunImport(Session& session, const ImportProgram& program) {
  Ui& ui = session.ui();
  const FieldVariant variant = TextVariant(true, kUtility);
  Explain(session, program.explanation, variant);
  char drive = 0;
  SlushOption slush = SlushOption::kNeither;
  if (program.diskettes) drive = AskDrive(session, variant, *program.diskettes);
  if (program.asksSlushOption) slush = AskSlush(session, variant);

  RecordFile mail = session.OpenListFile(".m", MailRecord::kSize);
  // An import holds little else (a block of the exchange file): its batches take 7 MB,
  // more than the rewriter's default, so that the journal is flushed fewer times (each
  // flush a wait, long on a busy disk), within the 16 MiB a program may take.
  BlockRewriter records(session.files(), mail, 4096,
                        BlockRewriter::BatchBytesWithin(kImportBatchMemory));
  std::int64_t counter = 0;
  std::int64_t extraLines = 0;
  if (program.diskettes) {
    try {
      for (std::int64_t diskette = 1;; ++diskette) {
        ui.Beep();
        ShowInsertRequest(session, *program.diskettes, diskette, drive);
        // F10 ends the import; Esc hands over (what was stored stays stored); Enter,
        // Down and Up go on with this diskette. A key typed ahead answers at once; only
        // when the program waits for the user are the records stored so far put on the
        // disk first, so that a stop during the pause keeps them (a flush at every
        // diskette would cost more than its records).
        if (AnswerDisketteRequest(ui, variant, records) == FieldExit::kFinish) break;
        ExchangeReader in = OpenExchangeFile(session, DisketteFileName(drive, diskette));
        in.SkipHeader();
        ShowProcessing(session);
        ImportLines(session, in, records, slush, counter, extraLines);
      }
    } catch (...) {
      try {
        records.Flush();  // the diskettes read before the failure stay stored
      } catch (const FileError&) {
        // The first failure is the one the user is told about.
      }
      throw;
    }
  } else {
    ExchangeReader in = OpenExchangeFile(session, TemporaryFileName(session));
    in.SkipHeader();
    ShowProcessing(session);
    ImportLines(session, in, records, slush, counter, extraLines);
    ui.Refresh();  // the last count is shown, however the drawing was throttled
  }
  const std::int64_t missingLines = records.recordCount() - counter;
  records.Close();  // the journal goes while the list is still held
  mail.Close();
  ReportLineCount(session, extraLines, missingLines);

  if (program.offersDelete) {
    ui.ClearScreen();
    ui.DrawBox(kPromptBox, session.context().screenAttribute);
    ui.PrintAt(5, 10, kDeletePrompt);
    const std::string answer = UpperAscii(FieldEntry(ui, variant, 5, 59, 1, "Y").entryText);
    if (answer == "Y") {
      try {
        session.files().Remove(TemporaryFileName(session));
      } catch (const FileError&) {
        // A file that cannot be removed (already gone, say) is left to the user.
      }
    }
  }
  ui.ClearScreen();
  ui.Beep();
  MessageBox(session, kImportCompletion, 5, 5);
  HandOver(kUtility);
}

void ExportFailure(Session& session, const std::exception&) { ProblemBox(session, kExportProblem); }

void ImportFailure(Session& session, const std::exception& failure) {
  // Our own addition: a returned file the import cannot read, or a journal in the way of
  // the list's rewrite, is named below the box's text, so that the user knows what to fix.
  std::vector<std::string> lines = kImportProblem;
  if (dynamic_cast<const ExchangeFormatError*>(&failure) != nullptr ||
      dynamic_cast<const FileError*>(&failure) != nullptr) {
    for (std::string& line : WrapWords(failure.what(), kCauseWidth)) {
      lines.push_back(std::move(line));
    }
    lines.emplace_back(" ");
  }
  ProblemBox(session, lines);
}

}  // namespace brightpost::exchange
