#pragma once
// The ZIP-to-city dictionary city.mai: 21-byte records of a 5-character ZIP code
// and a 16-character upper-case city name, in ascending byte order of the ZIP
// code. Loaded once; looked up by the binary search the file has always had.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_system.h"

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

  // lookupCity: the city for a 5-character key, trailing blanks removed; empty when the
  // key is not found (or the entry's name is blank). Answers exactly as a binary search
  // over the records in file order, so an unsorted dictionary gives the same answers
  // that search gives. A key of other than 5 characters is compared as 5 (cut or padded).
  std::string LookupCity(std::string_view key) const;

 private:
  std::string_view ZipAt(std::int64_t n) const;   // record n, 1-based
  std::string_view CityAt(std::int64_t n) const;  // record n, 1-based
  std::vector<std::uint8_t> bytes_;
  std::int64_t count_ = 0;
};

}  // namespace brightpost::placenorm
