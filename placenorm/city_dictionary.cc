#include "placenorm/city_dictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace brightpost::placenorm {

CityDictionary::CityDictionary(std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes)), count_(static_cast<std::int64_t>(bytes_.size() / kCityEntrySize)) {}

CityDictionary CityDictionary::Load(const RecordFile& file) {
  const std::int64_t count = file.RecordCount();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kCityEntrySize);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t got =
        file.ReadBlock(done + 1, count - done,
                       std::span(bytes).subspan(static_cast<std::size_t>(done) * kCityEntrySize));
    if (got <= 0) break;  // the file was cut meanwhile: keep what was read
    done += got;
  }
  bytes.resize(static_cast<std::size_t>(done) * kCityEntrySize);
  return CityDictionary(std::move(bytes));
}

std::string_view CityDictionary::ZipAt(std::int64_t n) const {
  return {reinterpret_cast<const char*>(bytes_.data()) + (n - 1) * kCityEntrySize, kZipCodeWidth};
}

std::string_view CityDictionary::CityAt(std::int64_t n) const {
  return {reinterpret_cast<const char*>(bytes_.data()) + (n - 1) * kCityEntrySize + kZipCodeWidth,
          kCityNameWidth};
}

std::string CityDictionary::LookupCity(std::string_view key) const {
  std::array<char, kZipCodeWidth> wanted;
  wanted.fill(' ');
  std::copy_n(key.begin(), std::min(key.size(), kZipCodeWidth), wanted.begin());
  std::int64_t lo = 1;
  std::int64_t hi = count_;
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    // Byte order: memcmp compares as unsigned bytes.
    const int order = std::memcmp(wanted.data(), ZipAt(mid).data(), kZipCodeWidth);
    if (order == 0) {
      std::string_view city = CityAt(mid);
      while (!city.empty() && city.back() == ' ') city.remove_suffix(1);
      return std::string(city);
    }
    if (order < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return {};
}

}  // namespace brightpost::placenorm
