#include "common/format/codec.h"

#include <cmath>

namespace brightpost {

namespace {

// The exponent bias: a stored exponent e means 2^(e - 129) times a mantissa in [1, 2).
constexpr int kExponentBias = 129;
constexpr std::uint32_t kHiddenBit = 1u << 23;

}  // namespace

double MbfSingle::ToDouble() const {
  const int exponent = bytes[3];
  if (exponent == 0) return 0.0;  // the other bytes do not matter then
  const std::uint32_t mantissa =
      (static_cast<std::uint32_t>(bytes[2] & 0x7F) << 16) | (bytes[1] << 8) | bytes[0];
  const double magnitude =
      std::ldexp(static_cast<double>(kHiddenBit | mantissa), exponent - kExponentBias - 23);
  return (bytes[2] & 0x80) != 0 ? -magnitude : magnitude;
}

std::optional<MbfSingle> MbfSingle::FromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  MbfSingle result;
  if (value == 0.0) return result;  // also -0: the format has a single zero
  const bool negative = value < 0;
  int binaryExponent = 0;
  // |value| = fraction * 2^binaryExponent with fraction in [0.5, 1).
  const double fraction = std::frexp(std::fabs(value), &binaryExponent);
  // 24 significant bits; the scaling is exact in a double.
  const double scaled = std::ldexp(fraction, 24);
  double whole = std::floor(scaled);
  const double rest = scaled - whole;
  // Round to nearest, ties to even, independent of the FPU's rounding mode.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  auto mantissa = static_cast<std::uint32_t>(whole);
  int exponent = binaryExponent + kExponentBias - 1;
  if (mantissa == 2 * kHiddenBit) {  // rounding carried into a new binary digit
    mantissa = kHiddenBit;
    ++exponent;
  }
  if (exponent > 255) return std::nullopt;
  if (exponent < 1) return result;  // below the smallest magnitude: 0
  mantissa &= kHiddenBit - 1;
  result.bytes[0] = static_cast<std::uint8_t>(mantissa & 0xFF);
  result.bytes[1] = static_cast<std::uint8_t>((mantissa >> 8) & 0xFF);
  result.bytes[2] = static_cast<std::uint8_t>(((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0));
  result.bytes[3] = static_cast<std::uint8_t>(exponent);
  return result;
}

MbfSingle MbfSingle::FromWhole(std::int32_t value) {
  // Every int32 lies well inside the format's range, so the conversion cannot fail.
  return *FromDouble(static_cast<double>(value));
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

}  // namespace brightpost
