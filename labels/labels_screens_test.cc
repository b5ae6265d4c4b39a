// The labels program run whole on a headless platform: the menu, the order, stock and
// output screens, the settings screens, the walk and its summary. The outputs are a
// recording sink (what was added, in order) except where the engine's PDF is read back.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/format/mail_record.h"
#include "common/startup/run_program.h"
#include "common/testing/bytes.h"
#include "common/testing/frame_log.h"
#include "common/testing/headless_platform.h"
#include "common/testing/keep_screen.h"
#include "common/testing/list_workspace.h"
#include "labels/labels_program.h"

namespace brightpost::labels {
namespace {

using test_support::HeadlessPlatform;

// Only the last name, the ZIP and the status differ between records. The state is IL in each,
// which lets a filter on another state refuse the whole list.
MailRecord Person(std::string_view last, std::string_view zip, char status = ' ') {
  MailRecord r;
  r.status = status;
  r.firstName = "Pat";
  r.lastName = last;
  r.address1 = "1 Main St";
  r.city = "Springfield";
  r.state = "IL";
  r.zip = zip;
  return r;
}

std::string Trimmed(std::string text) {
  // For a text of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// What a job's sink was given.
struct Recorded {
  std::string target;
  JobOptions options;
  int rawPort = 0;
  std::vector<std::string> names;  // last names, in the order added
  int alignmentSheets = 0;
  bool finished = false;
  // Lets a test press a key in the middle of the walk: the walk looks for it at its next position,
  // after this record is complete.
  std::function<void(std::size_t)> onAdd;  // after each record (the count so far)
  std::function<void()> onFinish;          // after the job's end
};

class RecordingSink final : public LabelSink {
 public:
  // Writes into a Recorded owned by the test, because the program destroys the sink before the
  // test can look at it.
  explicit RecordingSink(Recorded& into) : into_(into) {}
  void Add(const MailRecord& record) override {
    // Added before the hook is called, so the count the hook gets includes this record.
    into_.names.push_back(Trimmed(std::string(record.lastName.Trimmed())));
    if (into_.onAdd) into_.onAdd(into_.names.size());
  }
  void AddAlignmentSheet() override { ++into_.alignmentSheets; }
  JobSummary Finish() override {
    into_.finished = true;
    if (into_.onFinish) into_.onFinish();
    JobSummary summary;
    // Counts labels rather than records: five records at two copies give 10.
    summary.labels = static_cast<std::int64_t>(into_.names.size()) * into_.options.copies;
    summary.sheets = 1;
    return summary;
  }

 private:
  Recorded& into_;
};

// The engine's sink, and a hook after its end.
class HookedSink final : public LabelSink {
 public:
  HookedSink(std::unique_ptr<LabelSink> sink, std::function<void()> after)
      : sink_(std::move(sink)), after_(std::move(after)) {}
  void Add(const MailRecord& record) override { sink_->Add(record); }
  void AddAlignmentSheet() override { sink_->AddAlignmentSheet(); }
  JobSummary Finish() override {
    // The hook runs only after the real sink has finished, so the key it types cannot be swallowed
    // by the walk; if Finish throws, the hook is not called.
    JobSummary summary = sink_->Finish();
    after_();
    return summary;
  }

 private:
  std::unique_ptr<LabelSink> sink_;
  std::function<void()> after_;
};

// A list SMITH made current and the labels program run on it with recording outputs.
struct Workspace {
  // Declared ahead of log and logged, which are built from its parts. Members are initialised in
  // the order of declaration, so it has to stay above them.
  HeadlessPlatform p;
  Recorded job;
  // Two queues, so that a choice by number and one by name can be told apart: office is number 1
  // and the default, labeler is number 2.
  std::vector<PrinterQueue> queues{{"office", "Office laser", true}, {"labeler", "", false}};
  std::optional<selection::SelectionCriteria> criteria;  // nullopt: the real criteria screen
  std::optional<ScreenBuffer> lastBuffer;
  bool realPdf = false;

  // The walk reads and drops typed keys, so the key that ends the summary box is typed
  // when the job has ended.
  explicit Workspace(const std::vector<MailRecord>& records) {
    test_support::RegisterList(p.dir, {.records = records});
    test_support::MakeCurrent(p.dir, "SMITH");
    // The hook keeps a pointer to this Workspace, so a Workspace must stay where it was built and
    // not be copied or moved.
    job.onFinish = [this] { keys().Type(" "); };
  }
  HeadlessConsole& keys() { return p.console; }
  LabelOutputs Outputs() {
    LabelOutputs outputs;
    outputs.queues = [this] { return queues; };
    // One recorder serves the PDF, the printer and the raw output; it notes the target and the
    // options as they stood when the output was opened.
    const auto recording = [this](const std::string& target, const JobOptions& options) {
      job.target = target;
      job.options = options;
      return std::unique_ptr<LabelSink>(std::make_unique<RecordingSink>(job));
    };
    if (realPdf) {
      // Only the PDF output becomes the engine's own; the printer and raw outputs still record.
      outputs.pdf = [this](const std::string& path, const JobOptions& options) {
        return std::unique_ptr<LabelSink>(std::make_unique<HookedSink>(
            OpenPdfOutput(path, options), [this] { keys().Type(" "); }));
      };
    } else {
      outputs.pdf = recording;
    }
    outputs.printer = recording;
    outputs.raw = [this, recording](const std::string& target, const SetupRecord&,
                                    const RawTextOptions& raw, const JobOptions& options) {
      job.rawPort = raw.port;
      return recording(target, options);
    };
    return outputs;
  }
  test_support::FrameLog log{p.console};
  Platform logged{log, p.clock, p.files, p.launcher};

  // Runs the program through the same profile as the real one and returns its exit code: 0 after a
  // hand-over, 130 after Ctrl-C.
  int Run() {
    const LabelOutputs outputs = Outputs();
    return RunProgram(logged, kLabelsProfile, [&](Session& session) {
      // Keeps the screen as it stood at the hand-over, which is what Screen() reads after the run.
      test_support::KeepScreenOnHandOver(session, lastBuffer, [&] {
        if (criteria) {
          labels::Run(session, outputs, [this](Session&, const selection::CriteriaScreenInput&) {
            return *criteria;
          });
        } else {
          labels::Run(session, outputs);
        }
      });
    });
  }
  // Whether any frame shown (timed messages included) held `text` on one row.
  bool Showed(std::string_view text) const {
    // Looks at one row at a time, so a text that wraps onto a second row is not found.
    for (const auto& frame : log.frames) {
      for (const std::string& row : frame) {
        if (row.find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
  // An empty text means that no screen was kept.
  std::string Screen() const {
    return lastBuffer ? test_support::JoinRows(test_support::ScreenRows(*lastBuffer)) : "";
  }
  // Gives an empty text when there is no settings file, so a test can check that nothing was
  // saved.
  std::string Settings() const {
    return p.dir.Exists(kSettingsFile) ? p.dir.Read(kSettingsFile) : "";
  }
};

std::vector<MailRecord> FiveRecords() {
  // The ZIPs are out of step with the record numbers, 62701 being record 2 and 62704 record 1, so
  // a walk in the wrong order gives a different list of names.
  return {Person("Avery", "62704"), Person("Brook", "62701"), Person("Casey", "62703"),
          Person("Drew", "62702"), Person("Ellis", "62705")};
}

// The .srt of FiveRecords in ZIP order: 2, 4, 3, 1, 5.
std::string ZipOrder() {
  std::string bytes;
  // An entry is a record number counted from 1, stored as a four-byte single, so the whole file
  // has 20 bytes.
  for (int n : {2, 4, 3, 1, 5}) bytes += test_support::Bytes(MbfSingle::FromWhole(n).bytes);
  return bytes;
}

// Menu P, the order answers, F10 on the stock and output screens (their defaults: the
// first stock, a PDF file LABELS.PDF).
void PrintWithDefaults(Workspace& w, std::string_view order) {
  // The order answers must come between P and the first F10: two answers when the sorted order is
  // declined, three when it is taken, the last of them for bulk mail.
  w.keys().Type("P").Type(std::string(order)).Press(kF10).Press(kF10);
}

// Checks the names the sink received, case by case. Reverse from 5 by 2 visits records 5, 3 and 1;
// start 2 by 2 with a limit of 2 visits 2 and 4; printing twice from 4 visits 4, 5, 4, 5.
TEST(LabelsWalk, RecordsComeInTheOrderAskedAndTheCountsOfTheCriteria) {
  struct Case {
    const char* name;
    std::string order;  // the answers of the order screen
    std::int64_t start = 1;
    int step = 1;
    std::int64_t limit = selection::kDefaultRecordLimit;
    int printTimes = 1;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"record order",
       "N\rN\r",
       1,
       1,
       selection::kDefaultRecordLimit,
       1,
       {"Avery", "Brook", "Casey", "Drew", "Ellis"}},
      {"ZIP order through .srt",
       "Y\rN\rN\r",
       1,
       1,
       selection::kDefaultRecordLimit,
       1,
       {"Brook", "Drew", "Casey", "Avery", "Ellis"}},
      {"ZIP order backwards",
       "Y\rY\rN\r",
       1,
       1,
       selection::kDefaultRecordLimit,
       1,
       {"Ellis", "Avery", "Casey", "Drew", "Brook"}},
      {"reverse from 5 by 2",
       "N\rY\r",
       5,
       2,
       selection::kDefaultRecordLimit,
       1,
       {"Ellis", "Casey", "Avery"}},
      {"start 2, every other, at most 2", "N\rN\r", 2, 2, 2, 1, {"Brook", "Drew"}},
      {"the group twice",
       "N\rN\r",
       4,
       1,
       selection::kDefaultRecordLimit,
       2,
       {"Drew", "Ellis", "Drew", "Ellis"}},
  };
  for (const Case& c : cases) {
    // A new workspace for each case, so that no keys, names or remembered stock carry over from
    // the one before.
    Workspace w(FiveRecords());
    w.p.dir.Write("SMITH.srt", ZipOrder());
    selection::SelectionCriteria criteria;
    criteria.startRecord = c.start;
    criteria.samplingStep = c.step;
    criteria.recordLimit = c.limit;
    criteria.printTimes = c.printTimes;
    // Given criteria replace the real criteria screen, so the keys after P go straight to the
    // order questions.
    w.criteria = criteria;
    PrintWithDefaults(w, c.order);
    EXPECT_EQ(w.Run(), 0) << c.name << "\n" << w.Screen();
    EXPECT_EQ(w.p.handedOverTo(), "mainmenu") << c.name;
    EXPECT_EQ(w.job.names, c.names) << c.name;
    EXPECT_TRUE(w.job.finished) << c.name;
  }
}

TEST(LabelsWalk, BulkMailOrderStopsAtTheFirstDeletedRecordAndSkipsTheFilter) {
  std::vector<MailRecord> records = FiveRecords();
  // In ZIP order the walk meets Brook, Drew and Casey, then this record, and ends there. Ellis
  // comes after it and is not printed, although that record is not deleted.
  records[0].status = 'D';  // Avery, fourth in ZIP order
  Workspace w(records);
  w.p.dir.Write("SMITH.srt", ZipOrder());
  selection::SelectionCriteria criteria;
  criteria.stateList[0] = "NY";  // the filter would take none; bulk order does not ask it
  w.criteria = criteria;
  PrintWithDefaults(w, "Y\rN\rY\r");
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  EXPECT_EQ(w.job.names, (std::vector<std::string>{"Brook", "Drew", "Casey"}));
}

TEST(LabelsWalk, AnUnsortedListIsRefusedBeforeAnythingIsPrinted) {
  Workspace w(FiveRecords());
  w.p.dir.Write("SMITH.srt", ZipOrder().substr(0, 16));  // four entries for five records
  w.criteria = selection::SelectionCriteria{};
  // No keys for the stock screen are typed, because the count check hands over before that screen
  // is reached.
  w.keys().Type("P").Type("Y\rN\rN\r");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.handedOverTo(), "mainmenu");
  EXPECT_NE(w.Screen().find("determined to be unsorted"), std::string::npos) << w.Screen();
  EXPECT_TRUE(w.job.names.empty());
}

TEST(LabelsWalk, EscEndsWithWholeLabelsAndTheSummaryShowsWhereToRestart) {
  Workspace w(FiveRecords());
  w.criteria = selection::SelectionCriteria{};
  w.job.onAdd = [&](std::size_t added) {
    // Pressed while the second record is being added. The walk finds it at position 3, before the
    // restart line changes, so the line still says 2 and Casey is not added.
    if (added == 2) w.keys().Press(kEsc);
  };
  w.keys().Type("P").Type("N\rN\r").Press(kF10).Press(kF10);
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  const std::string summary = w.Screen();
  EXPECT_EQ(w.job.names, (std::vector<std::string>{"Avery", "Brook"}));
  EXPECT_TRUE(w.job.finished);
  // The number is right-aligned in nine columns: the caption's own space, eight of padding and the
  // 2.
  EXPECT_NE(summary.find("Restart Record # is         2"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Stopped by Esc"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Written to LABELS.PDF"), std::string::npos) << summary;
  EXPECT_EQ(w.p.handedOverTo(), "mainmenu");
}

TEST(LabelsWalk, CtrlCKeepsTheLabelsEscWouldKeep) {
  Workspace w(FiveRecords());
  w.criteria = selection::SelectionCriteria{};
  w.job.onAdd = [&](std::size_t added) {
    // The signal comes after three records. The program finishes the sink and passes the signal
    // on, so the exit code is 130 and the main menu is not asked for, though the output is
    // complete.
    if (added == 3) w.keys().PressCtrlC();
  };
  w.keys().Type("P").Type("N\rN\r").Press(kF10).Press(kF10);
  EXPECT_EQ(w.Run(), 130);
  EXPECT_EQ(w.job.names, (std::vector<std::string>{"Avery", "Brook", "Casey"}));
  EXPECT_TRUE(w.job.finished) << "the output is finished, not thrown away";
  EXPECT_EQ(w.p.handedOverTo(), "");
}

TEST(LabelsWalk, TheRealCriteriaScreenAsksHowManyTimesToPrintTheGroup) {
  Workspace w(FiveRecords());
  std::string criteriaScreen;
  // The callback runs when the key queue reaches it, after P has been taken, and so copies the
  // criteria screen before F10 accepts it.
  w.keys().Type("P").Then([&] { criteriaScreen = test_support::JoinRows(w.p.frame()); });
  w.keys().Press(kF10).Type("N\rN\r").Press(kF10).Press(kF10);
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  EXPECT_EQ(w.job.names.size(), 5u);
  EXPECT_NE(w.Screen().find("Records printed: 5"), std::string::npos) << w.Screen();
  EXPECT_NE(criteriaScreen.find("Print Mailing Labels Selection Options"), std::string::npos)
      << criteriaScreen;
  EXPECT_NE(criteriaScreen.find("Number of times to print this group of label(s)"),
            std::string::npos)
      << criteriaScreen;
}

TEST(LabelsStock, RefusalsAreShownAndTheFieldAskedAgain) {
  struct Case {
    const char* name;
    std::string keys;  // typed on the stock screen, from its first field
    std::string message;
  };
  // The stock field starts with the first stock of the table; typed text writes over it.
  const std::vector<Case> cases = {
      {"unknown stock", "NOSUCHSTOCK\r", "No stock named \"NOSUCHSTOCK\""},
      {"row beyond the sheet", "\r99\r", "The sheet has rows 1 to "},
      {"no labels per record", "\r\r\r0\r", "At least one label per record"},
  };
  for (const Case& c : cases) {
    Workspace w(FiveRecords());
    w.criteria = selection::SelectionCriteria{};
    w.keys().Type("P").Type("N\rN\r").Type(c.keys);
    // Leaves the stock screen after the refusal; the run ends at the main menu with no label
    // added.
    w.keys().Press(kEsc);
    w.Run();
    EXPECT_TRUE(w.Showed(c.message)) << c.name << "\n" << w.log.Dump();
    EXPECT_EQ(w.p.handedOverTo(), "mainmenu") << c.name;
    EXPECT_TRUE(w.job.names.empty()) << c.name;
  }
}

TEST(LabelsStock, AFirstLabelOnAPartUsedSheetCopiesAndTheFormReachTheJob) {
  Workspace w(FiveRecords());
  w.criteria = selection::SelectionCriteria{};
  // Stock as shown, row 3, column 2, 2 labels a record, the Post Office's form, no barcode.
  w.keys().Type("P").Type("N\rN\r").Type("\r3\r2\r2\rY\rN\r").Press(kF10);
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  // The field is twelve columns wide, and the eight not used by 5160 are shown as bars. This is
  // also why other tests press Del twelve times to empty it.
  EXPECT_TRUE(w.Showed("5160▬▬▬▬▬▬▬▬  (3 across, 10 down)")) << w.log.Dump();
  EXPECT_EQ(w.job.options.firstRow, 3);
  EXPECT_EQ(w.job.options.firstColumn, 2);
  EXPECT_EQ(w.job.options.copies, 2);
  EXPECT_TRUE(w.job.options.postalForm);
  EXPECT_EQ(w.job.options.barcode, BarcodeKind::kNone);
  EXPECT_NE(w.Settings().find(w.job.options.stock.id), std::string::npos)
      << "the stock is remembered for the next run:\n"
      << w.Settings();
}

TEST(LabelsStock, ABarcodeWithoutAMailerIdIsRefusedWithTheEnginesMessage) {
  Workspace w(FiveRecords());
  w.criteria = selection::SelectionCriteria{};
  w.keys().Type("P").Type("N\rN\r").Type("\r\r\r\r\rI\r");
  w.keys().Press(kEsc);
  w.Run();
  EXPECT_TRUE(w.Showed("mailer ID")) << w.log.Dump();
  EXPECT_TRUE(w.job.names.empty());
}

TEST(LabelsStock, AStockTooSmallForTheBarcodeIsRefusedWithTheReason) {
  Workspace w(FiveRecords());
  // With a mailer ID on file the ID check passes, so the refusal that follows is the one about the
  // label's size.
  w.p.dir.Write(kSettingsFile, "mailer-id = 123456\n");
  w.criteria = selection::SelectionCriteria{};
  // 5160 (the first stock, 1 x 2-5/8 in.) with the barcode: refused; then 5163 (2 x 4 in.).
  w.keys().Type("P").Type("N\rN\r").Type("5160\r\r\r\r\rI\r");
  // Five steps up lead from the barcode, the sixth field, back to the stock. The other answers
  // stay, so the job still has its barcode on the larger label.
  w.keys().Press(kUp, 5).Type("5163").Press(kF10).Press(kF10);
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  EXPECT_TRUE(w.Showed("clear zones")) << w.log.Dump();
  EXPECT_EQ(w.job.options.stock.id, "5163");
  EXPECT_EQ(w.job.options.barcode, BarcodeKind::kIntelligentMail);
  EXPECT_EQ(w.job.names.size(), 5u);
}

TEST(LabelsStock, TheUsersOwnStocksAreListedAfterTheTableAndTheirMistakesShown) {
  Workspace w(FiveRecords());
  // The club sheet fits its page: across, 0.15625 + 4.1875 + 4 = 8.34375 of 8.5 inches; down, 1 +
  // 5 x 1.5 + 1.5 = 10 of 11. The broken stock is reported by its line, the ninth of the file, and
  // does not keep club from being used.
  w.p.dir.Write("labelstocks.txt",
                "[club]\n"
                "description = Club sheet 2 x 6\n"
                "page = 8.5in x 11in\n"
                "label = 4in x 1.5in\n"
                "grid = 2 x 6\n"
                "margins = 0.15625in x 1in\n"
                "pitch = 4.1875in x 1.5in\n"
                "[broken]\n"
                "colour = red\n");
  w.criteria = selection::SelectionCriteria{};
  // Through the pages of the list with F2 until the user's stock shows, then chosen.
  w.keys().Type("P").Type("N\rN\r");
  // F2 only turns the pages of the list and leaves the stock field as it was, so the field still
  // has to be emptied before club is typed.
  for (int i = 0; i < 3; ++i) w.keys().Press(kF2);
  w.keys().Press(kDel, 12).Type("club").Press(kF10).Press(kF10);
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  EXPECT_TRUE(w.Showed("club      Club sheet 2 x 6 (yours)")) << w.log.Dump();
  EXPECT_TRUE(w.Showed("labelstocks.txt:9: unknown key colour")) << w.log.Dump();
  EXPECT_EQ(w.job.options.stock.id, "club");
  EXPECT_EQ(w.job.names.size(), 5u);
}

TEST(LabelsOutput, APrinterIsChosenFromTheQueuesByNumberOrName) {
  struct Case {
    const char* name;
    std::string typed;
    std::string queue;
  };
  const std::vector<Case> cases = {
      {"by number", "2", "labeler"},
      {"by name", "office", "office"},
  };
  for (const Case& c : cases) {
    Workspace w(FiveRecords());
    w.criteria = selection::SelectionCriteria{};
    // The field shows the default queue first; Del clears what typing does not cover.
    w.keys().Type("P").Type("N\rN\r").Press(kF10).Type("P\r");
    for (int i = 0; i < 8; ++i) w.keys().Press(kDel);
    // The N declines the alignment sheet, the last question of the output screen.
    w.keys().Type(c.typed + "\r").Type("N\r");
    EXPECT_EQ(w.Run(), 0) << c.name << "\n" << w.Screen();
    EXPECT_EQ(w.job.target, c.queue) << c.name;
    EXPECT_EQ(w.job.names.size(), 5u) << c.name;
  }
}

TEST(LabelsOutput, EnvelopesTakeTheReturnAddressAndRawTextItsPortAndTarget) {
  Workspace w(FiveRecords());
  w.p.dir.Write(kSettingsFile, "return-address = ACME MAILING\nreturn-address = 12 MILL RD\n");
  w.criteria = selection::SelectionCriteria{};
  // env10: one envelope a page, so no row or column is asked; 1 a record, no barcode.
  w.keys().Type("P").Type("N\rN\r").Press(kDel, 12).Type("env10\r1\rN\rN\r");
  // Raw text to a file named by its path, with the codes of port 2.
  w.keys().Type("R\r./ENVELOPES.TXT\r2\rN\r");
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  EXPECT_EQ(w.job.options.stock.id, "env10");
  // A repeated return-address key adds a line instead of replacing the one before, and the order
  // of the file is kept.
  EXPECT_EQ(w.job.options.returnAddress, (std::vector<std::string>{"ACME MAILING", "12 MILL RD"}));
  // The slash in the typed target makes the program resolve it as a file path instead of passing
  // it on unchanged.
  EXPECT_EQ(w.job.target, w.p.files.Resolve("./ENVELOPES.TXT"));
  EXPECT_EQ(w.job.rawPort, 2);
  EXPECT_EQ(w.job.names.size(), 5u);
  EXPECT_NE(w.Screen().find("Envelopes:"), std::string::npos) << w.Screen();
}

TEST(LabelsOutput, NoQueuesAndTheSuitesOwnFilesAreRefused) {
  {
    Workspace w(FiveRecords());
    w.queues.clear();
    w.criteria = selection::SelectionCriteria{};
    // The printer answer is refused at once when the list of queues is empty; Esc then leaves the
    // output screen.
    w.keys().Type("P").Type("N\rN\r").Press(kF10).Type("P\r");
    w.keys().Press(kEsc);
    w.Run();
    EXPECT_TRUE(w.Showed("No printer queues found")) << w.log.Dump();
  }
  {
    Workspace w(FiveRecords());
    w.criteria = selection::SelectionCriteria{};
    w.keys().Type("P").Type("N\rN\r").Press(kF10).Type("F\r");
    // Ten Dels clear the default name, LABELS.PDF, which has ten characters.
    for (int i = 0; i < 10; ++i) w.keys().Press(kDel);
    // Typed in lower case, so the refusal must recognise the list's own file whatever the case of
    // its name.
    w.keys().Type("smith.m\r");
    w.keys().Press(kEsc);
    w.Run();
    EXPECT_TRUE(w.Showed("one of the suite's own files")) << w.log.Dump();
    EXPECT_TRUE(w.job.names.empty());
  }
}

TEST(LabelsOutput, AnAlignmentSheetGoesFirstWhenAskedAndAloneFromTheMenu) {
  {
    Workspace w(FiveRecords());
    w.criteria = selection::SelectionCriteria{};
    // F takes a file, the empty Enter keeps its default name, and Y asks for the alignment sheet
    // ahead of the labels.
    w.keys().Type("P").Type("N\rN\r").Press(kF10).Type("F\r\rY\r");
    EXPECT_EQ(w.Run(), 0) << w.Screen();
    EXPECT_EQ(w.job.alignmentSheets, 1);
    EXPECT_EQ(w.job.names.size(), 5u);
  }
  {
    Workspace w(FiveRecords());
    // The space can be typed ahead here, since no walk runs that would drop it: it ends the wait
    // after the sheet, and M then leaves the menu.
    w.keys().Type("A").Press(kF10).Press(kF10).Type(" ").Type("M");
    EXPECT_EQ(w.Run(), 0) << w.Screen();
    EXPECT_EQ(w.job.alignmentSheets, 1);
    EXPECT_TRUE(w.job.names.empty());
    EXPECT_EQ(w.p.handedOverTo(), "mainmenu");
  }
}

TEST(LabelsSettings, TheReturnAddressAndMailerIdAreSavedAndCheckedFirst) {
  Workspace w(FiveRecords());
  // Return address lines 1 and 2, past the other lines, identifier and service as shown,
  // a 7-digit mailer ID (refused), then 6 digits over it.
  w.keys().Type("R").Type("ACME MAILING\r12 MILL RD\r\r\r\r\r\r\r1234567\r");
  w.keys();
  // Nine Dels empty the field whatever it holds, nine being the longest mailer ID taken; without
  // them, digits of the refused one could stay behind the new six.
  for (int i = 0; i < 9; ++i) w.keys().Press(kDel);
  w.keys().Type("123456").Press(kF10).Type("M");
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  EXPECT_TRUE(w.Showed("6 or 9 digits")) << w.log.Dump();
  const LabelSettings saved = LabelSettings::Parse(w.Settings(), kSettingsFile);
  EXPECT_EQ(saved.returnAddress, (std::vector<std::string>{"ACME MAILING", "12 MILL RD"}));
  EXPECT_EQ(saved.mailerId, "123456");
}

TEST(LabelsSettings, EscLeavesTheSettingsAsTheyWere) {
  Workspace w(FiveRecords());
  // Esc comes after one line has been typed and accepted, so the test shows that Enter alone does
  // not write the file.
  w.keys().Type("R").Type("CHANGED\r").Press(kEsc).Type("M");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.Settings(), "");
}

TEST(LabelsSettings, APrinterOffsetIsSavedPerQueueAndMovesThatPrintersJobs) {
  Workspace w(FiveRecords());
  w.criteria = selection::SelectionCriteria{};
  // Offsets: printer 2 (labeler), 1.5 mm right, 2 mm up; then leave.
  w.keys().Type("O").Type("2\r1.5\r-2\r").Type("\r");
  // Print on labeler.
  w.keys().Type("P").Type("N\rN\r").Press(kF10).Type("P\r");
  for (int i = 0; i < 8; ++i) w.keys().Press(kDel);
  w.keys().Type("labeler\rN\r");
  EXPECT_EQ(w.Run(), 0) << w.Screen();
  EXPECT_EQ(w.job.target, "labeler");
  EXPECT_DOUBLE_EQ(w.job.options.offset.xMm, 1.5);
  EXPECT_DOUBLE_EQ(w.job.options.offset.yMm, -2);
  const LabelSettings saved = LabelSettings::Parse(w.Settings(), kSettingsFile);
  // The offset belongs to labeler alone; the other queue still has the default one.
  EXPECT_EQ(saved.OffsetFor("office"), PrinterOffset{});
}

TEST(LabelsStart, TheMenuShowsTheListAndMLeavesForTheMainMenu) {
  Workspace w(FiveRecords());
  std::string menu;
  // The menu is copied before the first key is taken. X is refused with one bell and the menu
  // waits on, and a small m is accepted as M.
  w.keys().Then([&] { menu = test_support::JoinRows(w.p.frame()); }).Type("X").Type("m");
  EXPECT_EQ(w.Run(), 0);
  EXPECT_NE(menu.find("Brightpost Labels and Envelopes."), std::string::npos) << menu;
  EXPECT_NE(menu.find("Current Mail File: SMITH"), std::string::npos) << menu;
  EXPECT_EQ(w.p.console.bells(), 1) << "X is no option";
  EXPECT_EQ(w.p.handedOverTo(), "mainmenu");
}

TEST(LabelsStart, ADamagedSettingsFileStopsBeforeAnythingIsChanged) {
  Workspace w(FiveRecords());
  const std::string damaged = "this is not a settings line\n";
  w.p.dir.Write(kSettingsFile, damaged);
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(w.p.handedOverTo(), "mainmenu");
  EXPECT_NE(w.Screen().find("<<< "), std::string::npos) << w.Screen();
  // The file must be the same byte for byte: a program that went on with default settings could
  // later save them over it.
  EXPECT_EQ(w.Settings(), damaged);
}

// The engine's own PDF, read back as text: the labels in ZIP order.
TEST(LabelsPdf, AJobInZipOrderWritesThePdfWithTheNamesInThatOrder) {
  // Reading the PDF back needs this outside tool, so the test is skipped, not failed, on a machine
  // without it.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftotext is not installed";
  }
  Workspace w(FiveRecords());
  w.p.dir.Write("SMITH.srt", ZipOrder());
  // The real sink does not fill in the recorded job, so this test looks at the file alone.
  w.realPdf = true;
  w.criteria = selection::SelectionCriteria{};
  PrintWithDefaults(w, "Y\rN\rN\r");
  ASSERT_EQ(w.Run(), 0) << w.Screen();
  const std::string pdf = w.p.dir.File("LABELS.PDF");
  ASSERT_TRUE(w.p.dir.Exists("LABELS.PDF")) << w.Screen();
  EXPECT_EQ(w.p.dir.Read("LABELS.PDF").substr(0, 5), "%PDF-");
  const std::string text = w.p.dir.File("labels.txt");
  ASSERT_EQ(std::system(("pdftotext -raw '" + pdf + "' '" + text + "'").c_str()), 0);
  const std::string words = w.p.dir.Read("labels.txt");
  std::size_t at = 0;
  for (const char* name : {"Brook", "Drew", "Casey", "Avery", "Ellis"}) {
    // Each search starts where the last name was found, so a name that stands only before it is
    // not found and the order is proved, not just the presence.
    const std::size_t found = words.find(std::string(name), at);
    ASSERT_NE(found, std::string::npos) << name << " in order in:\n" << words;
    at = found;
  }
}

}  // namespace
}  // namespace brightpost::labels
