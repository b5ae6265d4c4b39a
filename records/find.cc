/*
 * Tests records against a typed prefix and puts the matches into sorted order. One table of places
 * gives the captions, the widths and the bytes to compare. Matcher folds the prefix once, when it
 * is built, and folds the record's bytes as it compares them.
 */
#include "records/find.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/format/case_fold.h"

namespace brightpost::records {
namespace {

struct FieldPlace {
  FindField field;
  std::string_view name;
  int offset;  // in the 240-byte record
  int width;
};

// The record number is not stored in the record, so its offset is unused and its width only limits
// the typed digits.
constexpr std::array<FieldPlace, 6> kPlaces = {{
    {FindField::kLastName, "Last Name", 51, 20},
    {FindField::kCompany, "Company", 1, 30},
    {FindField::kZip, "ZIP Code", 149, 9},
    {FindField::kCity, "City", 131, 16},
    {FindField::kPhone, "Phone", 168, 17},
    {FindField::kRecordNumber, "Record Number", 0, 8},
}};

// The result is used unchecked, so every FindField value needs a row in kPlaces.
const FieldPlace& PlaceOf(FindField field) {
  return *std::find_if(kPlaces.begin(), kPlaces.end(),
                       [field](const FieldPlace& p) { return p.field == field; });
}

}  // namespace

std::string_view FindFieldName(FindField field) { return PlaceOf(field).name; }
int FindFieldWidth(FindField field) { return PlaceOf(field).width; }

Matcher::Matcher(FindField field, std::string_view prefix)
    : field_(field), offset_(PlaceOf(field).offset) {
  const auto width = static_cast<std::size_t>(PlaceOf(field).width);
  // Cutting the prefix to the field's width keeps Matches from reading into the next field.
  for (const char c : prefix.substr(0, width)) {
    folded_ += field == FindField::kRecordNumber
                   ? c
                   : static_cast<char>(kCaseFold[static_cast<std::uint8_t>(c)]);
  }
}

bool Matcher::Matches(std::int64_t number, std::span<const std::uint8_t> record) const {
  if (folded_.empty()) return true;
  if (field_ == FindField::kRecordNumber) {
    // Numbers are compared as text: 12 finds 12, 120 and 1234.
    std::array<char, 20> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()))
        .starts_with(folded_);
  }
  const std::uint8_t* field = record.data() + offset_;
  for (std::size_t i = 0; i < folded_.size(); ++i) {
    if (kCaseFold[field[i]] != static_cast<std::uint8_t>(folded_[i])) return false;
  }
  return true;
}

std::vector<std::uint32_t> InSortedOrder(const std::vector<std::uint32_t>& matches,
                                         const std::vector<std::uint32_t>& sortedOrder) {
  std::vector<std::uint32_t> ordered;
  ordered.reserve(matches.size());
  for (const std::uint32_t n : sortedOrder) {
    // The search needs `matches` in ascending order; a match absent from `sortedOrder` is dropped.
    if (std::binary_search(matches.begin(), matches.end(), n)) ordered.push_back(n);
  }
  return ordered;
}

}  // namespace brightpost::records
