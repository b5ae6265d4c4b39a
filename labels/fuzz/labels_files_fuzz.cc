// The labels program's two text files over arbitrary bytes: labels.cfg either is refused
// with a message or reads back as itself after it is written out again; every stock that
// labelstocks.txt yields has its labels on its page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "labels/label_job.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const brightpost::labels::LabelSettings settings =
        brightpost::labels::LabelSettings::Parse(text, "labels.cfg");
    Check(brightpost::labels::LabelSettings::Parse(settings.Format(), "labels.cfg") == settings);
  } catch (const brightpost::labels::LabelError&) {
    // refused with a message naming the line
  }
  const brightpost::labels::UserStocks stocks =
      brightpost::labels::ParseUserStocks(text, "labelstocks.txt");
  for (const brightpost::labels::Stock& s : stocks.stocks) {
    const brightpost::labels::Rect last = s.Cell(s.rows, s.columns);
    Check(s.labelWidth > 0 && s.labelHeight > 0);
    Check(last.Right() <= s.pageWidth + 1 && last.Bottom() <= s.pageHeight + 1);
    Check(s.PrintableArea(1, 1).width > 0 && s.PrintableArea(1, 1).height > 0);
  }
  return 0;
}
