// setup.mai over arbitrary bytes: record 1 decodes and encodes back to its bytes, and its
// colours, whatever numbers they hold, draw as start-up and the screens draw them (the
// console colours, the screen attribute of boxes and the border) with colour pairs the
// terminal has set up, in every colour mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/format/setup_record.h"
#include "common/screen/screen_buffer.h"
#include "common/terminal/terminal_mapping.h"

namespace {

using brightpost::SetupRecord;
using namespace brightpost::terminal;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckStyle(const CellStyle& style, ColourMode mode) {
  Check(style.pair >= 0 && style.pair < PairCount(mode));
  const PairColours colours = PairColoursOf(mode, style.pair);
  Check(colours.foreground >= 0 && colours.foreground < 16);
  Check(colours.background >= 0 && colours.background < 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < SetupRecord::kSize) return -1;  // a file without a whole record has no set-up
  const auto bytes = std::span<const std::uint8_t>(data, size).first<SetupRecord::kSize>();
  const SetupRecord record = SetupRecord::Decode(bytes);
  const auto encoded = record.Encode();
  Check(std::equal(encoded.begin(), encoded.end(), bytes.begin()));

  brightpost::ScreenBuffer screen;
  screen.SetColours(record.foreground, record.background, record.border);
  screen.ClearScreen();
  screen.PrintAt(25, 70, "colours of the set-up");
  // The screens' box attribute, as start-up computes it from the stored colours.
  const int screenAttribute = record.background * 16 + record.foreground;
  brightpost::DrawBox(screen, brightpost::BoxGeometry{3, 5, 13, 78}, screenAttribute);
  brightpost::ClearBoxInside(screen, brightpost::BoxGeometry{3, 5, 13, 78}, screenAttribute);
  for (const ColourMode mode :
       {ColourMode::kMonochrome, ColourMode::kEight, ColourMode::kSixteen}) {
    CheckStyle(StyleOf(screen.TextAttribute(), mode), mode);
    CheckStyle(StyleOf(screen.At(3, 5).attr, mode), mode);
    CheckStyle(BorderStyle(record.border, mode), mode);
  }
  return 0;
}
