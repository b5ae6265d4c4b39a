// NumberText over every 4-byte MbfSingle: a short text that reads back as the
// value to 7 significant digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/format/codec.h"
#include "selection/text_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != 4) return -1;  // not worth keeping in the corpus
  brightpost::MbfSingle single;
  for (std::size_t i = 0; i < 4; ++i) single.bytes[i] = data[i];
  const std::string text = brightpost::selection::NumberText(single);
  if (text.empty() || text.size() > 16) std::abort();
  const double value = single.ToDouble();
  const double back = std::strtod(text.c_str(), nullptr);
  if (std::fabs(back - value) > std::fabs(value) * 1e-6) std::abort();
  return 0;
}
