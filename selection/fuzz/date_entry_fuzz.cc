// The date normalisation over arbitrary typed text: always MM/DD/YY, and an
// accepted date's number agrees with its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "selection/date_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  const auto date = brightpost::selection::NormaliseDateEntry(typed);
  const std::string_view t = date.dateText;
  // The size is tested first, so the indexing here and below stays inside the text.
  if (t.size() != 8 || t[2] != '/' || t[5] != '/') std::abort();
  for (std::size_t i : {0, 1, 3, 4, 6, 7}) {
    if (t[i] < '0' || t[i] > '9') std::abort();
  }
  // Both sides are two digits, so text order equals number order. Month 00 and day 00 pass, as an
  // empty entry needs.
  const bool valid = t.substr(0, 2) <= "12" && t.substr(3, 2) <= "31";
  if (date.accepted != valid) std::abort();
  const auto two = [&](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
  // For 12/25/87 this is (87 * 100 + 12) * 100 + 25 = 871225; a refused date must give 0.
  const std::int32_t number = date.accepted ? (two(6) * 100 + two(0)) * 100 + two(3) : 0;
  if (date.dateNumber != number) std::abort();
  return 0;
}
