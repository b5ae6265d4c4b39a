// FormatDate over every stored value and format: a text of bounded length, and
// format 1 is always MM/DD/YY.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/format/codec.h"
#include "formletter/date_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != 5) return -1;  // four bytes of the stored single, then the format character
  brightpost::MbfSingle single;
  for (std::size_t i = 0; i < 4; ++i) single.bytes[i] = data[i];
  const double value = single.ToDouble();
  const std::string text = brightpost::formletter::FormatDate(value, static_cast<char>(data[4]));
  if (text.size() > 24) std::abort();  // "Wednesday Sep 30, 1987" is among the longest
  const std::string dateText = brightpost::formletter::FormatDate(value, '1');
  if (dateText.size() != 8 || dateText[2] != '/' || dateText[5] != '/') std::abort();
  return 0;
}
