// Raw text for continuous-form label printers and dot-matrix printers: each label as
// lines of text, with the printer's codes of setup.mai.

#include <algorithm>
#include <cmath>

#include "labels/output_stream.h"

namespace brightpost::labels {
namespace {

constexpr char kLineEnd[] = "\r\n";
// setup.mai holds the barcode codes as not set when its first slot is above this (the
// colour set-up blanks them); the suite then uses 16 alone.
constexpr int kUnsetBarcodeCodes = 300;

// A code sequence of setup.mai: its non-zero slots in order. The set-up screens store
// values up to 999; one above 255 is no byte, and is left out rather than sent as
// another code.
std::string CodeBytes(const std::int16_t* slots, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    if (slots[i] > 0 && slots[i] <= 255) bytes += static_cast<char>(slots[i]);
  }
  return bytes;
}

// A record's text as the printer gets it: a control byte stored in a field (an Esc, a
// form feed) would be taken as a command by the printer, so it prints as '?'.
std::string Printable(std::string line) {
  for (char& c : line) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 32 || b == 127) c = '?';
  }
  return line;
}

class RawSink final : public LabelSink {
 public:
  RawSink(std::unique_ptr<ByteStream> stream, const SetupRecord& setup, const RawTextOptions& raw,
          const JobOptions& options)
      : stream_(std::move(stream)), raw_(raw), options_(options) {
    const Stock& s = options_.stock;
    const double lpi = raw_.mode == PrintMode::kEightLinesPerInch ? 8 : 6;
    const double cpi = raw_.mode == PrintMode::kCondensed ? 16.7 : 10;
    columns_ =
        raw_.columnsPerLine > 0
            ? raw_.columnsPerLine
            : std::max(1, static_cast<int>((s.labelWidth - 2 * s.padding) / kPointsPerInch * cpi));
    const double pitch = s.kind == StockKind::kEnvelope ? s.labelHeight : s.rowPitch;
    lines_ = raw_.linesPerLabel > 0
                 ? raw_.linesPerLabel
                 : std::max(1, static_cast<int>(std::lround(pitch / kPointsPerInch * lpi)));
    envelope_ = s.kind == StockKind::kEnvelope;
    if (envelope_) {
      linesAbove_ = static_cast<int>(s.topMargin / kPointsPerInch * lpi);
      indent_ = static_cast<int>(s.leftMargin / kPointsPerInch * cpi);
      pageColumns_ = static_cast<int>(s.pageWidth / kPointsPerInch * cpi);
    }
    const auto& block = raw_.port == 2 ? setup.lpt2Codes : setup.lpt1Codes;
    modeCodes_ = CodeBytes(block.data() + static_cast<int>(raw_.mode) * SetupRecord::kSlots,
                           SetupRecord::kSlots);
    formFeed_ = CodeBytes(setup.formFeedCodes.data(), SetupRecord::kSlots);
    barcodeCodes_ = setup.barcodeCodes[0] > kUnsetBarcodeCodes
                        ? std::string(1, '\x10')
                        : CodeBytes(setup.barcodeCodes.data(), SetupRecord::kSlots);
    Put(modeCodes_);
  }
  ~RawSink() override {
    if (!finished_) stream_->Abort();
  }

  void Add(const MailRecord& record) override {
    std::vector<std::string> block = BuildAddressBlock(record, options_.postalForm);
    for (std::string& line : block) line = Printable(std::move(line));
    const std::string routing = RoutingCode(record);
    if (raw_.printerBarcode) {
      if (routing.size() != 9) ++summary_.withoutZip4;
      if (routing.size() == 9) block.push_back(barcodeCodes_ + routing);
    }
    for (int copy = 0; copy < options_.copies; ++copy) {
      std::string out;
      if (envelope_) {
        int used = 0;
        for (const std::string& line : options_.returnAddress) {
          if (used == linesAbove_) break;
          out += Printable(Cut(line, std::max(1, indent_ - 1))) + kLineEnd;
          ++used;
        }
        for (; used < linesAbove_; ++used) out += kLineEnd;
      }
      std::vector<std::string> lines = block;
      const int room = envelope_ ? std::max(1, lines_ - linesAbove_) : lines_;
      while (static_cast<int>(lines.size()) > room) {
        lines.erase(lines.size() > 3 ? lines.begin() + 1 : lines.begin());
        ++summary_.linesDropped;
      }
      const int width = envelope_ ? std::max(1, pageColumns_ - indent_ - 5) : columns_;
      for (const std::string& line : lines) {
        out += std::string(envelope_ ? indent_ : 0, ' ');
        // The printer's barcode line is its codes and digits: never cut.
        out += line.size() > static_cast<std::size_t>(width) && !IsBarcodeLine(line)
                   ? CutCounted(line, width)
                   : line;
        out += kLineEnd;
      }
      if (envelope_ || raw_.formFeedEachLabel) {
        out += formFeed_;
      } else {
        for (int i = static_cast<int>(lines.size()); i < lines_; ++i) out += kLineEnd;
      }
      Put(out);
      ++summary_.labels;
      ++summary_.sheets;
    }
  }

  void AddAlignmentSheet() override {
    for (int label = 0; label < 3; ++label) {
      std::string out;
      for (int i = 0; i < lines_; ++i) {
        out += std::string(envelope_ ? indent_ : 0, ' ') +
               std::string(static_cast<std::size_t>(envelope_ ? 30 : columns_), 'X') + kLineEnd;
      }
      out += envelope_ || raw_.formFeedEachLabel ? formFeed_ : "";
      Put(out);
      ++summary_.sheets;
    }
  }

  JobSummary Finish() override {
    stream_->Commit();
    finished_ = true;
    return summary_;
  }

 private:
  bool IsBarcodeLine(const std::string& line) const {
    return raw_.printerBarcode && line.size() > barcodeCodes_.size() &&
           line.compare(0, barcodeCodes_.size(), barcodeCodes_) == 0;
  }
  static std::string Cut(const std::string& line, int width) {
    return line.substr(0, static_cast<std::size_t>(width));
  }
  std::string CutCounted(const std::string& line, int width) {
    ++summary_.linesCut;
    // The last cell shows that the line goes on.
    std::string kept = line.substr(0, static_cast<std::size_t>(std::max(width - 1, 0)));
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    return kept + "~";
  }
  void Put(const std::string& bytes) {
    stream_->Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  std::unique_ptr<ByteStream> stream_;
  RawTextOptions raw_;
  JobOptions options_;
  int columns_ = 0;
  int lines_ = 0;
  bool envelope_ = false;
  int linesAbove_ = 0;
  int indent_ = 0;
  int pageColumns_ = 0;
  std::string modeCodes_;
  std::string formFeed_;
  std::string barcodeCodes_;
  bool finished_ = false;
  JobSummary summary_;
};

}  // namespace

std::unique_ptr<LabelSink> OpenRawTextOutput(const std::string& target, const SetupRecord& setup,
                                             const RawTextOptions& raw, const JobOptions& options) {
  if (const std::string why = JobProblem(options); !why.empty()) throw LabelError(why);
  if (options.stock.kind == StockKind::kSheet) {
    throw LabelError("raw text prints one label across: choose a continuous stock or an envelope");
  }
  if (options.barcode != BarcodeKind::kNone) {
    throw LabelError(
        "raw text draws no barcode; a printer that makes its own takes the ZIP+4 "
        "after setup.mai's barcode codes instead");
  }
  if (raw.port != 1 && raw.port != 2) throw LabelError("the printer port is 1 or 2");
  std::unique_ptr<ByteStream> stream =
      target.find('/') != std::string::npos
          ? OpenDeviceStream(target)
          : OpenCupsStream(target, options.title, "application/vnd.cups-raw");
  return std::make_unique<RawSink>(std::move(stream), setup, raw, options);
}

}  // namespace brightpost::labels
