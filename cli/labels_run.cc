// brightpost labels [NAME] --stock ID (-o FILE.pdf | --printer QUEUE | --raw TARGET):
// address labels and envelopes of a list's records, printed by brightpost-labels
// (labels_main.cc) so that the other commands load none of the label engine's libraries.

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>

#include "cli/cmd_labels.h"
#include "cli/progress.h"
#include "cli/workspace.h"
#include "common/format/counted.h"
#include "common/format/setup_record.h"
#include "labels/label_job.h"
#include "labels/label_walk.h"

namespace brightpost::cli {
namespace {

namespace fs = std::filesystem;

// A relative path is taken from context.dir, not from the folder the process runs in: with dir
// "/data", "out/a.pdf" becomes "/data/out/a.pdf". An absolute path is returned unchanged, and so
// is an empty one, which joining would turn into the folder's own path.
std::string InWorkspace(const Context& context, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return (fs::path(context.dir) / path).string();
}

// The measures come in points and are divided into both units. Inches keep three significant
// digits, so 1.3333 shows as 1.33; at 72 points to the inch, 288 by 72 points gives "4 x 1 in
// (101.6 x 25.4 mm)".
std::string Size(double w, double h) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3g x %.3g in (%.1f x %.1f mm)", w / labels::kPointsPerInch,
                h / labels::kPointsPerInch, w / labels::kPointsPerMm, h / labels::kPointsPerMm);
  return text;
}

// Built-in stocks come first, then those of the user's file, which are marked at the end of their
// line. An envelope is measured by its page, other stock by a single label, because the label is
// what the user has to match.
int ListStocks(Context& context, const labels::UserStocks& user) {
  std::ostream& out = *context.out;
  const auto show = [&](const labels::Stock& s) {
    out << s.id << "\t" << s.description << "\t";
    if (s.kind == labels::StockKind::kEnvelope) {
      out << "envelope " << Size(s.pageWidth, s.pageHeight);
    } else {
      out << s.LabelsPerSheet() << " a page (" << s.columns << " x " << s.rows << "), label "
          << Size(s.labelWidth, s.labelHeight);
    }
    out << (s.fromUserFile ? "\t(labelstocks.txt)" : "") << "\n";
  };
  for (const labels::Stock& s : labels::BuiltInStocks()) show(s);
  for (const labels::Stock& s : user.stocks) show(s);
  return kExitOk;
}

int ListQueues(Context& context) {
  const std::vector<labels::PrinterQueue> queues = labels::ListPrinterQueues();
  // An empty list counts as a failure, so a script sees a nonzero status rather than empty output
  // with success.
  if (queues.empty()) {
    *context.err << "brightpost: no printer queues (is CUPS running?)\n";
    return kExitFailure;
  }
  // The middle column is written even when it is blank, which keeps the description in the third
  // tab-separated column for each queue.
  for (const labels::PrinterQueue& q : queues) {
    *context.out << q.name << (q.isDefault ? "\t(default)" : "\t") << "\t" << q.description << "\n";
  }
  return kExitOk;
}

// "2,3" as row 2, column 3.
std::pair<int, int> ParseStart(const std::string& text) {
  const std::size_t comma = text.find(',');
  try {
    // stoi stops at the first character it can't use and reports in `used` how far it came.
    // Comparing that with the length of the part refuses trailing text: in "2,3x" the second part
    // has two characters but only one is used.
    std::size_t used = 0;
    // The text of these exceptions is never shown. The catch below replaces them, and stoi's own
    // errors for no digits or a number too large, with one usage message.
    if (comma == std::string::npos) throw std::invalid_argument("");
    const int row = std::stoi(text.substr(0, comma), &used);
    if (used != comma) throw std::invalid_argument("");
    const std::string rest = text.substr(comma + 1);
    const int column = std::stoi(rest, &used);
    if (used != rest.size()) throw std::invalid_argument("");
    return {row, column};
  } catch (const std::exception&) {
    throw CommandError(kExitUsage, "", "--start takes ROW,COLUMN, as 2,3");
  }
}

selection::SelectionCriteria Criteria(const LabelsArgs& args) {
  selection::SelectionCriteria criteria;
  for (const char c : args.selectCodes) {
    // Letters are raised by ASCII range, which doesn't depend on the locale. The range test that
    // follows then has only capitals and digits to accept.
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (!((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9'))) {
      throw CommandError(kExitUsage, "", "--select-code takes the codes A-Z and 0-9");
    }
    criteria.wantedCodes += upper;
  }
  // Words other than "all" and "exact" fall through to 'O', so a new word for the option needs its
  // own branch here.
  criteria.codeLogic = args.codeLogic == "all" ? 'A' : args.codeLogic == "exact" ? 'E' : 'O';
  // The count is checked before the loop below, which writes into stateList by index and would
  // otherwise run past its end.
  if (args.states.size() > criteria.stateList.size()) {
    throw CommandError(kExitUsage, "", "--state takes at most 30 states");
  }
  for (std::size_t i = 0; i < args.states.size(); ++i) {
    std::string state = args.states[i];
    for (char& c : state) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (state.size() != 2) throw CommandError(kExitUsage, "", "--state takes two-letter codes");
    criteria.stateList[i] = state;
  }
  if (!args.zip.empty()) {
    // The first dash divides the range: "10000-19999" gives zipFrom "10000" and zipTo "19999". A
    // side left out, as in "10000-", is passed on as an empty string.
    const std::size_t dash = args.zip.find('-');
    if (dash == std::string::npos) {
      throw CommandError(kExitUsage, "", "--zip takes FROM-TO, as 10000-19999");
    }
    criteria.zipFrom = args.zip.substr(0, dash);
    criteria.zipTo = args.zip.substr(dash + 1);
  }
  return criteria;
}

}  // namespace

// Usage is settled before the list is opened or an output made, so a mistaken command line leaves
// no half-made output. Then the optional files are opened, one sink is chosen, the selected
// records are fed to it, and the totals are reported.
int RunLabels(Context& context, const LabelsArgs& args) {
  const Workspace workspace(context);
  labels::UserStocks user = labels::LoadUserStocks(workspace.files());
  for (const std::string& problem : user.problems)
    *context.err << "brightpost: " << problem << "\n";
  // Both listings return before the checks on output and stock, since they need neither. Problems
  // in the user's stock file have been told by now but don't stop the command.
  if (args.stocks) return ListStocks(context, user);
  if (args.printers) return ListQueues(context);

  // Each test yields 0 or 1, so the sum is the number of outputs named; none and several are
  // refused alike.
  const int outputs = !args.output.empty() + !args.printer.empty() + !args.raw.empty();
  if (outputs != 1) {
    throw CommandError(kExitUsage, "",
                       "name one output: -o FILE.pdf, --printer QUEUE or --raw TARGET");
  }
  if (args.stock.empty()) {
    throw CommandError(kExitUsage, "",
                       "--stock is required (brightpost labels --stocks lists them)");
  }
  const std::optional<labels::Stock> stock = labels::FindStock(args.stock, user.stocks);
  if (!stock) {
    throw CommandError(kExitUsage, "",
                       "no stock " + args.stock + " (brightpost labels --stocks lists them)");
  }
  const std::optional<labels::WalkOrder> order = labels::ParseWalkOrder(args.order);
  const selection::SelectionCriteria criteria = Criteria(args);
  labels::LabelSettings settings;
  try {
    settings = labels::LabelSettings::Load(workspace.files());
  } catch (const labels::LabelError& e) {
    throw CommandError(kExitFailure, "", e.what());
  }

  labels::JobOptions options;
  options.stock = *stock;
  std::tie(options.firstRow, options.firstColumn) = ParseStart(args.start);
  options.copies = args.copies;
  // The option and the stored setting are joined by "or": the command line can turn the postal
  // form on but can't turn off a setting that is on.
  options.postalForm = args.postalForm || settings.postalForm;
  options.returnAddress = settings.returnAddress;
  options.barcode = args.barcode == "imb"       ? labels::BarcodeKind::kIntelligentMail
                    : args.barcode == "postnet" ? labels::BarcodeKind::kPostnetLegacy
                                                : labels::BarcodeKind::kNone;
  options.mailer = {settings.barcodeIdentifier, settings.serviceType, settings.mailerId};
  // options.serials points into this object, so it is declared at function level, ahead of the
  // sink. Locals are destroyed in reverse order, which means the sink goes first.
  std::optional<labels::SettingsSerials> serials;
  if (options.barcode == labels::BarcodeKind::kIntelligentMail) {
    serials.emplace(workspace.files(), options.mailer);
    options.serials = &*serials;
  }
  // The offset is stored by printer queue, so PDF and raw output keep the default one.
  if (!args.printer.empty()) options.offset = settings.OffsetFor(args.printer);
  if (const std::string why = labels::JobProblem(options); !why.empty()) {
    throw CommandError(kExitUsage, "", why);
  }

  OpenedList list = workspace.OpenList(args.name, OpenMode::kShared);
  options.title = list.list.Name() + " labels";
  // The user-field file is opened only when the list defines such fields and the file exists.
  // Otherwise the walk is handed a null pointer in its place.
  std::optional<RecordFile> userFile;
  const UserFieldLayout layout = LayoutOfUserFields(list.list.entry.userFields);
  const std::string userName = list.list.FileName(".um");
  if (layout.recordLength > 0 && workspace.files().Exists(userName)) {
    userFile.emplace(
        workspace.Open(userName, static_cast<std::size_t>(layout.recordLength), OpenMode::kShared));
  }
  // The sort file, with records of 4 bytes, matters to two of the walk orders only. If it is
  // absent the walk gets null and the command goes on.
  std::optional<RecordFile> sorted;
  const std::string sortedName = list.list.FileName(".srt");
  if ((*order == labels::WalkOrder::kSorted || *order == labels::WalkOrder::kBulk) &&
      workspace.files().Exists(sortedName)) {
    sorted.emplace(workspace.Open(sortedName, 4, OpenMode::kShared));
  }

  // This is the name shown in messages. For raw output it stays as the user typed it, even where
  // the path opened below is placed in the workspace.
  const std::string target = !args.output.empty()    ? InWorkspace(context, args.output)
                             : !args.printer.empty() ? args.printer
                                                     : args.raw;
  std::unique_ptr<labels::LabelSink> sink;
  labels::JobSummary summary;
  std::int64_t records = 0;
  try {
    if (!args.output.empty()) {
      sink = labels::OpenPdfOutput(target, options);
    } else if (!args.printer.empty()) {
      sink = labels::OpenPrinterOutput(target, options);
    } else {
      labels::RawTextOptions raw;
      raw.port = args.rawPort;
      RecordFile setupFile = workspace.Open("setup.mai", SetupRecord::kSize, OpenMode::kShared);
      SetupRecord setup;
      // Records are numbered from 1. With an empty setup file the default record is used, with its
      // first form feed code set to 12, the ASCII form feed.
      if (setupFile.RecordCount() > 0) {
        std::array<std::uint8_t, SetupRecord::kSize> bytes{};
        setupFile.Read(1, bytes);
        setup = SetupRecord::Decode(bytes);
      } else {
        setup.formFeedCodes[0] = 12;
        setup.barcodeCodes[0] = 16;
      }
      // A slash marks the raw target as a path, which is then resolved against the workspace
      // folder. A target without one is passed on as typed.
      sink = labels::OpenRawTextOutput(
          args.raw.find('/') != std::string::npos ? InWorkspace(context, args.raw) : args.raw,
          setup, raw, options);
    }
    // An alignment page uses no records, so the walk is skipped and `records` stays 0; the report
    // below returns early for the same reason.
    if (args.alignment) {
      summary = labels::WriteAlignmentSheet(*sink);
    } else {
      Progress progress(context, "labels " + list.list.Name(), list.mail.RecordCount());
      const labels::WalkFiles files{list.mail, sorted ? &*sorted : nullptr,
                                    userFile ? &*userFile : nullptr, list.list.entry.userFields};
      std::int64_t seen = 0;
      records = labels::WalkSelected(files, criteria, *order,
                                     [&](const MailRecord& record, std::int64_t) {
                                       sink->Add(record);
                                       // The low ten bits are zero at 1024, 2048 and so on, so the
                                       // progress display is updated once in 1024 selected
                                       // records.
                                       if ((++seen & 1023) == 0) progress.Update(seen);
                                       return true;
                                     });
      summary = sink->Finish();
    }
  } catch (const labels::LabelError& e) {
    // Only a PDF failure carries the path in the error's separate argument; for a printer or raw
    // target it is left empty.
    throw CommandError(kExitFailure, args.output.empty() ? "" : target, e.what());
  }

  std::ostream& out = *context.out;
  std::ostream& err = *context.err;
  if (args.alignment) {
    out << "wrote an alignment page for " << stock->id << " to " << target << "\n";
    return kExitOk;
  }
  out << "wrote " << Counted(summary.labels, "label", "labels") << " of "
      << Counted(records, "record", "records") << " of " << list.list.Name() << " on "
      << (stock->kind == labels::StockKind::kEnvelope
              ? Counted(summary.sheets, "envelope", "envelopes")
              : Counted(summary.sheets, "sheet", "sheets"))
      << " to " << target << "\n";
  // Zero passes this test as a serial number like others; a negative value means there is no range
  // to print.
  if (summary.firstSerial >= 0) {
    out << "serial numbers " << summary.firstSerial << "-" << summary.lastSerial << " of mailer ID "
        << options.mailer.mailerId << "\n";
  }
  // The notices from here on go to the error stream and leave the exit status at success, because
  // the labels have been written.
  if (summary.linesCut > 0) {
    err << "brightpost: " << Counted(summary.linesCut, "line", "lines")
        << " too long for the label even at 8 points cut (marked with ...)\n";
  }
  if (summary.linesDropped > 0) {
    err << "brightpost: " << Counted(summary.linesDropped, "line", "lines")
        << " left out of labels too low for the whole address\n";
  }
  if (options.barcode != labels::BarcodeKind::kNone && summary.withoutZip4 > 0) {
    err << "brightpost: " << Counted(summary.withoutZip4, "record", "records")
        << " without a ZIP+4: their barcodes route by the 5-digit ZIP code only\n";
  }
  return kExitOk;
}

}  // namespace brightpost::cli
