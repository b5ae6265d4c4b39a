/*
 * Stores one fixed-size entry per list, the normalised name followed by the sort keys as
 * blank-padded text. RememberSortKeys formats the keys and LastSortKeys parses them back. Both
 * scan from the start and stop at the first entry with the name, so they agree on which one
 * counts.
 */
#include "common/lists/sort_keys_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace brightpost::lists {
namespace {

constexpr char kLabel[] = "SORTKEYS";
constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kKeysWidth = kSortKeysRecordSize - kNameWidth;

bool NameIs(const std::uint8_t* record, const TextField<8>& name) {
  return std::equal(name.bytes.begin(), name.bytes.end(), reinterpret_cast<const char*>(record));
}

}  // namespace

void RememberSortKeys(const Opener& open, std::string_view name, const std::vector<SortKey>& keys) {
  const std::string text = FormatSortKeys(keys);
  RecordFile file = open(kSortKeysFile, kSortKeysRecordSize, OpenMode::kLocked, kLabel);
  // A longer text would run past the record in the copy below. All eight fields descending take 54
  // of the 72 characters.
  if (text.size() > kKeysWidth) throw FileError(file.path(), EINVAL, "too many sort keys for");
  const TextField<8> normalised = NormaliseListName(name);
  std::array<std::uint8_t, kSortKeysRecordSize> record{};
  // One past the last record, so a name the scan does not find is appended.
  std::int64_t at = file.RecordCount() + 1;
  {
    RecordScanner scanner(file);
    for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
      if (NameIs(bytes.data(), normalised)) {
        at = scanner.recordNumber();
        break;
      }
    }
  }
  // Blanks, not the initial zeros, must follow the text: LastSortKeys strips only blanks before
  // parsing.
  record.fill(' ');
  std::copy(normalised.bytes.begin(), normalised.bytes.end(), record.begin());
  std::copy(text.begin(), text.end(), record.begin() + kNameWidth);
  file.Write(at, record);
}

std::optional<std::vector<SortKey>> LastSortKeys(const Opener& open, std::string_view name) {
  RecordFile file = open(kSortKeysFile, kSortKeysRecordSize, OpenMode::kShared, kLabel);
  const TextField<8> normalised = NormaliseListName(name);
  RecordScanner scanner(file);
  for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
    if (!NameIs(bytes.data(), normalised)) continue;
    std::string text(reinterpret_cast<const char*>(bytes.data()) + kNameWidth, kKeysWidth);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    try {
      return ParseSortKeys(text);
    } catch (const std::invalid_argument&) {
      // The first match decides, even when its text is blank or unknown; later entries are not
      // tried.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace brightpost::lists
