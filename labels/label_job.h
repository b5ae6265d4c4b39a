#pragma once
// Address labels and envelopes below the screens: the table of label stocks, the address
// block of a record, the labels program's own settings, and the outputs a job writes to
// (a PDF file, a CUPS printer, raw text for continuous-form printers).
//
// Lengths are in PDF points (1/72 inch), origin the top left corner of the page, unless a
// name says otherwise. Texts are CP437 bytes as the records hold them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_system.h"
#include "common/format/mail_record.h"
#include "common/format/setup_record.h"

namespace brightpost::labels {

// A job that cannot be done as asked (a barcode on a stock too small for it, a start
// position outside the sheet, a mailer ID of the wrong length, a queue CUPS does not know).
// what() is one line for the user.
class LabelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr double kPointsPerInch = 72.0;
inline constexpr double kPointsPerMm = 72.0 / 25.4;

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double Right() const { return x + width; }
  double Bottom() const { return y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class StockKind {
  kSheet,       // a page of cells in rows and columns
  kContinuous,  // one label a page, for label printers and continuous forms
  kEnvelope,    // one envelope a page: return address and delivery address
};

// One kind of label sheet, label roll or envelope.
struct Stock {
  std::string id;           // the name typed on the command line ("5160", "L7163", "env10")
  std::string description;  // the neutral name shown to users
  StockKind kind = StockKind::kSheet;
  double pageWidth = 0;
  double pageHeight = 0;
  int columns = 1;
  int rows = 1;
  double labelWidth = 0;
  double labelHeight = 0;
  double leftMargin = 0;   // page edge to the first column's left edge
  double topMargin = 0;    // page edge to the first row's top edge
  double columnPitch = 0;  // left edge to left edge of neighbouring columns
  double rowPitch = 0;     // top edge to top edge of neighbouring rows
  double padding = 0;      // the inner margin of a cell that is kept free of print
  double cornerRadius = 0;
  bool fromUserFile = false;  // a stock of the user's own stock file

  int LabelsPerSheet() const { return columns * rows; }
  // The cell of row `row`, column `column` (both from 1), and the part of it print may use.
  Rect Cell(int row, int column) const;
  Rect PrintableArea(int row, int column) const;

  friend bool operator==(const Stock&, const Stock&) = default;
};

// Where an envelope's return address is printed: the top left corner, left of and above
// the delivery address area (the stock's cell).
Rect ReturnAddressArea(const Stock& envelope);

// The stocks every installation knows, in the order --stocks lists them.
const std::vector<Stock>& BuiltInStocks();

// The user's own stocks, in the workspace's file kUserStocksFile (format in
// docs/file_formats.md). A missing file is no stocks and no problems.
inline constexpr char kUserStocksFile[] = "labelstocks.txt";
struct UserStocks {
  std::vector<Stock> stocks;
  std::vector<std::string> problems;  // "labelstocks.txt:3: ...", one a line at fault
};
// Throws FileError only when the file exists but cannot be read.
UserStocks LoadUserStocks(const FileSystem& workspace);
// Parses the text of a stock file; `fileName` names it in the problems.
UserStocks ParseUserStocks(std::string_view text, std::string_view fileName);

// The stock with this id (letter case ignored; "8160" finds the 5160 size), the user's
// stocks looked at after the built-in ones.
std::optional<Stock> FindStock(std::string_view id, std::span<const Stock> userStocks = {});

// ---- what a label says ----

// The lines of the address block, empty ones left out: the name line (title, first name,
// middle initial, last name, suffix as the merge export parses them) or the company alone
// when the record has no name, the company, the address lines and "CITY ST 12345-6789".
// postalForm: upper case and no punctuation (the hyphen of the ZIP+4, "#", "/" and "-"
// inside words kept), as the Post Office prefers.
std::vector<std::string> BuildAddressBlock(const MailRecord& record, bool postalForm);

// The record's routing code for the Intelligent Mail barcode: the 5-digit ZIP, the ZIP+4,
// or nothing when the ZIP field holds no 5 digits. ZIP+4 is 9 digits.
std::string RoutingCode(const MailRecord& record);

// ---- the labels program's settings ----

struct PrinterOffset {
  double xMm = 0;  // positive moves the print right
  double yMm = 0;  // positive moves the print down
  friend bool operator==(const PrinterOffset&, const PrinterOffset&) = default;
};

// The settings of the labels program, in the workspace's file kSettingsFile (a small text
// file, format in docs/file_formats.md; never in setup.mai).
inline constexpr char kSettingsFile[] = "labels.cfg";
struct LabelSettings {
  std::vector<std::string> returnAddress;  // up to 6 lines, CP437
  std::string barcodeIdentifier = "00";    // 2 digits, the second 0-4
  std::string serviceType = "040";         // 3 digits
  std::string mailerId;                    // 6 or 9 digits; empty: no barcode possible
  std::int64_t nextSerial = 0;             // the first serial not yet handed out or reserved
  std::map<std::string, PrinterOffset> printerOffsets;  // by CUPS queue name
  bool postalForm = false;
  std::string lastStock;

  PrinterOffset OffsetFor(std::string_view queue) const;

  // A missing file gives the defaults. Throws LabelError naming the file and line for a
  // line it cannot read, FileError when the file cannot be read.
  static LabelSettings Load(const FileSystem& workspace);
  static LabelSettings Parse(std::string_view text, std::string_view fileName);
  std::string Format() const;
  // Writes the file whole: a temporary file, flushed to the disk, renamed over the old
  // one (a kill leaves the old file or the new, never a mix). Throws FileError.
  void Save(const FileSystem& workspace) const;

  friend bool operator==(const LabelSettings&, const LabelSettings&) = default;
};

// ---- the barcode ----

enum class BarcodeKind {
  kNone,
  kIntelligentMail,  // the Post Office's 4-state barcode
  kPostnetLegacy,    // the old ZIP code barcode, only as a legacy choice
};

// The fixed parts of the Intelligent Mail barcode's tracking code.
struct MailerIdentity {
  std::string barcodeIdentifier = "00";
  std::string serviceType = "040";
  std::string mailerId;  // 6 or 9 digits
};
// Why the identity cannot make a tracking code, or empty when it can.
std::string MailerIdentityProblem(const MailerIdentity& identity);
// The largest serial the identity's mailer ID leaves room for (999999999 for a 6-digit
// ID, 999999 for a 9-digit one).
std::int64_t LargestSerial(const MailerIdentity& identity);
// The 20-digit tracking code. Requires MailerIdentityProblem empty and serial in range.
std::string TrackingCode(const MailerIdentity& identity, std::int64_t serial);
// The 65 bars of the Intelligent Mail barcode, left to right, each 'F' (full), 'A'
// (ascender), 'D' (descender) or 'T' (tracker), for a 20-digit tracking code and a routing
// code of 0, 5, 9 or 11 digits. Throws LabelError for other input.
std::string IntelligentMailBars(std::string_view tracking, std::string_view routing);
// The bars of the legacy barcode for 5, 9 or 11 digits: 'F' full, 'H' half.
std::string PostnetBars(std::string_view digits);

// Where a job's serial numbers come from: each call gives one never given before.
class SerialSource {
 public:
  virtual ~SerialSource() = default;
  // Throws LabelError when the mailer ID's serials are used up, FileError when the
  // reservation cannot be stored.
  virtual std::int64_t Take() = 0;
  // Gives back what was reserved and not taken, where that is safe. Never throws.
  virtual void Finish() noexcept {}
};

// Serials from the settings file: blocks of serials are reserved ahead (the file rewritten
// by temporary file, flush and rename, under a lock) before any of them is used, so a
// kill can skip serials but never use one twice. Finish stores the first serial not
// used when no other job has reserved since.
class SettingsSerials final : public SerialSource {
 public:
  SettingsSerials(const FileSystem& workspace, MailerIdentity identity,
                  std::int64_t blockSize = 1000);
  ~SettingsSerials() override;
  std::int64_t Take() override;
  void Finish() noexcept override;

 private:
  const FileSystem& workspace_;
  MailerIdentity identity_;
  std::int64_t blockSize_;
  std::int64_t next_ = 0;      // the next serial of the reserved block
  std::int64_t blockEnd_ = 0;  // one past the reserved block
};

// ---- the job ----

struct JobOptions {
  Stock stock;
  int firstRow = 1;  // where the first label goes on a part-used first sheet
  int firstColumn = 1;
  int copies = 1;  // labels per record
  BarcodeKind barcode = BarcodeKind::kNone;
  bool postalForm = false;
  double fontSize = 10;  // points; a line too long shrinks down to kSmallestFontSize
  // Envelopes: printed in the top left corner when not empty.
  std::vector<std::string> returnAddress;
  MailerIdentity mailer;            // for the Intelligent Mail barcode
  SerialSource* serials = nullptr;  // for the Intelligent Mail barcode; not owned
  PrinterOffset offset;             // moves everything printed on the page
  std::string title = "labels";     // the document's and the print job's title
};
inline constexpr double kSmallestFontSize = 8;

// Why the job cannot be done, or empty: a start outside the sheet, copies below 1, a
// barcode on a stock too small for it and its clear zones, a barcode without a mailer
// identity or serials.
std::string JobProblem(const JobOptions& options);

struct JobSummary {
  std::int64_t labels = 0;        // labels printed (records times copies)
  std::int64_t sheets = 0;        // pages begun
  std::int64_t linesCut = 0;      // lines that did not fit at the smallest size and were cut
  std::int64_t linesDropped = 0;  // lines left out of a cell too low for the whole block
  std::int64_t withoutZip4 = 0;   // records without a ZIP+4 when a barcode was asked for
  std::int64_t firstSerial = -1;  // the serials used, -1 when none
  std::int64_t lastSerial = -1;
};

// Where a job's labels go, in the order they are added. Pages are written as they are
// finished, so memory stays flat however many labels a job has.
class LabelSink {
 public:
  virtual ~LabelSink() = default;
  // Prints options.copies labels of the record. Throws FileError or LabelError when the
  // output fails; the sink is then of no further use.
  virtual void Add(const MailRecord& record) = 0;
  // An alignment page: every cell's outline and a mark at each of its corners (raw text:
  // each label's lines filled with a pattern). Begins a new page.
  virtual void AddAlignmentSheet() = 0;
  // Ends the last page and the output (the file closed, the print job sent). A sink
  // destroyed without Finish removes its half-written file or cancels its print job.
  virtual JobSummary Finish() = 0;
};

// A PDF file at `path` (as given: absolute, or relative to the current directory),
// written under a temporary name and renamed when finished. Throws LabelError for
// JobProblem, FileError when the file cannot be made.
std::unique_ptr<LabelSink> OpenPdfOutput(const std::string& path, const JobOptions& options);
// The same PDF sent to the CUPS queue `queue` as one job. Throws LabelError for
// JobProblem or a queue the server refuses.
std::unique_ptr<LabelSink> OpenPrinterOutput(const std::string& queue, const JobOptions& options);

// Raw text for continuous-form label printers and dot-matrix printers.
struct RawTextOptions {
  int port = 1;                                  // whose codes of setup.mai: LPT1 (1) or LPT2 (2)
  PrintMode mode = PrintMode::kSixLinesPerInch;  // the mode whose codes start the job
  int columnsPerLine = 0;          // characters a label line may hold; 0: from the stock, 10 cpi
  int linesPerLabel = 0;           // lines from one label's top to the next; 0: from the stock
  bool formFeedEachLabel = false;  // send setup.mai's form-feed codes after each label
  bool printerBarcode = false;     // setup.mai's barcode codes and the 9-digit ZIP
};
// `target` is a device file (it has a '/') or a CUPS queue (sent raw). Throws LabelError,
// FileError.
std::unique_ptr<LabelSink> OpenRawTextOutput(const std::string& target, const SetupRecord& setup,
                                             const RawTextOptions& raw, const JobOptions& options);

// Writes one alignment page for the options' stock to the sink and finishes it.
JobSummary WriteAlignmentSheet(LabelSink& sink);

struct PrinterQueue {
  std::string name;
  std::string description;  // the queue's info text, may be empty
  bool isDefault = false;
};
// The queues of the CUPS server (the default one first); empty when no server answers.
std::vector<PrinterQueue> ListPrinterQueues();

}  // namespace brightpost::labels
