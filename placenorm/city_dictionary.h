#pragma once
// The ZIP-to-city dictionary city.mai: 21-byte records of a 5-character ZIP code
// and a 16-character upper-case city name, in ascending byte order of the ZIP
// code. Loaded once; looked up by the binary search the file has always had.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/record_file.h"

namespace brightpost::placenorm {

inline constexpr std::size_t kCityEntrySize = 21;
inline constexpr std::size_t kZipCodeWidth = 5;
inline constexpr std::size_t kCityNameWidth = 16;

class CityDictionary {
 public:
  // The records of `bytes` (a partial tail is ignored, as in the file).
  explicit CityDictionary(std::vector<std::uint8_t> bytes);
  // Reads every record of an open city.mai. Throws FileError.
  static CityDictionary Load(const RecordFile& file);

  std::int64_t size() const { return count_; }

  // What the binary search over the records in file order finds for `key`: on an
  // unsorted file that is what that search gives, not necessarily where the key is. A
  // key of other than 5 characters is compared as 5 (cut, or padded with blanks).
  struct Match {
    std::int64_t entry = 0;  // the record found (1..size()), or 0 when none is
    std::string_view name;   // its 16-character name field, blank-padded; empty when none
  };
  Match Find(std::string_view key) const;
  // Find(key).entry, with the 5-digit keys of real lists answered inline.
  std::int64_t FindEntry(std::string_view key) const {
    if (key.size() == kZipCodeWidth) {
      int value = 0;
      bool digits = true;
      for (const char c : key) {
        digits = digits && c >= '0' && c <= '9';
        value = value * 10 + (c - '0');
      }
      if (digits) return digitEntries_[static_cast<std::size_t>(value)];
    }
    return Find(key).entry;
  }
  // The 16-character name field of record n (1..size()), blank-padded.
  std::string_view NameAt(std::int64_t n) const { return NameField(n); }
  // lookupCity: the city for a key, trailing blanks removed; empty when the search does
  // not find the key or the entry's name is blank.
  std::string LookupCity(std::string_view key) const;

 private:
  std::int64_t Search(std::uint64_t key) const;
  const char* RecordAt(std::int64_t n) const;  // record n, 1-based
  std::string_view NameField(std::int64_t n) const;
  std::vector<std::uint8_t> bytes_;
  std::int64_t count_ = 0;
  // Each record's ZIP code as a number whose order is the byte order of the code.
  std::vector<std::uint64_t> keys_;
  // The search's answer for every 5-digit key (the keys of real lists), found once.
  std::vector<std::int32_t> digitEntries_;
};

}  // namespace brightpost::placenorm
