/*
 * Cuts a field's bytes out of a raw user record by its layout offset, reads such bytes as a stored
 * single, and turns a single into a record number if it can be one.
 */
#include "formletter/user_fields.h"

#include <algorithm>
#include <cmath>

namespace brightpost::formletter {

namespace {

// Far beyond any file's record count, and well inside an int64.
constexpr double kLargestRecordNumber = 1e15;

}  // namespace

Bytes UserFieldBytes(Bytes userRecord, const std::array<UserFieldDef, 10>& fields,
                     const UserFieldLayout& layout, std::size_t index) {
  if (index >= fields.size() || !fields[index].IsDefined()) return {};
  const auto offset = static_cast<std::size_t>(layout.offsets[index]);
  // Past this point the offset lies inside the record, so the subtraction below cannot wrap.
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
  const double rounded = std::nearbyint(value.ToDouble());
  // Written as a negation so that NaN is refused too; the upper bound keeps the cast within int64.
  if (!(rounded >= 1.0 && rounded <= kLargestRecordNumber)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

}  // namespace brightpost::formletter
