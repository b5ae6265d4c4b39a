#pragma once
// The select-code table of a list: record 1 of its .sel file, 36 entries of a code and
// what it stands for. Byte layout in docs/file_formats.md.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brightpost {

inline constexpr std::size_t kSelectCodeEntries = 36;
inline constexpr std::size_t kSelectCodeRecordSize = 1080;  // 36 entries of 30 bytes
inline constexpr std::size_t kSelCodeWidth = 10;
inline constexpr std::size_t kSelDescriptionWidth = 20;

// One code and what it means, trailing blanks removed (empty = no entry).
struct SelectCodeEntry {
  std::string selCode;
  std::string selDescription;
  friend bool operator==(const SelectCodeEntry&, const SelectCodeEntry&) = default;
};
using SelectCodeTable = std::array<SelectCodeEntry, kSelectCodeEntries>;

// Entry i at offset 30 * i, code (10 bytes) then description (20), blank-padded. Encoding
// cuts a longer text to its width.
SelectCodeTable DecodeSelectCodes(const std::array<std::uint8_t, kSelectCodeRecordSize>& record);
std::array<std::uint8_t, kSelectCodeRecordSize> EncodeSelectCodes(const SelectCodeTable& table);

}  // namespace brightpost
