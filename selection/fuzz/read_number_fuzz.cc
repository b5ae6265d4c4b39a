// ReadNumber over arbitrary text: never fails, always finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "selection/date_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = brightpost::selection::ReadNumber(text);
  // Rejects infinity as well as NaN, so a run of digits too long for a double must still come back
  // as a finite value.
  if (!std::isfinite(value)) std::abort();
  return 0;
}
