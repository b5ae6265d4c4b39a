// The PDF outputs: the labels drawn with cairo, page by page, to a file or a CUPS job.

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "labels/layout.h"
#include "labels/output_stream.h"

namespace brightpost::labels {
namespace {

// Room the 4-state barcode needs in a cell: the code with its clear zones to the left and
// right, and its height with the clear zone under it above at least three lines of the
// smallest text.
double ImbCellWidth() { return BarcodeWidth(65) + 2 * kBarcodeClearSide; }

// Writes under a temporary name and renames on Commit, so the path holds either what it held
// before or the whole new file. file_ is set while the stream is open and temporary_ is non-empty
// while there is a file to remove; Abort goes by these two, so it can run twice, or after Commit,
// and do nothing.
class FileStream final : public ByteStream {
 public:
  explicit FileStream(std::string path) : path_(std::move(path)) {
    // The temporary file sits in the target's directory because rename cannot cross file systems.
    // mkostemp writes the chosen suffix over the X's, so pattern then holds the real name.
    std::string pattern = path_ + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw FileError(path_, errno, "cannot create");
    temporary_ = pattern;
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      // close and unlink may change errno, so it is kept first. A constructor that throws gets no
      // destructor call, so the descriptor and the file are cleared up here.
      const int e = errno;
      ::close(fd);
      ::unlink(temporary_.c_str());
      throw FileError(path_, e, "cannot create");
    }
    // mkostemp makes the file private; a PDF is for reading by others as any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    static constexpr std::size_t kBuffer = 1 << 20;
    std::setvbuf(file_, nullptr, _IOFBF, kBuffer);
  }
  ~FileStream() override { Abort(); }

  void Write(const unsigned char* data, std::size_t size) override {
    if (std::fwrite(data, 1, size, file_) != size) throw FileError(path_, errno, "cannot write");
  }

  void Commit() override {
    // The data goes to disk before the rename, so that a crash does not leave the path naming a
    // file whose contents were never stored.
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
      throw FileError(path_, errno, "cannot write");
    }
    const int rc = std::fclose(file_);
    // fclose gives up the FILE even when it fails, so the pointer is cleared before the result is
    // looked at; Abort must not close it again.
    file_ = nullptr;
    if (rc != 0) throw FileError(path_, errno, "cannot write");
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
      throw FileError(path_, errno, "cannot write");
    }
    temporary_.clear();
  }

  void Abort() noexcept override {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
  }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

// Draws labels cell by cell on a PDF surface whose bytes go to stream_. NextArea hands out the
// cells and turns the pages, PlaceBlock arranges the text and Draw paints it. An exception must
// not pass through cairo's C code, so WriteBytes stores it in error_ and Check throws it again
// once cairo has returned. Only Finish commits the stream; a sink destroyed before that has
// succeeded aborts it.
class CairoSink final : public LabelSink {
 public:
  CairoSink(std::unique_ptr<ByteStream> stream, const JobOptions& options)
      : stream_(std::move(stream)), options_(options), font_(LabelFont::Get()) {
    const Stock& s = options_.stock;
    surface_ = cairo_pdf_surface_create_for_stream(&CairoSink::WriteBytes, this, s.pageWidth,
                                                   s.pageHeight);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, options_.title.c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "brightpost labels");
    cr_ = cairo_create(surface_);
    cairo_set_font_face(cr_, font_.face());
    // Rows and columns count from 1, cells from 0: row 2, column 3 on three columns gives (2 - 1)
    // * 3 + 2 = 5.
    cell_ = (options_.firstRow - 1) * s.columns + (options_.firstColumn - 1);
    Check();
  }

  ~CairoSink() override {
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) {
      // Nothing more reaches a stream that is given up.
      failed_ = true;
      cairo_surface_finish(surface_);
      cairo_surface_destroy(surface_);
    }
    if (!finished_) stream_->Abort();
  }

  void Add(const MailRecord& record) override {
    const std::vector<std::string> block = BuildAddressBlock(record, options_.postalForm);
    const std::string routing = RoutingCode(record);
    // Counted once a record, whatever the number of copies; a 5-digit routing code counts, and so
    // does an empty one.
    if (options_.barcode != BarcodeKind::kNone && routing.size() != 9) ++summary_.withoutZip4;
    for (int copy = 0; copy < options_.copies; ++copy) {
      std::string bars;
      if (options_.barcode == BarcodeKind::kIntelligentMail) {
        // Each copy takes a serial of its own. serials is used unchecked: JobProblem refuses an
        // Intelligent Mail job without it and has to run before the sink is opened.
        const std::int64_t serial = options_.serials->Take();
        if (summary_.firstSerial < 0) summary_.firstSerial = serial;
        summary_.lastSerial = serial;
        bars = IntelligentMailBars(TrackingCode(options_.mailer, serial), routing);
      } else if (options_.barcode == BarcodeKind::kPostnetLegacy && !routing.empty()) {
        bars = PostnetBars(routing);
      }
      const Rect area = NextArea();
      // The area already lies inside the label's padding, so the barcode moves in only by what its
      // 9 point clear zone still lacks: padding 4 gives an indent of 5, padding 9 or more gives 0.
      const PlacedBlock placed = PlaceBlock(
          block, area, options_.fontSize, bars, options_.barcode == BarcodeKind::kPostnetLegacy,
          std::max(0.0, kBarcodeClearSide - options_.stock.padding));
      Draw(placed);
      summary_.linesCut += placed.linesCut;
      summary_.linesDropped += placed.linesDropped;
      ++summary_.labels;
    }
    Check();
  }

  // Takes a page of its own whatever cell was next, and sets cell_ to 0, so labels added
  // afterwards start at the first cell and not at the job's first row and column. BeginPage gives
  // the marks the same offset as the labels, so they show where labels will land.
  void AddAlignmentSheet() override {
    if (pageOpen_) EndPage();
    BeginPage();
    const Stock& s = options_.stock;
    cairo_set_line_width(cr_, 0.5);
    constexpr double kMark = 9;
    for (int row = 1; row <= s.rows; ++row) {
      for (int column = 1; column <= s.columns; ++column) {
        const Rect c = s.Cell(row, column);
        cairo_rectangle(cr_, c.x, c.y, c.width, c.height);
        for (const double x : {c.x, c.Right()}) {
          for (const double y : {c.y, c.Bottom()}) {
            cairo_move_to(cr_, x - kMark, y);
            cairo_line_to(cr_, x + kMark, y);
            cairo_move_to(cr_, x, y - kMark);
            cairo_line_to(cr_, x, y + kMark);
          }
        }
        cairo_stroke(cr_);
        const Rect p = s.PrintableArea(row, column);
        const std::vector<std::string> lines = {
            "Row " + std::to_string(row) + ", column " + std::to_string(column), s.id};
        Draw(PlaceBlock(lines, p, options_.fontSize, {}, false, 0));
      }
    }
    if (s.kind == StockKind::kEnvelope) {
      const Rect r = ReturnArea();
      cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
      cairo_stroke(cr_);
    }
    EndPage();
    cell_ = 0;
    Check();
  }

  // The order matters: finishing the surface writes the rest of the PDF through WriteBytes, Check
  // turns a failure there into a throw, and only then are the serials finished and the stream
  // committed. If a step throws, finished_ stays false and the destructor aborts the stream. The
  // context and surface are gone afterwards, so nothing can be added and it cannot be called
  // twice.
  JobSummary Finish() override {
    if (pageOpen_) EndPage();
    if (summary_.sheets == 0) {
      // An empty job still makes a valid PDF: one blank page.
      BeginPage();
      EndPage();
    }
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    Check();
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (options_.serials != nullptr) options_.serials->Finish();
    stream_->Commit();
    finished_ = true;
    return summary_;
  }

 private:
  static cairo_status_t WriteBytes(void* closure, const unsigned char* data, unsigned length) {
    auto* self = static_cast<CairoSink*>(closure);
    // cairo may call again after a failure; refusing at once keeps the first cause in error_.
    if (self->failed_) return CAIRO_STATUS_WRITE_ERROR;
    try {
      self->stream_->Write(data, length);
      return CAIRO_STATUS_SUCCESS;
    } catch (...) {
      self->failed_ = true;
      self->error_ = std::current_exception();
      return CAIRO_STATUS_WRITE_ERROR;
    }
  }

  // Rethrows the stream's failure, or turns cairo's into one.
  void Check() {
    // The stored exception goes first, since cairo knows the same failure only as a write error.
    if (error_) std::rethrow_exception(error_);
    const cairo_status_t status =
        cr_ != nullptr ? cairo_status(cr_) : cairo_surface_status(surface_);
    if (status != CAIRO_STATUS_SUCCESS) {
      failed_ = true;
      throw LabelError(std::string("cannot make the PDF: ") + cairo_status_to_string(status));
    }
  }

  Rect ReturnArea() const { return ReturnAddressArea(options_.stock); }

  void BeginPage() {
    pageOpen_ = true;
    ++summary_.sheets;
    // Pairs with the restore in EndPage, so the offset does not add up from page to page.
    cairo_save(cr_);
    currentSize_ = 0;  // the state saved here comes back at the page's end
    cairo_translate(cr_, options_.offset.xMm * kPointsPerMm, options_.offset.yMm * kPointsPerMm);
    if (options_.stock.kind == StockKind::kEnvelope && !options_.returnAddress.empty()) {
      const Rect r = ReturnArea();
      Draw(PlaceBlock(options_.returnAddress, Rect{r.x, r.y, r.width, r.height},
                      std::min(options_.fontSize, 9.0), {}, false, 0),
           /*top=*/true);
    }
  }

  void EndPage() {
    cairo_restore(cr_);
    // The restore undoes the last font size too; 0 matches no line's size, so the next Draw sets
    // it again.
    currentSize_ = 0;
    cairo_show_page(cr_);
    pageOpen_ = false;
  }

  // The printable area of the next cell, on a new page when the page is full.
  Rect NextArea() {
    const Stock& s = options_.stock;
    // A full page ends only when another cell is asked for, so a job that exactly fills its sheet
    // gets no blank page after it.
    if (cell_ >= s.LabelsPerSheet()) {
      EndPage();
      cell_ = 0;
    }
    if (!pageOpen_) BeginPage();
    // Cell 7 on three columns is row 7 / 3 + 1 = 3, column 7 % 3 + 1 = 2.
    const int row = cell_ / s.columns + 1;
    const int column = cell_ % s.columns + 1;
    ++cell_;
    return s.PrintableArea(row, column);
  }

  void Draw(const PlacedBlock& block, bool top = false) {
    (void)top;
    for (const PlacedLine& line : block.lines) {
      glyphs_.clear();
      double x = line.x;
      for (const char c : line.text) {
        const auto ch = static_cast<std::uint8_t>(c);
        glyphs_.push_back(cairo_glyph_t{font_.Glyph(ch), x, line.baseline});
        // The same table PlaceBlock measured with, so the line ends where it was measured to end.
        x += font_.Advance(ch) * line.size;
      }
      if (line.cut) glyphs_.push_back(cairo_glyph_t{font_.ellipsisGlyph(), x, line.baseline});
      if (line.size != currentSize_) {
        cairo_set_font_size(cr_, line.size);
        currentSize_ = line.size;
      }
      cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
    }
    if (block.hasBarcode) DrawBars(block.barcode);
  }

  // y grows downward. Legacy bars share their bottom: of 9 points a half bar takes the lower 3.6,
  // starting 5.4 down. The 4-state tracker, 3.456 points, sits in the middle of 10.44, which makes
  // reach 3.492; 'A' starts at the top and 'D' ends at the bottom, both 6.948 high, and 'F' takes
  // the default, full height. The rectangles gather in one path, filled once after the loop.
  void DrawBars(const PlacedBarcode& code) {
    const double full = BarcodeHeight(code.legacy);
    for (std::size_t i = 0; i < code.bars.size(); ++i) {
      const double x = code.x + i * kBarPitch;
      double top = code.top;
      double height = full;
      if (code.legacy) {
        if (code.bars[i] == 'H') {
          top += full - kPostnetHalfHeight;
          height = kPostnetHalfHeight;
        }
      } else {
        const double reach = (full - kImbTrackerHeight) / 2;  // an ascender's part above
        switch (code.bars[i]) {
          case 'A':
            height = full - reach;
            break;
          case 'D':
            top += reach;
            height = full - reach;
            break;
          case 'T':
            top += reach;
            height = kImbTrackerHeight;
            break;
          default:
            break;
        }
      }
      cairo_rectangle(cr_, x, top, kBarWidth, height);
    }
    cairo_fill(cr_);
  }

  std::unique_ptr<ByteStream> stream_;
  JobOptions options_;
  const LabelFont& font_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  int cell_ = 0;  // the next cell of the page, from 0, row by row
  bool pageOpen_ = false;
  bool finished_ = false;
  // Set when a write or cairo fails or the sink is given up; WriteBytes refuses from then on.
  bool failed_ = false;
  std::exception_ptr error_;
  // The font size last set on cr_, or 0 when it has to be set again.
  double currentSize_ = 0;
  std::vector<cairo_glyph_t> glyphs_;
  JobSummary summary_;
};

}  // namespace

// An empty result means no problem was found. The sizes and the grid come first, as the later
// checks measure the first cell and name the rows and columns allowed.
std::string JobProblem(const JobOptions& options) {
  const Stock& s = options.stock;
  if (s.labelWidth <= 0 || s.labelHeight <= 0 || s.columns < 1 || s.rows < 1) {
    return "no stock chosen";
  }
  if (options.firstRow < 1 || options.firstRow > s.rows || options.firstColumn < 1 ||
      options.firstColumn > s.columns) {
    return "the first label's row is 1-" + std::to_string(s.rows) + " and its column 1-" +
           std::to_string(s.columns) + " on " + s.id;
  }
  if (options.copies < 1 || options.copies > 1000) return "copies are 1-1000";
  // Negated so that NaN, which fails both comparisons, is refused as well.
  if (!(options.fontSize >= kSmallestFontSize && options.fontSize <= 36)) {
    return "the font size is 8-36 points";
  }
  if (options.barcode == BarcodeKind::kIntelligentMail) {
    if (const std::string why = MailerIdentityProblem(options.mailer); !why.empty()) {
      return "barcode: " + why;
    }
    if (options.serials == nullptr) return "barcode: no serial numbers";
    const double perPoint = LabelFont::Get().LineHeight(1);
    const double needHeight =
        BarcodeHeight(false) + kBarcodeClearAbove + 3 * perPoint * kSmallestFontSize;
    const Rect area = s.PrintableArea(1, 1);
    // 65 bars take 210.9 points and two clear zones 18, together 228.9 or 3.18 in; the 0.01
    // absorbs rounding in a stock's width. The height is compared inside the padding, so the
    // message adds the padding back twice to give a label's height.
    if (s.labelWidth + 0.01 < ImbCellWidth() || area.height < needHeight) {
      char needed[96];
      std::snprintf(needed, sizeof needed, "%.2f x %.2f in", ImbCellWidth() / kPointsPerInch,
                    (needHeight + 2 * s.padding) / kPointsPerInch);
      char has[64];
      std::snprintf(has, sizeof has, "%.2f x %.2f in", s.labelWidth / kPointsPerInch,
                    s.labelHeight / kPointsPerInch);
      return "barcode: the Intelligent Mail barcode with its clear zones and three lines "
             "needs a label of at least " +
             std::string(needed) + "; " + s.id + " labels are " + has;
    }
  }
  // A ZIP+4 in the legacy code has 52 bars: nine digits and a check digit at five bars each, with
  // a frame bar at either end, about 168.3 points in all.
  if (options.barcode == BarcodeKind::kPostnetLegacy &&
      s.PrintableArea(1, 1).width < BarcodeWidth(52)) {
    return "barcode: the legacy barcode of a ZIP+4 does not fit on " + s.id + " labels";
  }
  return {};
}

std::unique_ptr<ByteStream> OpenFileStream(const std::string& path) {
  return std::make_unique<FileStream>(path);
}

std::unique_ptr<LabelSink> OpenCairoSink(std::unique_ptr<ByteStream> stream,
                                         const JobOptions& options) {
  return std::make_unique<CairoSink>(std::move(stream), options);
}

std::unique_ptr<LabelSink> OpenPdfOutput(const std::string& path, const JobOptions& options) {
  if (const std::string why = JobProblem(options); !why.empty()) throw LabelError(why);
  LabelFont::Get();  // a missing font is told before any file is made
  return OpenCairoSink(OpenFileStream(path), options);
}

std::unique_ptr<LabelSink> OpenPrinterOutput(const std::string& queue, const JobOptions& options) {
  if (const std::string why = JobProblem(options); !why.empty()) throw LabelError(why);
  // Loaded before the stream is opened, so that a missing font leaves no job on the queue.
  LabelFont::Get();
  return OpenCairoSink(OpenCupsStream(queue, options.title, "application/pdf",
                                      options.stock.pageWidth, options.stock.pageHeight),
                       options);
}

JobSummary WriteAlignmentSheet(LabelSink& sink) {
  sink.AddAlignmentSheet();
  return sink.Finish();
}

}  // namespace brightpost::labels
