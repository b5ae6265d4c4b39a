#pragma once
// The ZIP code table shipped in data/zip-cities.csv (zip,city,state per line) and
// the city dictionary city.mai made from it.

#include <array>
#include <string>
#include <vector>

namespace brightpost::sample {

struct ZipCity {
  std::string zip;    // five digits
  std::string city;   // as in the table, mixed case, possibly longer than 16
  std::string state;  // two letters
};

// Reads the table (a first line "zip,city,state" is skipped; CR LF or LF line ends).
// Throws std::runtime_error naming the file and line for a missing file or a bad line.
std::vector<ZipCity> ReadZipTable(const std::string& path);

// One 21-byte city.mai record: the 5-digit ZIP code, then the city name upper-cased
// (a-z only) and cut or blank-padded to 16.
using CityRecord = std::array<char, 21>;

// The dictionary records in ascending byte order of the ZIP code; of several rows with
// the same ZIP code the first is kept.
std::vector<CityRecord> BuildCityDictionary(const std::vector<ZipCity>& table);

}  // namespace brightpost::sample
