/*
 * Turns the fixed-width fields of a mail record into short, comparable texts and computes the key
 * that brings possible duplicates together. Each field is first cut into plain capital words by
 * Words; the parsers then sort these words by looking them up in the tables and by their position.
 * Normalise runs the name, address and place parsers, while BlockKey runs only the last two and
 * hashes their result. Both use the same address parser, so a record's key agrees with its
 * normalised address. The tables must stay sorted, because every lookup is a binary search.
 */
#include "common/duplicates/normalise.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace brightpost::duplicates {

template <std::size_t N>
void ShortText<N>::Append(std::string_view text) {
  // size never exceeds N, so the subtraction cannot wrap. With N = 4 and 3 bytes held, appending
  // NW copies only the N.
  const std::size_t n = std::min(text.size(), N - size);
  std::memcpy(bytes.data() + size, text.data(), n);
  size = static_cast<std::uint8_t>(size + n);
}

namespace {

// Record offsets (the 240-byte layout in docs/file_formats.md).
constexpr std::size_t kCompany = 1, kCompanyWidth = 30;
constexpr std::size_t kFirst = 31, kFirstWidth = 20;
constexpr std::size_t kLast = 51, kLastWidth = 20;
constexpr std::size_t kAddress1 = 71, kAddress2 = 101, kAddressWidth = 30;
constexpr std::size_t kCity = 131, kCityWidth = 16;
constexpr std::size_t kState = 147;
constexpr std::size_t kZip = 149;

// Entries not set here stay 0, which Words::Add takes to mean that the byte is neither a letter
// nor a digit.
constexpr std::array<char, 256> MakePlain() {
  std::array<char, 256> plain{};
  for (int c = '0'; c <= '9'; ++c) plain[c] = static_cast<char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) plain[c] = static_cast<char>(c);
  for (int c = 'a'; c <= 'z'; ++c) plain[c] = static_cast<char>(c - 'a' + 'A');
  // CP437's accented letters 0x80-0xA5 and its sharp s (0xE1).
  constexpr char kAccented[] = "CUEAAAACEEEIIIAAEAAOOOUUYOU";  // 0x80-0x9A
  // The string runs in code order: 0x81 is index 1, a U, and 0x9A is index 26, also a U, so both
  // the small and the capital u-umlaut become U.
  for (int i = 0; i < 27; ++i) plain[0x80 + i] = kAccented[i];
  constexpr char kAccented2[] = "AIOUNN";  // 0xA0-0xA5
  for (int i = 0; i < 6; ++i) plain[0xA0 + i] = kAccented2[i];
  plain[0xE1] = 'S';
  return plain;
}
constexpr std::array<char, 256> kPlain = MakePlain();

using Pair = std::pair<std::string_view, std::string_view>;

// The standard abbreviations of street suffixes, with the common spellings of each (the
// Post Office's list of suffixes, the most used part of it). Sorted by the first column.
constexpr Pair kSuffixes[] = {
    {"ALLEE", "ALY"},       {"ALLEY", "ALY"},      {"ALLY", "ALY"},     {"ALY", "ALY"},
    {"AV", "AVE"},          {"AVE", "AVE"},        {"AVEN", "AVE"},     {"AVENU", "AVE"},
    {"AVENUE", "AVE"},      {"AVN", "AVE"},        {"AVNUE", "AVE"},    {"BEND", "BND"},
    {"BLUF", "BLF"},        {"BLUFF", "BLF"},      {"BLVD", "BLVD"},    {"BND", "BND"},
    {"BOUL", "BLVD"},       {"BOULEVARD", "BLVD"}, {"BOULV", "BLVD"},   {"BR", "BR"},
    {"BRANCH", "BR"},       {"BRDGE", "BRG"},      {"BRG", "BRG"},      {"BRIDGE", "BRG"},
    {"BRK", "BRK"},         {"BROOK", "BRK"},      {"BYP", "BYP"},      {"BYPASS", "BYP"},
    {"CENTER", "CTR"},      {"CENTRE", "CTR"},     {"CIR", "CIR"},      {"CIRC", "CIR"},
    {"CIRCL", "CIR"},       {"CIRCLE", "CIR"},     {"CLF", "CLF"},      {"CLIFF", "CLF"},
    {"CLUB", "CLB"},        {"CMN", "CMN"},        {"COMMON", "CMN"},   {"COR", "COR"},
    {"CORNER", "COR"},      {"COURSE", "CRSE"},    {"COURT", "CT"},     {"COURTS", "CTS"},
    {"COVE", "CV"},         {"CRCL", "CIR"},       {"CRCLE", "CIR"},    {"CREEK", "CRK"},
    {"CRES", "CRES"},       {"CRESCENT", "CRES"},  {"CRK", "CRK"},      {"CROSSING", "XING"},
    {"CRSE", "CRSE"},       {"CRSNT", "CRES"},     {"CRT", "CT"},       {"CT", "CT"},
    {"CTR", "CTR"},         {"CTS", "CTS"},        {"CV", "CV"},        {"DALE", "DL"},
    {"DL", "DL"},           {"DR", "DR"},          {"DRIV", "DR"},      {"DRIVE", "DR"},
    {"DRV", "DR"},          {"EST", "EST"},        {"ESTATE", "EST"},   {"ESTATES", "ESTS"},
    {"ESTS", "ESTS"},       {"EXP", "EXPY"},       {"EXPR", "EXPY"},    {"EXPRESS", "EXPY"},
    {"EXPRESSWAY", "EXPY"}, {"EXPW", "EXPY"},      {"EXPY", "EXPY"},    {"EXT", "EXT"},
    {"EXTENSION", "EXT"},   {"FALLS", "FLS"},      {"FIELD", "FLD"},    {"FLD", "FLD"},
    {"FLS", "FLS"},         {"FOREST", "FRST"},    {"FREEWAY", "FWY"},  {"FRST", "FRST"},
    {"FRWAY", "FWY"},       {"FRWY", "FWY"},       {"FWY", "FWY"},      {"GARDEN", "GDN"},
    {"GARDENS", "GDNS"},    {"GDN", "GDN"},        {"GDNS", "GDNS"},    {"GLEN", "GLN"},
    {"GLN", "GLN"},         {"GREEN", "GRN"},      {"GRN", "GRN"},      {"GROVE", "GRV"},
    {"GRV", "GRV"},         {"HARBOR", "HBR"},     {"HBR", "HBR"},      {"HEIGHTS", "HTS"},
    {"HGTS", "HTS"},        {"HIGHWAY", "HWY"},    {"HILL", "HL"},      {"HILLS", "HLS"},
    {"HIWAY", "HWY"},       {"HIWY", "HWY"},       {"HL", "HL"},        {"HLS", "HLS"},
    {"HOLLOW", "HOLW"},     {"HOLW", "HOLW"},      {"HT", "HTS"},       {"HTS", "HTS"},
    {"HWAY", "HWY"},        {"HWY", "HWY"},        {"IS", "IS"},        {"ISLAND", "IS"},
    {"JCT", "JCT"},         {"JUNCTION", "JCT"},   {"KNL", "KNL"},      {"KNOLL", "KNL"},
    {"LAKE", "LK"},         {"LAKES", "LKS"},      {"LANDING", "LNDG"}, {"LANE", "LN"},
    {"LK", "LK"},           {"LKS", "LKS"},        {"LN", "LN"},        {"LNDG", "LNDG"},
    {"LOOP", "LOOP"},       {"MALL", "MALL"},      {"MANOR", "MNR"},    {"MDWS", "MDWS"},
    {"MEADOWS", "MDWS"},    {"MILL", "ML"},        {"ML", "ML"},        {"MNR", "MNR"},
    {"MOUNT", "MT"},        {"MOUNTAIN", "MTN"},   {"MT", "MT"},        {"MTN", "MTN"},
    {"ORCH", "ORCH"},       {"ORCHARD", "ORCH"},   {"OVAL", "OVAL"},    {"PARK", "PARK"},
    {"PARKWAY", "PKWY"},    {"PARKWY", "PKWY"},    {"PASS", "PASS"},    {"PATH", "PATH"},
    {"PIKE", "PIKE"},       {"PKWAY", "PKWY"},     {"PKWY", "PKWY"},    {"PKY", "PKWY"},
    {"PL", "PL"},           {"PLACE", "PL"},       {"PLAZA", "PLZ"},    {"PLZ", "PLZ"},
    {"POINT", "PT"},        {"PT", "PT"},          {"RD", "RD"},        {"RDG", "RDG"},
    {"RIDGE", "RDG"},       {"RIV", "RIV"},        {"RIVER", "RIV"},    {"RNCH", "RNCH"},
    {"ROAD", "RD"},         {"ROUTE", "RTE"},      {"ROW", "ROW"},      {"RTE", "RTE"},
    {"RUN", "RUN"},         {"SHORE", "SHR"},      {"SHR", "SHR"},      {"SPG", "SPG"},
    {"SPRING", "SPG"},      {"SQ", "SQ"},          {"SQUARE", "SQ"},    {"ST", "ST"},
    {"STR", "ST"},          {"STREET", "ST"},      {"STRT", "ST"},      {"SUMMIT", "SMT"},
    {"TER", "TER"},         {"TERR", "TER"},       {"TERRACE", "TER"},  {"TPKE", "TPKE"},
    {"TRACE", "TRCE"},      {"TRAIL", "TRL"},      {"TRAILS", "TRL"},   {"TRCE", "TRCE"},
    {"TRL", "TRL"},         {"TURNPIKE", "TPKE"},  {"VALLEY", "VLY"},   {"VIEW", "VW"},
    {"VILLAGE", "VLG"},     {"VISTA", "VIS"},      {"VLG", "VLG"},      {"VLY", "VLY"},
    {"VW", "VW"},           {"WALK", "WALK"},      {"WAY", "WAY"},      {"WY", "WAY"},
    {"XING", "XING"},
};

// Short and long forms both appear as keys, so a single lookup both recognises a direction and
// gives its short form.
constexpr Pair kDirections[] = {
    {"E", "E"},          {"EAST", "E"},       {"N", "N"},          {"NE", "NE"},
    {"NORTH", "N"},      {"NORTHEAST", "NE"}, {"NORTHWEST", "NW"}, {"NW", "NW"},
    {"S", "S"},          {"SE", "SE"},        {"SOUTH", "S"},      {"SOUTHEAST", "SE"},
    {"SOUTHWEST", "SW"}, {"SW", "SW"},        {"W", "W"},          {"WEST", "W"},
};

// The secondary unit words: what follows one (APT 4B) is the unit.
constexpr std::string_view kUnitWords[] = {
    "APARTMENT", "APT",   "BLDG",    "BUILDING", "DEPARTMENT", "DEPT",  "FL",     "FLOOR",
    "HANGAR",    "HNGR",  "LOT",     "NO",       "NUMBER",     "OFC",   "OFFICE", "PENTHOUSE",
    "PH",        "PIER",  "RM",      "ROOM",     "SLIP",       "SPACE", "SPC",    "STE",
    "STOP",      "SUITE", "TRAILER", "TRLR",     "UNIT",
};

// Units without a number: the word is the unit.
constexpr Pair kBareUnits[] = {
    {"BASEMENT", "BSMT"}, {"BSMT", "BSMT"}, {"FRNT", "FRNT"}, {"FRONT", "FRNT"}, {"LOBBY", "LBBY"},
    {"LOWER", "LOWR"},    {"LOWR", "LOWR"}, {"REAR", "REAR"}, {"UPPER", "UPPR"}, {"UPPR", "UPPR"},
};

constexpr std::string_view kTitles[] = {"DR", "MISS", "MR", "MRS", "MS", "PROF", "REV", "SIR"};
// 2ND and 3RD are folded into II and III, so both ways of writing a generation compare equal.
constexpr Pair kGenerations[] = {{"2ND", "II"}, {"3RD", "III"}, {"II", "II"}, {"III", "III"},
                                 {"IV", "IV"},  {"JR", "JR"},   {"SR", "SR"}};
constexpr std::string_view kLetters[] = {"ESQ", "MD", "PHD"};  // dropped after a name
// Dropped wherever they stand in the name, not only at its end: THE ACME COMPANY and ACME INC both
// become ACME.
constexpr std::string_view kCompanyWords[] = {
    "CO",  "COMPANY", "CORP", "CORPORATION", "INC", "INCORPORATED", "LIMITED",
    "LLC", "LLP",     "LP",   "LTD",         "PLC", "THE",
};

constexpr bool ByFirst(const Pair& a, const Pair& b) { return a.first < b.first; }
// An entry out of order would make the binary search miss words without any error, so the build
// fails instead. Equal neighbours would pass this check.
static_assert(std::is_sorted(std::begin(kSuffixes), std::end(kSuffixes), ByFirst));
static_assert(std::is_sorted(std::begin(kDirections), std::end(kDirections), ByFirst));
static_assert(std::is_sorted(std::begin(kBareUnits), std::end(kBareUnits), ByFirst));
static_assert(std::is_sorted(std::begin(kGenerations), std::end(kGenerations), ByFirst));
static_assert(std::is_sorted(std::begin(kUnitWords), std::end(kUnitWords)));
static_assert(std::is_sorted(std::begin(kTitles), std::end(kTitles)));
static_assert(std::is_sorted(std::begin(kLetters), std::end(kLetters)));
static_assert(std::is_sorted(std::begin(kCompanyWords), std::end(kCompanyWords)));

// Gives the second column for a word, or an empty view when the word is absent. This works because
// no entry has an empty second column. The view points at a string literal, so it stays valid
// after the call.
template <std::size_t N>
std::string_view Find(const Pair (&table)[N], std::string_view word) {
  const auto* end = table + N;
  const auto* at = std::lower_bound(table, end, word,
                                    [](const Pair& p, std::string_view w) { return p.first < w; });
  return at != end && at->first == word ? at->second : std::string_view{};
}

template <std::size_t N>
bool Has(const std::string_view (&table)[N], std::string_view word) {
  return std::binary_search(table, table + N, word);
}

// The words of a text field: letters and digits in capitals; apostrophes and full stops
// join (O'BRIEN, P.O.), every other byte separates. '#' is a word of its own.
struct Words {
  // Holds the words back to back without separators; the views in words mark where each one starts
  // and ends.
  std::array<char, 72> text{};
  // The views point into this object's own text, so a copy of a Words would still refer to the
  // original. Pass it by reference. Words past the sixteenth are dropped.
  std::array<std::string_view, 16> words{};
  std::size_t count = 0;

  // Appends to what earlier calls left. The first 0 byte marks the end of the used text, which
  // holds because only non-zero characters are ever stored.
  void Add(const std::uint8_t* field, std::size_t width) {
    std::size_t at = 0;
    while (at < text.size() && text[at] != 0) ++at;  // after what is there
    std::size_t start = at;
    // Ends the current word, if it has any letters, and starts the next one at the same place.
    // Runs of separators therefore give no empty words.
    auto close = [&] {
      if (at > start && count < words.size()) words[count++] = {text.data() + start, at - start};
      start = at;
    };
    // P.O. Box 12 gives PO, BOX and 12: the full stops are skipped without closing the word, the
    // blanks close it.
    for (std::size_t i = 0; i < width && at < text.size(); ++i) {
      const std::uint8_t byte = field[i];
      if (const char c = kPlain[byte]; c != 0) {
        text[at++] = c;
      } else if (byte == '\'' || byte == '.') {
        continue;
      } else if (byte == '#') {
        close();
        text[at++] = '#';
        // Closing again at once keeps the number out of the word: #4 gives # and 4, so # can act
        // as a unit word.
        close();
      } else {
        close();
      }
    }
    // A word that reaches the end of the field has no separator after it.
    close();
  }
  std::string_view operator[](std::size_t i) const { return words[i]; }
};

// Also true for 12A and for ordinal street names such as 5TH, so callers must look at the position
// as well.
bool StartsWithDigit(std::string_view w) { return !w.empty() && w[0] >= '0' && w[0] <= '9'; }
bool IsUnitWord(std::string_view w) { return w == "#" || Has(kUnitWords, w); }

// The delivery line's words: the line with a house number or a box, address 1 before 2.
// A line that is only a unit ("APT 4") adds its unit.
void ParseAddress(const std::uint8_t* bytes, Address& out) {
  Words lines[2];
  lines[0].Add(bytes + kAddress1, kAddressWidth);
  lines[1].Add(bytes + kAddress2, kAddressWidth);
  // Stays -1 when neither line has a house number or a box; then only units are collected, and
  // house, box and street remain empty.
  int delivery = -1;
  for (int l = 0; l < 2 && delivery < 0; ++l) {
    const Words& w = lines[l];
    for (std::size_t i = 0; i < w.count; ++i) {
      // A number right after a unit word is a unit, not a house. In APT 4 12 MAIN ST the 4 is
      // passed over and the 12 makes this the delivery line.
      if (StartsWithDigit(w[i]) && (i == 0 || !IsUnitWord(w[i - 1]))) {
        delivery = l;
        break;
      }
      if (w[i] == "BOX") {
        delivery = l;
        break;
      }
    }
  }
  for (int l = 0; l < 2; ++l) {
    const Words& w = lines[l];
    bool houseSeen = false;
    bool suffixSeen = false;
    for (std::size_t i = 0; i < w.count; ++i) {
      const std::string_view word = w[i];
      // Tested before the check for the delivery line, so APT 4 on a line of its own still counts.
      // Skipping the next word keeps it from being read as a house number. A later unit replaces
      // an earlier one: BLDG 3 APT 4 gives 4.
      if (IsUnitWord(word)) {
        if (i + 1 < w.count) {
          out.unit.Clear();
          out.unit.Append(w[i + 1]);
          ++i;
        }
        continue;
      }
      if (const auto bare = Find(kBareUnits, word); !bare.empty() && l == delivery && houseSeen) {
        // A unit with a number found earlier is kept, and one found later replaces this word.
        if (out.unit.Empty()) out.unit.Append(bare);
        continue;
      }
      // From here on only the delivery line is read; the other line can give nothing but a unit.
      if (l != delivery) continue;
      if (word == "BOX") {
        if (i + 1 < w.count) {
          out.box.Clear();
          out.box.Append(w[i + 1]);
          // Skips the box number, which would otherwise be taken for the house number.
          ++i;
        }
        continue;
      }
      // The test on the house number matters for P: in 12 P ST it is the street's name and must
      // not be dropped.
      if ((word == "PO" || word == "POST" || word == "OFFICE" || word == "P") && out.house.Empty())
        continue;
      // The first number on the line is the house. A later one such as 5TH in 12 5TH AVE goes on
      // to the street's name.
      if (!houseSeen && StartsWithDigit(word)) {
        out.house.Append(word);
        houseSeen = true;
        continue;
      }
      if (!houseSeen) continue;  // words before the number (a building's name)
      if (suffixSeen && StartsWithDigit(word) && out.unit.Empty()) {
        out.unit.Append(word);  // "12 MAIN ST 4": the unit without its word
        continue;
      }
      if (const auto d = Find(kDirections, word); !d.empty()) {
        // Before the street's name ("N MAIN ST", but "NORTH ST" is a name), or after its
        // suffix or at the end ("MAIN ST NW").
        const bool before = out.street.Empty() && i + 1 < w.count &&
                            !(i + 2 == w.count && !Find(kSuffixes, w[i + 1]).empty());
        // A direction in the middle of a name stays there: in 12 MAIN W ST the W is neither before
        // the name nor after the suffix, so the street is MAIN W.
        const bool after = !out.street.Empty() && (suffixSeen || i + 1 == w.count);
        if (before || after) {
          out.directions.Append(d);
          continue;
        }
      }
      // A suffix needs a name before it, so PARK in 12 PARK AVE becomes the street's name and AVE
      // its suffix.
      if (const auto s = Find(kSuffixes, word); !s.empty() && !out.street.Empty() && !suffixSeen) {
        out.suffix.Clear();
        out.suffix.Append(s);
        suffixSeen = true;
        continue;
      }
      if (suffixSeen) {
        // A word after the suffix that is neither direction nor unit: part of the name
        // after all ("ST JOHNS WOOD"), the suffix with it.
        if (!out.street.Empty()) out.street.Append(" ");
        // Puts back the abbreviated form, so HILL and HL still agree: 12 OAK HILL FARM gives the
        // street OAK HL FARM and no suffix. Clearing the flag lets a later word be the suffix, as
        // RD in 12 OAK HILL FARM RD.
        out.street.Append(out.suffix.View());
        out.suffix.Clear();
        suffixSeen = false;
      }
      if (!out.street.Empty()) out.street.Append(" ");
      out.street.Append(word);
    }
  }
}

template <std::size_t N>
void Join(ShortText<N>& out, const Words& w, std::size_t from, std::size_t to,
          std::string_view separator) {
  // With an empty separator the words run together, so VAN DYKE and VANDYKE become the same
  // surname. An empty range adds nothing.
  for (std::size_t i = from; i < to; ++i) {
    if (!out.Empty() && !separator.empty()) out.Append(separator);
    out.Append(w[i]);
  }
}

// Drops JR, SR, III, ESQ, MD ... from the end of words [from, end); returns the new end
// and keeps the generation found.
std::size_t WithoutGeneration(const Words& w, std::size_t from, std::size_t end, Names& out) {
  // Works back from the last word until one is neither a generation nor a degree: SMITH JR MD
  // loses MD, then JR, and stops at SMITH. The result is never below from, which callers rely on
  // when they subtract.
  while (end > from) {
    if (const auto g = Find(kGenerations, w[end - 1]); !g.empty()) {
      // The first generation found wins. The surname field is handled before the first-name field,
      // so its generation takes precedence.
      if (out.generation.Empty()) out.generation.Append(g);
    } else if (!Has(kLetters, w[end - 1])) {
      break;
    }
    --end;
  }
  return end;
}

void ParseNames(const std::uint8_t* bytes, Names& out) {
  Words first;
  first.Add(bytes + kFirst, kFirstWidth);
  Words last;
  last.Add(bytes + kLast, kLastWidth);
  std::size_t f0 = 0;
  while (f0 + 1 < first.count && Has(kTitles, first[f0])) ++f0;
  // The loop above always leaves one word, so a field that holds nothing but a title needs this
  // step to give an empty first name.
  if (first.count == 1 && Has(kTitles, first[0])) f0 = 1;
  const std::size_t lEnd = WithoutGeneration(last, 0, last.count, out);
  std::size_t fEnd = WithoutGeneration(first, f0, first.count, out);
  // Must come before the surname is split off below, because it needs all the words: JOHN SMITH
  // gives JOHNSMITH.
  Join(out.firstWhole, first, f0, fEnd, "");
  // The whole name in the first-name field: its last word is the surname.
  if (lEnd == 0 && fEnd - f0 >= 2) {
    // JOHN A SMITH with an empty surname field gives SMITH here, then JOHN as the first name and A
    // as the middle initial.
    out.last.Append(first[fEnd - 1]);
    --fEnd;
  }
  if (f0 < fEnd) {
    out.first.Append(first[f0]);
    if (f0 + 1 < fEnd) out.middle = first[f0 + 1][0];
  }
  // Adds nothing when the surname field is empty, so a surname taken from the first-name field
  // stays as it is.
  Join(out.last, last, 0, lEnd, "");
  Words company;
  company.Add(bytes + kCompany, kCompanyWidth);
  for (std::size_t i = 0; i < company.count; ++i) {
    if (Has(kCompanyWords, company[i])) continue;
    if (!out.company.Empty()) out.company.Append(" ");
    out.company.Append(company[i] == "AND" ? std::string_view("&") : company[i]);
  }
}

void ParsePlace(const std::uint8_t* bytes, Address& out) {
  for (std::size_t i = 0; i < 5; ++i) {
    const char c = static_cast<char>(bytes[kZip + i]);
    // The ZIP is all or nothing: one byte that is not a digit clears the digits already taken, and
    // the key then falls back to city and state. Only the first five places are read.
    if (c < '0' || c > '9') {
      out.zip5.Clear();
      break;
    }
    out.zip5.Append(std::string_view(&c, 1));
  }
  Words city;
  city.Add(bytes + kCity, kCityWidth);
  Join(out.city, city, 0, city.count, "");
  Words state;
  state.Add(bytes + kState, 2);
  Join(out.state, state, 0, state.count, "");
}

std::uint64_t Mix(std::uint64_t h, std::string_view text) {
  // The cast matters where char is signed: accented bytes above 0x7F would otherwise be extended
  // with ones and change the upper bits of the hash.
  for (const char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
  // Closes each text with a byte that normalised text never holds, so 12 followed by 3 and 1
  // followed by 23 are hashed differently.
  return (h ^ 0xFF) * 0x100000001b3ULL;
}

// Street, suffix and unit stay out of the key when there is a house number, so records with a
// misspelt street or a missing unit still meet. Equal keys only make records candidates.
std::uint64_t KeyOf(const Address& a) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  if (!a.zip5.Empty()) {
    h = Mix(h, a.zip5.View());
  } else if (!a.city.Empty()) {
    h = Mix(Mix(h, a.city.View()), a.state.View());
  }  // else no place at all: the street alone decides
  // The letter keeps house 12 and box 12 apart. Setting the lowest bit keeps a real key from being
  // 0, the value for no address. When a record has both, the house number decides.
  if (!a.house.Empty()) return Mix(Mix(h, "H"), a.house.View()) | 1;
  if (!a.box.Empty()) return Mix(Mix(h, "B"), a.box.View()) | 1;
  if (!a.street.Empty()) return Mix(Mix(h, "S"), a.street.View()) | 1;
  return 0;
}

}  // namespace

char PlainLetter(std::uint8_t byte) { return kPlain[byte]; }

// Reads as far as the end of the nine ZIP places, so bytes must point to at least 158 readable
// bytes.
Comparable Normalise(std::uint32_t record, const std::uint8_t* bytes) {
  Comparable c;
  c.record = record;
  ParseNames(bytes, c.names);
  ParseAddress(bytes, c.address);
  ParsePlace(bytes, c.address);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // Covers the raw bytes from the company through all nine ZIP places, 149 + 9 - 1 = 157 of them.
  // Byte 0 is left out, so a change there alone does not alter the hash.
  h = Mix(h, {reinterpret_cast<const char*>(bytes + kCompany), kZip + 9 - kCompany});
  c.rawHash = h;
  return c;
}

// Leaves out the names, which the key does not use. A result of 0 means there is nothing to group
// the record by.
std::uint64_t BlockKey(const std::uint8_t* bytes) {
  Address a;
  ParseAddress(bytes, a);
  ParsePlace(bytes, a);
  return KeyOf(a);
}

// Append is defined in this file and not in the header, so other files can link only the widths
// listed here. A field with a new width needs its own line.
template struct ShortText<2>;
template struct ShortText<4>;
template struct ShortText<5>;
template struct ShortText<10>;
template struct ShortText<16>;
template struct ShortText<20>;
template struct ShortText<24>;
template struct ShortText<40>;

}  // namespace brightpost::duplicates
