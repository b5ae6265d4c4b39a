#pragma once
// Reading the user-defined fields out of a record of a list's .um file.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/format/codec.h"
#include "common/format/mail_record.h"

namespace brightpost::selection {

// The bytes of user field `index` (0-9) in a .um record: its fieldLength bytes at
// its layout offset, cut to what the record holds; empty for an undefined slot.
Bytes UserFieldBytes(Bytes userRecord, const std::array<UserFieldDef, 10>& fields,
                     const UserFieldLayout& layout, std::size_t index);

// The MbfSingle of a "D" or "N" field: its first 4 bytes. A field narrower than
// 4 bytes is read with zeros in place of the bytes it lacks (an exponent byte
// that is missing makes it 0), so a neighbouring field is never read.
MbfSingle UserFieldNumber(Bytes fieldBytes);

// The text of a "C" field: its bytes as stored, trailing blanks included.
inline std::string_view UserFieldText(Bytes fieldBytes) {
  return {reinterpret_cast<const char*>(fieldBytes.data()), fieldBytes.size()};
}

// The record number a stored MbfSingle names (userFieldsRecNo, a .srt entry):
// its value rounded to the nearest whole number, or nullopt when that is below 1
// or too large to be a record number of any file.
std::optional<std::int64_t> StoredRecordNumber(const MbfSingle& value);

}  // namespace brightpost::selection
