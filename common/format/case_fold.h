#pragma once
// Case-blind comparison of CP437 text, as the sorted order, the records finder and the
// duplicate finder use it: a-z and the small accented letters whose capitals CP437 has
// (ü é ä å ç æ ö ñ) count as those capitals; every other byte stands for itself.

#include <array>
#include <cstdint>

namespace brightpost {

namespace detail {
constexpr std::array<std::uint8_t, 256> MakeCaseFold() {
  std::array<std::uint8_t, 256> fold{};
  for (int i = 0; i < 256; ++i) fold[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) fold[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  constexpr std::array<std::array<std::uint8_t, 2>, 8> kPairs = {{{0x81, 0x9A},
                                                                  {0x82, 0x90},
                                                                  {0x84, 0x8E},
                                                                  {0x86, 0x8F},
                                                                  {0x87, 0x80},
                                                                  {0x91, 0x92},
                                                                  {0x94, 0x99},
                                                                  {0xA4, 0xA5}}};
  for (const auto& pair : kPairs) fold[pair[0]] = pair[1];
  return fold;
}
}  // namespace detail

// The capital of each CP437 byte (itself when it has none in CP437).
inline constexpr std::array<std::uint8_t, 256> kCaseFold = detail::MakeCaseFold();

}  // namespace brightpost
