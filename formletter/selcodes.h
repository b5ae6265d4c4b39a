#pragma once
// The select-code table of a list (its .sel file) and its full-screen editor
// (SELCODES), reached with Alt-S from the criteria screen.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/format/codec.h"
#include "common/screen/screen_buffer.h"
#include "common/startup/session.h"

namespace brightpost::formletter {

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

// Record 1 of a .sel file: entry i at offset 30 * i, code (10) then description (20).
SelectCodeTable DecodeSelectCodes(const std::array<std::uint8_t, kSelectCodeRecordSize>& record);
std::array<std::uint8_t, kSelectCodeRecordSize> EncodeSelectCodes(const SelectCodeTable& table);

enum class SelectCodeSortKey { kCode, kDescription };
// The editor's shell sort by code or description, each code moving with its
// description; empty keys (or a single blank) sort after every other key.
void SortSelectCodes(SelectCodeTable& table, SelectCodeSortKey key);

// EditSelectCodes: opens the current list's .sel file (the file-in-use dialogue on a
// refusal), lets the user edit the table and saves it with F10; Esc leaves without
// saving. The caller's screen and cursor are as they were when it returns; `buffer`
// holds the caller's screen meanwhile.
void EditSelectCodes(Session& session, ScreenSaveBuffer& buffer);

}  // namespace brightpost::formletter
