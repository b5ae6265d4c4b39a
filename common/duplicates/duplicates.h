#pragma once
// The duplicate finder: groups of records of a list that are likely the same person (or,
// asked for, the same household) at the same address. Addresses are compared in their
// normalised form (normalise.h); names with the measures of similarity.h, which forgive
// typing slips, initials, short forms of given names and first and last names swapped.
// Records are compared only within their block (ZIP5 and house or box number), so the
// cost grows with the list, not with its square. Deleted records (status D) take no part.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/duplicates/normalise.h"

namespace brightpost {
class RecordFile;
}

namespace brightpost::duplicates {

// Why two records were taken for one person or household; a bit set of these.
enum Reason : std::uint32_t {
  kSameName = 1u << 0,           // the same name, letter case and punctuation aside
  kSameCompany = 1u << 1,        // no person's name; the same company
  kSameAddress = 1u << 2,        // the same address, letter case, punctuation and
                                 // abbreviations aside
  kCaseOrPunctuation = 1u << 3,  // the fields differ only in letter case or punctuation
  kLastNameSlip = 1u << 4,       // the last names differ by a typing slip
  kFirstNameSlip = 1u << 5,      // the first names differ by a typing slip
  kInitial = 1u << 6,            // an initial on one, the name it stands for on the other
  kNickname = 1u << 7,           // a short form of the given name (BOB, ROBERT)
  kNamesSwapped = 1u << 8,       // first and last name swapped
  kFirstNameOnOne = 1u << 9,     // a first name on one only
  kUnitOnOne = 1u << 10,         // an apartment or suite on one only
  kStreetSlip = 1u << 11,        // the street's name differs by a typing slip
  kSuffixOnOne = 1u << 12,       // the street's suffix (ST, AVE) on one only
  kDirectionOnOne = 1u << 13,    // a direction (N, SW) on one only
  kGenerationOnOne = 1u << 14,   // JR, SR or III on one only
  kHousehold = 1u << 15,         // the same last name at the same address
};

// The reasons of a bit set as words ("same address", "unit on one only"), in bit order.
std::vector<std::string_view> ReasonTexts(std::uint32_t reasons);

// How two records compare.
struct Comparison {
  bool samePerson = false;     // likely one addressee
  bool sameHousehold = false;  // the same last name at the same address (also when samePerson)
  int score = 0;               // 0-100: how sure; 100 for the same name at the same address
  std::uint32_t reasons = 0;
};
Comparison Compare(const Comparable& a, const Comparable& b);
// The same for two 240-byte mail records.
Comparison CompareRecords(const std::uint8_t* a, const std::uint8_t* b);

struct Options {
  bool households = false;  // groups of households instead of persons
  int minimumScore = 70;    // pairs scoring less are not joined
  // Called now and then with how far the job is (done of total steps).
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  // Memory for the records compared at once; a list that needs more is done in parts,
  // each one more pass over the file.
  std::size_t memoryBytes = std::size_t{24} << 20;
};

// One group: its records in ascending order (the first is the one to keep), the lowest
// score of the pairs that joined it and the reasons of those pairs.
struct Group {
  std::vector<std::uint32_t> records;
  int score = 100;
  std::uint32_t reasons = 0;
};

// The groups of `mail` (240-byte records), ordered by their first record. Reads the file
// a block at a time (twice, or once more for each part). Throws FileError.
std::vector<Group> FindDuplicates(const RecordFile& mail, const Options& options);

}  // namespace brightpost::duplicates
