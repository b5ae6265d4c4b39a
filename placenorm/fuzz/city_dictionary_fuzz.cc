// city.mai over arbitrary bytes: for every key looked up (each entry's own ZIP code, the
// same with its last character changed, and keys of other lengths), the dictionary
// answers what the plain binary search over the records in file order answers, and a
// name it gives is the 16-byte name field of that record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "placenorm/city_dictionary.h"

namespace {

using namespace brightpost::placenorm;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The search as the file has always been read: bytes compared unsigned, key cut or
// padded with blanks to five characters.
std::int64_t ReferenceSearch(const std::vector<std::uint8_t>& bytes, std::string_view key) {
  std::string wanted(key.substr(0, kZipCodeWidth));
  wanted.resize(kZipCodeWidth, ' ');
  std::int64_t lo = 1;
  std::int64_t hi = static_cast<std::int64_t>(bytes.size() / kCityEntrySize);
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    const int c = std::memcmp(wanted.data(),
                              bytes.data() + static_cast<std::size_t>(mid - 1) * kCityEntrySize,
                              kZipCodeWidth);
    if (c == 0) return mid;
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return 0;
}

void CheckKey(const CityDictionary& dictionary, const std::vector<std::uint8_t>& bytes,
              std::string_view key) {
  const CityDictionary::Match match = dictionary.Find(key);
  Check(match.entry == ReferenceSearch(bytes, key));
  const std::string city = dictionary.LookupCity(key);
  if (match.entry == 0) {
    Check(match.name.empty() && city.empty());
    return;
  }
  const char* record = reinterpret_cast<const char*>(bytes.data()) +
                       static_cast<std::size_t>(match.entry - 1) * kCityEntrySize;
  Check(match.name == std::string_view(record + kZipCodeWidth, kCityNameWidth));
  Check(city.size() <= kCityNameWidth && (city.empty() || city.back() != ' '));
  Check(std::string_view(match.name).substr(0, city.size()) == city);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const CityDictionary dictionary{std::vector<std::uint8_t>(bytes)};
  Check(dictionary.size() == static_cast<std::int64_t>(size / kCityEntrySize));
  for (std::int64_t n = 0; n < dictionary.size(); ++n) {
    std::string zip(reinterpret_cast<const char*>(data) + n * kCityEntrySize, kZipCodeWidth);
    CheckKey(dictionary, bytes, zip);
    CheckKey(dictionary, bytes, zip.substr(0, 3));
    zip.back() = static_cast<char>(zip.back() ^ 1);
    CheckKey(dictionary, bytes, zip);
    CheckKey(dictionary, bytes, zip + "-1234");
  }
  CheckKey(dictionary, bytes, std::string_view(reinterpret_cast<const char*>(data), size));
  CheckKey(dictionary, bytes, "");
  return 0;
}
