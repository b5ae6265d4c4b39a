// First cut of the labels engine: the declarations of label_job.h with placeholder
// bodies, so that the screens can be built against them while the engine is filled in.

#include "labels/label_job.h"

namespace brightpost::labels {
namespace {

// Since this cannot return, functions with a result may end in a call to it without a return
// statement.
[[noreturn]] void NotYet(const char* what) {
  throw LabelError(std::string(what) + ": not available in this build yet");
}

}  // namespace

// Rows and columns count from 1, so the first cell lies at the margins themselves. With a left
// margin of 10 and a pitch of 200, column 3 begins at 10 + 2 * 200 = 410. The pitch includes the
// gap between labels, which is why the label's width plays no part in the position.
Rect Stock::Cell(int row, int column) const {
  return Rect{leftMargin + (column - 1) * columnPitch, topMargin + (row - 1) * rowPitch, labelWidth,
              labelHeight};
}

// The padding comes off both sides, hence twice from each dimension: a cell 180 wide with a
// padding of 6 leaves 168. A padding of half the width or more would leave nothing to print on.
Rect Stock::PrintableArea(int row, int column) const {
  const Rect cell = Cell(row, column);
  return Rect{cell.x + padding, cell.y + padding, cell.width - 2 * padding,
              cell.height - 2 * padding};
}

const std::vector<Stock>& BuiltInStocks() {
  static const std::vector<Stock> stocks;
  return stocks;
}

UserStocks LoadUserStocks(const FileSystem& /*workspace*/) { return {}; }

UserStocks ParseUserStocks(std::string_view /*text*/, std::string_view /*fileName*/) { return {}; }

std::optional<Stock> FindStock(std::string_view /*id*/, std::span<const Stock> /*userStocks*/) {
  return std::nullopt;
}

std::vector<std::string> BuildAddressBlock(const MailRecord& /*record*/, bool /*postalForm*/) {
  return {};
}

std::string RoutingCode(const MailRecord& /*record*/) { return {}; }

// A queue without an entry gets an offset of zero. The lookup uses find because operator[] would
// add an entry, which a const method cannot do.
PrinterOffset LabelSettings::OffsetFor(std::string_view queue) const {
  const auto found = printerOffsets.find(std::string(queue));
  return found == printerOffsets.end() ? PrinterOffset{} : found->second;
}

LabelSettings LabelSettings::Load(const FileSystem& /*workspace*/) { return {}; }

LabelSettings LabelSettings::Parse(std::string_view /*text*/, std::string_view /*fileName*/) {
  return {};
}

std::string LabelSettings::Format() const { return {}; }

void LabelSettings::Save(const FileSystem& /*workspace*/) const { NotYet("saving the settings"); }

std::string MailerIdentityProblem(const MailerIdentity& /*identity*/) { return {}; }

// Identifier, service type, mailer ID and serial share 20 digits: 2 + 3 + 9 + 6 or 2 + 3 + 6 + 9.
// Any length but 9 takes the second figure, so the answer has a meaning only for an ID of 6 or 9
// digits.
std::int64_t LargestSerial(const MailerIdentity& identity) {
  return identity.mailerId.size() == 9 ? 999999 : 999999999;
}

std::string TrackingCode(const MailerIdentity& /*identity*/, std::int64_t /*serial*/) {
  NotYet("the tracking code");
}

std::string IntelligentMailBars(std::string_view /*tracking*/, std::string_view /*routing*/) {
  NotYet("the Intelligent Mail barcode");
}

std::string PostnetBars(std::string_view /*digits*/) { NotYet("the legacy barcode"); }

// The workspace is held by reference and must outlive this object. Nothing is reserved here: next_
// and blockEnd_ both start at 0, an empty block.
SettingsSerials::SettingsSerials(const FileSystem& workspace, MailerIdentity identity,
                                 std::int64_t blockSize)
    : workspace_(workspace), identity_(std::move(identity)), blockSize_(blockSize) {}

SettingsSerials::~SettingsSerials() = default;

std::int64_t SettingsSerials::Take() { NotYet("serial numbers"); }

void SettingsSerials::Finish() noexcept {}

std::string JobProblem(const JobOptions& /*options*/) { return {}; }

std::unique_ptr<LabelSink> OpenPdfOutput(const std::string& /*path*/,
                                         const JobOptions& /*options*/) {
  NotYet("PDF output");
}

std::unique_ptr<LabelSink> OpenPrinterOutput(const std::string& /*queue*/,
                                             const JobOptions& /*options*/) {
  NotYet("printing");
}

std::unique_ptr<LabelSink> OpenRawTextOutput(const std::string& /*target*/,
                                             const SetupRecord& /*setup*/,
                                             const RawTextOptions& /*raw*/,
                                             const JobOptions& /*options*/) {
  NotYet("raw text output");
}

// Finish ends the output, so the sink can take no labels after this call. The caller still owns
// it.
JobSummary WriteAlignmentSheet(LabelSink& sink) {
  sink.AddAlignmentSheet();
  return sink.Finish();
}

std::vector<PrinterQueue> ListPrinterQueues() { return {}; }

}  // namespace brightpost::labels
