/*
 * Converts between the fixed 1080-byte record and a table of strings, with both directions
 * stepping through the same 30-byte entries. Decoding strips the blanks that encoding pads with,
 * so a table survives the round trip if its texts fit their widths and do not end in blanks.
 */
#include "common/format/select_codes.h"

#include <algorithm>

namespace brightpost {
namespace {

constexpr std::size_t kEntryBytes = kSelCodeWidth + kSelDescriptionWidth;

std::string Trimmed(const std::uint8_t* bytes, std::size_t width) {
  std::string text(reinterpret_cast<const char*>(bytes), width);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

SelectCodeTable DecodeSelectCodes(const std::array<std::uint8_t, kSelectCodeRecordSize>& record) {
  SelectCodeTable table;
  for (std::size_t i = 0; i < kSelectCodeEntries; ++i) {
    const std::uint8_t* entry = record.data() + kEntryBytes * i;
    table[i].selCode = Trimmed(entry, kSelCodeWidth);
    table[i].selDescription = Trimmed(entry + kSelCodeWidth, kSelDescriptionWidth);
  }
  return table;
}

std::array<std::uint8_t, kSelectCodeRecordSize> EncodeSelectCodes(const SelectCodeTable& table) {
  std::array<std::uint8_t, kSelectCodeRecordSize> record;
  // Blanks go in first, so the copies below need only write the text itself and short or empty
  // fields come out padded.
  record.fill(' ');
  for (std::size_t i = 0; i < kSelectCodeEntries; ++i) {
    std::uint8_t* entry = record.data() + kEntryBytes * i;
    const std::string& code = table[i].selCode;
    const std::string& description = table[i].selDescription;
    std::copy_n(code.begin(), std::min(code.size(), kSelCodeWidth), entry);
    std::copy_n(description.begin(), std::min(description.size(), kSelDescriptionWidth),
                entry + kSelCodeWidth);
  }
  return record;
}

}  // namespace brightpost
