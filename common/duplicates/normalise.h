#pragma once
// The comparable form of a mail record for the duplicate finder: names and address
// reduced to capitals without accents or punctuation, the address split into house
// number, street, suffix, directions and unit, with the Post Office's standard
// abbreviations for street suffixes, directions and unit words (STREET and STR are ST,
// APARTMENT is APT, NORTH is N), so that "12 Main Street, Apt. 4" and "12 MAIN ST #4"
// compare equal.

#include <array>
#include <cstdint>
#include <string_view>

namespace brightpost::duplicates {

// A short text kept inline (no allocation per record); longer values are cut.
template <std::size_t N>
struct ShortText {
  std::array<char, N> bytes{};
  std::uint8_t size = 0;

  std::string_view View() const { return {bytes.data(), size}; }
  bool Empty() const { return size == 0; }
  void Append(std::string_view text);  // cut at N
  void Clear() { size = 0; }
};

// Capital ASCII letter or digit for a CP437 byte (accented letters lose their accent,
// ß is S), 0 for every other byte (punctuation, blanks, graphics).
char PlainLetter(std::uint8_t byte);

// A record's address, normalised.
struct Address {
  ShortText<10> house;      // the house number ("12", "12A"); empty for a post-office box
  ShortText<10> box;        // the post-office box number, when the address is one
  ShortText<40> street;     // the street's name words, joined by blanks, without the suffix
  ShortText<4> suffix;      // ST, AVE, ...
  ShortText<4> directions;  // pre- and post-directions run together: N, NE, NW ...
  ShortText<10> unit;       // the unit's number or letter, without its word (APT 4B: 4B)
  ShortText<5> zip5;
  ShortText<16> city;  // for lists without ZIP codes
  ShortText<2> state;
};

// A record's names, normalised.
struct Names {
  ShortText<20> first;       // the given name without a title
  char middle = 0;           // the middle initial, 0 when none
  ShortText<24> last;        // the surname's words run together, without JR, SR, III...
  ShortText<24> firstWhole;  // the first-name field's words run together, without a title
                             // (what a surname typed into that field compares with)
  ShortText<4> generation;   // JR, SR, II, III, IV
  ShortText<40> company;     // the company without INC, LLC, CORP, THE ...
};

// One record in comparable form.
struct Comparable {
  std::uint32_t record = 0;
  Names names;
  Address address;
  std::uint64_t rawHash = 0;  // of the raw name and address bytes: tells a case-only change
};

// Normalises the fields of a 240-byte mail record.
Comparable Normalise(std::uint32_t record, const std::uint8_t* bytes);

// The blocking key of a record: ZIP5 (or city and state when it has no ZIP) with the
// house or box number; 0 when the record has no address to compare. Records that may be
// duplicates share their key. Cheap: no normalisation beyond what the key needs.
std::uint64_t BlockKey(const std::uint8_t* bytes);

}  // namespace brightpost::duplicates
