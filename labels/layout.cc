/*
 * Measures text in one font and turns an address block into positions on the page, without
 * drawing. The font's metrics are read once into tables scaled to a size of 1 point, so a line's
 * width is a sum of table entries times the size. Placing takes the barcode's zone off the top of
 * the area, settles one size for the whole block by its height, and then fits the lines one by one
 * by their width. Distances are in points, y grows downward, and text is CP437, one byte to a
 * character.
 */
#include "labels/layout.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>

#include "common/screen/cp437.h"

namespace brightpost::labels {
namespace {

constexpr char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char32_t kEllipsis = 0x2026;
// A shrunk line stays this much inside its width: readers round the font's advances.
constexpr double kShrinkMargin = 0.995;

}  // namespace

LabelFont::LabelFont() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw LabelError("cannot start the font library");
  FT_Face ftFace = nullptr;
  if (FT_New_Face(library, kFontFile, 0, &ftFace) != 0) {
    FT_Done_FreeType(library);  // Get() tries again at the next job
    throw LabelError(std::string("the font ") + kFontFile +
                     " is missing (Debian package fonts-dejavu-core)");
  }
  const double em = ftFace->units_per_EM;
  ascent_ = ftFace->ascender / em;
  descent_ = -ftFace->descender / em;
  // Advances load unscaled, in font units, and are divided by the em to hold at 1 point. Glyph 0
  // is the font's missing glyph, so '?' stands in for it; a glyph that fails to load counts as 0
  // wide.
  const auto glyphOf = [&](char32_t cp, double& advance) -> std::uint32_t {
    std::uint32_t glyph = FT_Get_Char_Index(ftFace, cp);
    if (glyph == 0) glyph = FT_Get_Char_Index(ftFace, '?');
    advance = 0;
    if (FT_Load_Glyph(ftFace, glyph, FT_LOAD_NO_SCALE) == 0) {
      advance = ftFace->glyph->advance.x / em;
    }
    return glyph;
  };
  for (int b = 0; b < 256; ++b) {
    glyphs_[b] = glyphOf(Cp437ToUnicode(static_cast<std::uint8_t>(b)), advances_[b]);
  }
  ellipsisGlyph_ = glyphOf(kEllipsis, ellipsisAdvance_);
  cairoFace_ = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
  // The face and the library live as long as the process: every job uses them.
}

const LabelFont& LabelFont::Get() {
  static const LabelFont kFont;
  return kFont;
}

double LabelFont::Width(std::string_view text, double size) const {
  double w = 0;
  for (const char c : text) w += advances_[static_cast<std::uint8_t>(c)];
  return w * size;
}

double BarcodeWidth(int bars) { return (bars - 1) * kBarPitch + kBarWidth; }

double BarcodeHeight(bool legacy) { return legacy ? kPostnetFullHeight : kImbFullHeight; }

PlacedBlock PlaceBlock(const std::vector<std::string>& lines, const Rect& area, double size,
                       const std::string& bars, bool legacyBars, double barcodeIndent) {
  const LabelFont& font = LabelFont::Get();
  PlacedBlock block;
  Rect text = area;
  if (!bars.empty()) {
    block.hasBarcode = true;
    block.barcode.bars = bars;
    block.barcode.legacy = legacyBars;
    const double zone = BarcodeHeight(legacyBars) + kBarcodeClearAbove;
    text.y += zone;
    text.height -= zone;
  }
  std::vector<const std::string*> kept;
  kept.reserve(lines.size());
  for (const std::string& line : lines) kept.push_back(&line);

  const double perPoint = font.ascent() + font.descent();
  double blockSize = size;
  if (!kept.empty() && kept.size() * perPoint * blockSize > text.height) {
    // Height grows in proportion to size: if a line takes 1.2 times its size, four lines at 12
    // need 57.6 points, and in 48 points they get 48 / 4.8 = 10.
    blockSize = std::max(kSmallestFontSize, text.height / (kept.size() * perPoint));
  }
  // Lines that do not fit even at the smallest size: the middle ones go, so that the
  // addressee, the delivery line and the city line stay.
  const auto fits = [&] { return kept.size() * perPoint * blockSize <= text.height + 1e-9; };
  while (!kept.empty() && !fits()) {
    if (kept.size() > 3) {
      // Of five lines the second goes and then the third, which leaves the first, fourth and
      // fifth.
      kept.erase(kept.begin() + 1);
    } else {
      kept.erase(kept.begin());
    }
    ++block.linesDropped;
  }
  const double lineHeight = perPoint * blockSize;
  double top = text.y + (text.height - kept.size() * lineHeight) / 2;
  if (block.hasBarcode) {
    // The barcode sits right above the first line, at the text's left edge.
    block.barcode.x = text.x + barcodeIndent;
    block.barcode.top = top - BarcodeHeight(legacyBars) - kBarcodeClearAbove;
  }
  block.lines.reserve(kept.size());
  for (const std::string* line : kept) {
    PlacedLine placed;
    placed.x = text.x;
    // The baseline follows the block's size even when this line is shrunk below, so the spacing
    // stays even.
    placed.baseline = top + font.ascent() * blockSize;
    placed.size = blockSize;
    const double width = font.Width(*line, blockSize);
    if (width <= text.width) {
      placed.text = *line;
    } else if (blockSize * text.width / width * kShrinkMargin >= kSmallestFontSize) {
      placed.size = blockSize * text.width / width * kShrinkMargin;
      placed.text = *line;
    } else {
      placed.size = kSmallestFontSize;
      // The ellipsis gets its room first. One byte is one character, so the cut may fall after any
      // byte; when not even the first one fits, the ellipsis stands alone.
      const double room = text.width - font.ellipsisAdvance() * placed.size;
      double used = 0;
      std::size_t n = 0;
      while (n < line->size()) {
        const double a = font.Advance(static_cast<std::uint8_t>((*line)[n])) * placed.size;
        if (used + a > room) break;
        used += a;
        ++n;
      }
      while (n > 0 && (*line)[n - 1] == ' ') --n;  // the mark follows the last letter
      placed.text = line->substr(0, n);
      placed.cut = true;
      ++block.linesCut;
    }
    block.lines.push_back(std::move(placed));
    top += lineHeight;
  }
  return block;
}

}  // namespace brightpost::labels
