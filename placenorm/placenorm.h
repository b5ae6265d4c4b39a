#pragma once
// placenorm, the city-name fixer: walks the current mail file and replaces each
// active record's city by the dictionary's city for its ZIP code, in mixed case,
// unless the record already holds that city (letter case and trailing blanks
// aside). Esc stops the walk; the program hands over to "utility".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/format/codec.h"
#include "common/startup/session.h"
#include "placenorm/city_dictionary.h"

namespace brightpost::placenorm {

inline constexpr char kCityFile[] = "city.mai";
inline constexpr char kCityLabel[] = "CITY.MAI";
inline constexpr char kNotInstalledText[] = "<<< The CITY.MAI file is not installed. >>>";
inline constexpr char kEndTarget[] = "utility";

// Where the walk reads and writes a 240-byte mail record.
inline constexpr std::size_t kStatusOffset = 0;
inline constexpr std::size_t kCityOffset = 131;
inline constexpr std::size_t kZipOffset = 149;

// Decides the city of active mail records against a dictionary; keeps the mixed-case
// form of each dictionary name once it has been made.
class CityFixer {
 public:
  explicit CityFixer(const CityDictionary& dictionary);
  // The city field an active mail record (240 bytes) should hold, or nullopt when it
  // stays as it is: ZIP not found, a blank dictionary name, the same city already there
  // in any letter case, or a new field equal byte for byte to the old one.
  std::optional<TextField<16>> CorrectedCity(std::span<const std::uint8_t> record);
  // Starts loading the dictionary entries of a block of records (a whole number of
  // records), so that their lookups overlap instead of waiting one after the other.
  void Prefetch(std::span<const std::uint8_t> records) const;

 private:
  // A dictionary name beside its mixed-case form, so that a lookup reads one cache
  // line. `mixed` starts as NULs and is made the first time the entry is needed.
  struct alignas(32) Entry {
    std::array<char, 16> upper;
    std::array<char, 16> mixed;
  };
  void MakeMixed(std::size_t from, std::size_t to);  // entries [from, to)
  const CityDictionary& dictionary_;
  std::vector<Entry> entries_;  // by dictionary record number (0 unused)
};

// Records per block of the walk: read in one call, their changes written in one call.
inline constexpr std::int64_t kWalkBlockRecords = 1024;

// The whole program: start-up, the opens, the progress screen and the walk. Ends by
// handing over (never returns normally); a file failure is thrown to the runner.
void Run(Session& session);

}  // namespace brightpost::placenorm
