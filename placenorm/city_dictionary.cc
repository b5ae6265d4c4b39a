/*
 * Holds the records in memory and answers lookups by binary search, with the answers for
 * five-digit keys worked out in advance. Load reads the file and hands its bytes to the
 * constructor, which builds keys_ and then digitEntries_; Find picks the table or Search. Entry
 * numbers start at 1, and 0 means not found. Names are views into bytes_, so they must not outlive
 * the dictionary.
 */
#include "placenorm/city_dictionary.h"

#include <algorithm>
#include <array>
#include <utility>

namespace brightpost::placenorm {
namespace {

constexpr std::size_t kDigitKeys = 100000;

// Five bytes, big-endian, so that comparing the numbers compares the bytes as unsigned.
std::uint64_t KeyNumber(const char* p) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kZipCodeWidth; ++i) {
    // The cast keeps 0xE9 at 233; sign extension would overwrite the bytes already shifted in.
    value = value << 8 | static_cast<std::uint8_t>(p[i]);
  }
  return value;
}

// The value of five ASCII digits, or -1.
int DigitValue(const char* p) {
  int value = 0;
  for (std::size_t i = 0; i < kZipCodeWidth; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    value = value * 10 + (p[i] - '0');
  }
  return value;
}

}  // namespace

CityDictionary::CityDictionary(std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes)), count_(static_cast<std::int64_t>(bytes_.size() / kCityEntrySize)) {
  // Search reads keys_ up to count_, so this list must be complete before the table is filled.
  keys_.reserve(static_cast<std::size_t>(count_));
  for (std::int64_t n = 1; n <= count_; ++n) {
    keys_.push_back(KeyNumber(RecordAt(n)));
  }
  // A key the file does not hold is never found, so the answers for the file's own
  // 5-digit keys are all the answers there are.
  digitEntries_.assign(kDigitKeys, 0);
  for (std::int64_t n = 1; n <= count_; ++n) {
    const int value = DigitValue(RecordAt(n));
    if (value < 0) continue;
    // Stores what Search finds, not n: with three records of 50000, each pass writes 2.
    digitEntries_[static_cast<std::size_t>(value)] =
        static_cast<std::int32_t>(Search(keys_[static_cast<std::size_t>(n - 1)]));
  }
}

CityDictionary CityDictionary::Load(const RecordFile& file) {
  const std::int64_t count = file.RecordCount();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kCityEntrySize);
  std::int64_t done = 0;
  while (done < count) {
    // A read may return fewer records than asked, so the next one starts at done + 1.
    const std::int64_t got =
        file.ReadBlock(done + 1, count - done,
                       std::span(bytes).subspan(static_cast<std::size_t>(done) * kCityEntrySize));
    if (got <= 0) break;  // the file was cut meanwhile: keep what was read
    done += got;
  }
  // Drops the unread zero bytes, which would otherwise count as records.
  bytes.resize(static_cast<std::size_t>(done) * kCityEntrySize);
  return CityDictionary(std::move(bytes));
}

std::int64_t CityDictionary::Search(std::uint64_t key) const {
  std::int64_t lo = 1;
  std::int64_t hi = count_;
  while (lo <= hi) {
    // The order of probes decides the answer for duplicate or unsorted keys, so another search
    // could change results.
    const std::int64_t mid = (lo + hi) / 2;
    const std::uint64_t here = keys_[static_cast<std::size_t>(mid - 1)];
    if (key == here) return mid;
    if (key < here) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return 0;
}

const char* CityDictionary::RecordAt(std::int64_t n) const {
  return reinterpret_cast<const char*>(bytes_.data()) + (n - 1) * kCityEntrySize;
}

std::string_view CityDictionary::NameField(std::int64_t n) const {
  return {RecordAt(n) + kZipCodeWidth, kCityNameWidth};
}

CityDictionary::Match CityDictionary::Find(std::string_view key) const {
  std::array<char, kZipCodeWidth> wanted;
  wanted.fill(' ');
  std::copy_n(key.begin(), std::min(key.size(), kZipCodeWidth), wanted.begin());
  // "6060" is padded to "6060 ", which is not all digits, and goes to Search.
  const int digits = DigitValue(wanted.data());
  const std::int64_t entry = digits >= 0 ? digitEntries_[static_cast<std::size_t>(digits)]
                                         : Search(KeyNumber(wanted.data()));
  if (entry == 0) return {};
  return {entry, NameField(entry)};
}

std::string CityDictionary::LookupCity(std::string_view key) const {
  std::string_view name = Find(key).name;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

}  // namespace brightpost::placenorm
