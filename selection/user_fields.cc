#include "selection/user_fields.h"

#include <algorithm>
#include <cmath>

namespace brightpost::selection {

namespace {

// Far beyond any file's record count, and well inside an int64.
constexpr double kLargestRecordNumber = 1e15;

}  // namespace

Bytes UserFieldBytes(Bytes userRecord, const std::array<UserFieldDef, 10>& fields,
                     const UserFieldLayout& layout, std::size_t index) {
  if (index >= fields.size() || !fields[index].IsDefined()) return {};
  const auto offset = static_cast<std::size_t>(layout.offsets[index]);
  if (offset >= userRecord.size()) return {};
  const auto length =
      std::min(static_cast<std::size_t>(fields[index].fieldLength), userRecord.size() - offset);
  return userRecord.subspan(offset, length);
}

MbfSingle UserFieldNumber(Bytes fieldBytes) {
  MbfSingle value;
  std::copy_n(fieldBytes.begin(), std::min(fieldBytes.size(), value.bytes.size()),
              value.bytes.begin());
  return value;
}

std::optional<std::int64_t> StoredRecordNumber(const MbfSingle& value) {
  // Worked out on the stored bits: value = m * 2^(e - 152) with the 24-bit mantissa m
  // (hidden bit included) and the exponent byte e; rounded half to even, as nearbyint does.
  const int exponent = value.bytes[3];
  if (exponent == 0 || (value.bytes[2] & 0x80) != 0) return std::nullopt;  // 0 or negative
  const std::uint64_t mantissa = ((std::uint64_t{value.bytes[2]} | 0x80) << 16) |
                                 (std::uint64_t{value.bytes[1]} << 8) | value.bytes[0];
  const int shift = exponent - 152;
  std::uint64_t whole;
  if (shift >= 0) {
    if (shift > 26) return std::nullopt;  // 2^50 and more: far above kLargestRecordNumber
    whole = mantissa << shift;
  } else if (shift > -26) {
    const std::uint64_t half = std::uint64_t{1} << (-shift - 1);
    const std::uint64_t rest = mantissa & ((half << 1) - 1);
    whole = mantissa >> -shift;
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  } else {
    return std::nullopt;  // below 1/2: rounds to 0
  }
  if (whole < 1 || static_cast<double>(whole) > kLargestRecordNumber) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

}  // namespace brightpost::selection
