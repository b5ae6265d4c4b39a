#pragma once
// Byte-level building blocks of the suite's record layouts: fixed-width text
// fields, 2-byte little-endian integers and the 4-byte MBF single.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brightpost {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

// A fixed-width text field: left-aligned, blank-padded, no terminator, one
// CP437 byte per character. Storing a longer value cuts it; a shorter one pads.
template <std::size_t N>
struct TextField {
  std::array<char, N> bytes;

  TextField() { bytes.fill(' '); }
  TextField(std::string_view value) { Set(value); }  // NOLINT: fields are built from text
  // The same for literals and strings, so that `field = "TEXT"` and `{'C', "Name", 6}` work.
  TextField(const char* value) { Set(value); }         // NOLINT
  TextField(const std::string& value) { Set(value); }  // NOLINT

  static constexpr std::size_t kWidth = N;
  // The full width, trailing blanks kept.
  std::string_view View() const { return {bytes.data(), N}; }
  // The value without trailing blanks (what readers that need the value use).
  std::string Trimmed() const {
    std::size_t n = N;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    return std::string(bytes.data(), n);
  }
  bool IsBlank() const {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; });
  }
  void Set(std::string_view value) {
    bytes.fill(' ');
    std::copy_n(value.begin(), std::min(value.size(), N), bytes.begin());
  }
  friend bool operator==(const TextField&, const TextField&) = default;
};

inline std::int16_t ReadInt16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
inline void WriteInt16(std::uint8_t* p, std::int16_t value) {
  const auto u = static_cast<std::uint16_t>(value);
  p[0] = static_cast<std::uint8_t>(u & 0xFF);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

// The 4-byte Microsoft Binary Format single. The bytes are kept as stored, so a
// record read and written again keeps them even where they decode to the same
// value (an exponent byte of 0 reads as 0 whatever the other bytes hold).
struct MbfSingle {
  std::array<std::uint8_t, 4> bytes{};  // b0 b1 b2 b3 in file order; b3 is the exponent

  // The exact value (every MBF single is exactly a double); never NaN or infinite.
  double ToDouble() const;
  // The nearest MBF single (round to nearest, ties to even). nullopt for NaN,
  // infinities and magnitudes beyond the format's largest value; magnitudes
  // below its smallest become 0.
  static std::optional<MbfSingle> FromDouble(double value);
  // Whole numbers of magnitude up to 16,777,216 are exact (record numbers, YYMMDD dates).
  static MbfSingle FromWhole(std::int32_t value);
  bool IsZero() const { return bytes[3] == 0; }

  friend bool operator==(const MbfSingle&, const MbfSingle&) = default;
};

// Upper-cases a-z only, as every comparison of the suite does.
char UpperAscii(char c);
std::string UpperAscii(std::string_view text);

}  // namespace brightpost
