#pragma once
// Inside the labels engine: the font, the placing of an address block in a cell, and the
// geometry of the barcodes. No output here; the sinks draw what this places. Only the
// engine's own sources include it (cairo is a private dependency of the engine).

#include <cairo.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "labels/label_job.h"

namespace brightpost::labels {

// The font every label is printed in (DejaVu Sans, as Debian installs it), with the glyph
// and advance of each CP437 byte. Loaded once; only read afterwards.
class LabelFont {
 public:
  // Throws LabelError when the font file is missing.
  static const LabelFont& Get();
  std::uint32_t Glyph(std::uint8_t ch) const { return glyphs_[ch]; }
  // Advance at a size of 1 point.
  double Advance(std::uint8_t ch) const { return advances_[ch]; }
  double Width(std::string_view text, double size) const;
  double ascent() const { return ascent_; }    // at 1 point, above the baseline
  double descent() const { return descent_; }  // at 1 point, below the baseline
  double LineHeight(double size) const { return (ascent_ + descent_) * size; }
  double ellipsisAdvance() const { return ellipsisAdvance_; }
  std::uint32_t ellipsisGlyph() const { return ellipsisGlyph_; }
  cairo_font_face_t* face() const { return cairoFace_; }

 private:
  LabelFont();
  std::array<std::uint32_t, 256> glyphs_{};
  std::array<double, 256> advances_{};
  double ascent_ = 0.93;
  double descent_ = 0.24;
  std::uint32_t ellipsisGlyph_ = 0;
  double ellipsisAdvance_ = 0;
  // Over the font library's face, which, like it, lives as long as the process.
  cairo_font_face_t* cairoFace_ = nullptr;
};

// One line placed in a cell: its text at `size` from (x, baseline); `cut` ends it with an
// ellipsis (the text is what is left before it).
struct PlacedLine {
  std::string text;
  double x = 0;
  double baseline = 0;
  double size = 0;
  bool cut = false;
};

// The barcode's bars placed: each bar from `top` (its own offset per kind) at x.
struct PlacedBarcode {
  std::string bars;  // 'F', 'A', 'D', 'T' (Intelligent Mail) or 'F', 'H' (legacy)
  double x = 0;      // left edge of the first bar
  double top = 0;    // top of the full bars
  bool legacy = false;
};

struct PlacedBlock {
  std::vector<PlacedLine> lines;
  int linesCut = 0;
  int linesDropped = 0;
  bool hasBarcode = false;
  PlacedBarcode barcode;
};

// The barcodes' sizes, from the Post Office's specifications: 22 bars an inch (they allow
// 20-24), bars 0.02 in wide, the 4-state code 0.145 in high at its full bars.
inline constexpr double kBarPitch = kPointsPerInch / 22;
inline constexpr double kBarWidth = 0.02 * kPointsPerInch;
inline constexpr double kImbFullHeight = 0.145 * kPointsPerInch;
inline constexpr double kImbTrackerHeight = 0.048 * kPointsPerInch;
inline constexpr double kPostnetFullHeight = 0.125 * kPointsPerInch;
inline constexpr double kPostnetHalfHeight = 0.05 * kPointsPerInch;
inline constexpr double kBarcodeClearSide = 0.125 * kPointsPerInch;  // left and right
inline constexpr double kBarcodeClearAbove = 0.04 * kPointsPerInch;  // above and below
double BarcodeWidth(int bars);
double BarcodeHeight(bool legacy);

// Places the lines in `area` (top to bottom, centred in its height), the barcode's bars
// above them when given: the block at `size`, shrinking to fit the height down to the
// smallest size and then leaving out middle lines (never the first, nor the last two);
// each line too wide shrinks down to the smallest size and is then cut. The barcode starts
// `barcodeIndent` right of the area's left edge (its clear zone inside the label).
PlacedBlock PlaceBlock(const std::vector<std::string>& lines, const Rect& area, double size,
                       const std::string& bars, bool legacyBars, double barcodeIndent);

}  // namespace brightpost::labels
