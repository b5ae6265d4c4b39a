#pragma once
// What the records editor finds: the records whose chosen field begins with a typed
// text, letter case ignored as the sorted order ignores it (a-z and the accented small
// letters that have capitals in CP437 count as those capitals).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brightpost::records {

enum class FindField { kLastName, kCompany, kZip, kCity, kPhone, kRecordNumber };

// The field's caption on the screens ("Last Name") and its width in the record (the
// record number: 8 digits).
std::string_view FindFieldName(FindField field);
int FindFieldWidth(FindField field);

// Tests records against one prefix. Built once per find; Matches allocates nothing.
class Matcher {
 public:
  // An empty prefix matches every record.
  Matcher(FindField field, std::string_view prefix);
  bool Matches(std::int64_t number, std::span<const std::uint8_t> record) const;

 private:
  FindField field_;
  int offset_ = 0;      // of the field in the record
  std::string folded_;  // the prefix, folded (digits as typed for the record number)
};

// The record numbers that match, in record order (every record read once, in order).
class MatchCollector {
 public:
  explicit MatchCollector(const Matcher& matcher) : matcher_(matcher) {}
  void Visit(std::int64_t number, std::span<const std::uint8_t> record) {
    if (matcher_.Matches(number, record)) matches_.push_back(static_cast<std::uint32_t>(number));
  }
  std::vector<std::uint32_t>& matches() { return matches_; }

 private:
  const Matcher& matcher_;
  std::vector<std::uint32_t> matches_;
};

// The matches (ascending record numbers) in the order of `sortedOrder` (a permutation
// of some of the list's record numbers).
std::vector<std::uint32_t> InSortedOrder(const std::vector<std::uint32_t>& matches,
                                         const std::vector<std::uint32_t>& sortedOrder);

}  // namespace brightpost::records
