#pragma once
// The 348-byte set-up record of setup.mai: printer codes, form-feed and bar-code
// codes, screen colours and the message time.

#include <array>
#include <cstdint>

#include "common/format/codec.h"

namespace brightpost {

enum class PrintMode { kEightLinesPerInch = 0, kSixLinesPerInch = 1, kCondensed = 2, kRegular = 3 };

struct SetupRecord {
  static constexpr std::size_t kSize = 348;
  static constexpr int kSlots = 10;

  // Four mode groups of ten codes each, group g at index 10 * g (PrintMode order).
  std::array<std::int16_t, 40> lpt1Codes{};
  std::int16_t foreground = 0;
  std::int16_t background = 0;
  std::int16_t border = 0;
  std::int16_t messageSeconds = 0;
  std::array<std::int16_t, 40> lpt2Codes{};
  std::array<std::int16_t, 10> formFeedCodes{};
  std::array<std::int16_t, 10> barcodeCodes{};
  std::array<std::uint8_t, 140> reserved{};

  std::int16_t& Code(std::array<std::int16_t, 40>& block, PrintMode mode, int slot) {
    return block[static_cast<int>(mode) * kSlots + slot];
  }
  static SetupRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> out) const;
  std::array<std::uint8_t, kSize> Encode() const;

  friend bool operator==(const SetupRecord&, const SetupRecord&) = default;
};

}  // namespace brightpost
