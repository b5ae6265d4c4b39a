/*
 * Writes a made-up mailing list: mail records, user-field records, a name order and select codes,
 * then an entry in the shared list table and, if asked, the current list's name. One seeded
 * generator is passed by reference through the helpers, so a draw added, removed or moved changes
 * the records after it. WriteRecords hands its name keys to WriteNameOrder, and the helpers count
 * into one SampleSummary. The list's name and path are checked before a file is opened, and the
 * table entry is written only after the list's own files.
 */
#include "tools/sample_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/format/mail_record.h"
#include "common/format/select_codes.h"
#include "common/lists/list_table.h"

namespace brightpost::sample {

namespace {

// SplitMix64: small, fast and the same everywhere (the standard distributions are not
// specified bit for bit, so they would make the output depend on the library).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state only ever moves by a fixed odd step, wrapping at 64 bits, and the mixing works on a
  // copy. An odd step takes the state through all 2^64 values before it repeats, whatever the
  // seed.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be 0, which would divide by zero, so callers that draw from a
  // list need it to be non-empty.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  // Both ends are included: Between(1, 6) adds 1 to a draw of 0 to 5. low must not be above high.
  int Between(int low, int high) { return low + static_cast<int>(Below(high - low + 1)); }
  // The top 53 bits, as many as a double holds exactly, are scaled to a number from 0 up to but
  // not including 1. So a chance of 0 never succeeds and a chance of 1 always does, and either
  // still uses up one draw.
  bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
  // The length comes from the array's type, so a list can grow without a change here. Each entry
  // is equally likely, and repeating an entry raises its share.
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

const char* const kMaleNames[] = {
    "John",    "Robert",  "Michael", "William", "David",  "Richard", "Joseph",  "Thomas",
    "Charles", "Daniel",  "Matthew", "Anthony", "Donald", "Mark",    "Paul",    "Steven",
    "Andrew",  "Kenneth", "George",  "Joshua",  "Kevin",  "Brian",   "Edward",  "Ronald",
    "Timothy", "Jason",   "Jeffrey", "Frank",   "Gary",   "Raymond", "Patrick", "Walter"};
const char* const kFemaleNames[] = {
    "Mary",    "Patricia",  "Jennifer", "Linda",  "Elizabeth", "Barbara", "Susan",  "Jessica",
    "Sarah",   "Karen",     "Nancy",    "Lisa",   "Margaret",  "Betty",   "Sandra", "Ashley",
    "Dorothy", "Kimberly",  "Emily",    "Donna",  "Michelle",  "Carol",   "Amanda", "Melissa",
    "Deborah", "Stephanie", "Rebecca",  "Sharon", "Laura",     "Cynthia", "Ann",    "Mary Ann"};
const char* const kSurnames[] = {"Smith",
                                 "Johnson",
                                 "Williams",
                                 "Brown",
                                 "Jones",
                                 "Garcia",
                                 "Miller",
                                 "Davis",
                                 "Rodriguez",
                                 "Martinez",
                                 "Hernandez",
                                 "Lopez",
                                 "Gonzalez",
                                 "Wilson",
                                 "Anderson",
                                 "Thomas",
                                 "Taylor",
                                 "Moore",
                                 "Jackson",
                                 "Martin",
                                 "Lee",
                                 "Perez",
                                 "Thompson",
                                 "White",
                                 "Harris",
                                 "Sanchez",
                                 "Clark",
                                 "Ramirez",
                                 "Lewis",
                                 "Robinson",
                                 "Walker",
                                 "Young",
                                 "Allen",
                                 "King",
                                 "Wright",
                                 "Scott",
                                 "Torres",
                                 "Nguyen",
                                 "Hill",
                                 "Flores",
                                 "Green",
                                 "Adams",
                                 "Nelson",
                                 "Baker",
                                 "Hall",
                                 "Rivera",
                                 "Campbell",
                                 "Mitchell",
                                 "Carter",
                                 "Roberts",
                                 "O'Neill",
                                 "McAllen",
                                 "MacDonald",
                                 "Van Buren",
                                 "De La Cruz",
                                 "St. John",
                                 "Fitzgerald",
                                 "Kowalczyk",
                                 "Abernathy-Smythe",
                                 "Vanderbilt"};
const char* const kMaleTitles[] = {"Mr.", "Mr", "MR", "Dr.", "Dr", "Rev.", "REV", "DR."};
const char* const kFemaleTitles[] = {"Mrs.", "Ms.", "Mrs", "Ms", "MRS", "Dr.", "MS."};
const char* const kSuffixes[] = {"Jr.", "Sr.", "Jr",  "JR",  "III", "II",
                                 "PHD", "MD",  "DDS", "CPA", "Sr",  "Esq."};
const char* const kCompanyWords[] = {"Acme",     "Midwest", "Pioneer",  "Summit",   "Liberty",
                                     "Heritage", "Eagle",   "Northern", "Coastal",  "Valley",
                                     "Golden",   "Premier", "United",   "Atlas",    "Keystone",
                                     "Frontier", "Harbor",  "Prairie",  "Cardinal", "Riverside"};
const char* const kCompanyKinds[] = {"Supply", "Insurance",  "Hardware",    "Foods",  "Printing",
                                     "Motors", "Electric",   "Realty",      "Dental", "Florist",
                                     "Bakery", "Plumbing",   "Consulting",  "Travel", "Pharmacy",
                                     "Books",  "Auto Parts", "Savings Bank"};
// The empty last entry is skipped by Append, so about one company in nine has no legal form, as in
// "Acme Supply".
const char* const kCompanyForms[] = {"Inc.",    "Co.",  "Corp.",      "LLC", "& Sons",
                                     "Company", "Ltd.", "Associates", ""};
const char* const kStreets[] = {"Main",       "Oak",
                                "Maple",      "Cedar",
                                "Elm",        "Pine",
                                "Washington", "Lake",
                                "Hill",       "Park",
                                "Lincoln",    "Jackson",
                                "Church",     "Walnut",
                                "Spring",     "Center",
                                "Highland",   "Sunset",
                                "Railroad",   "Mill",
                                "Forest",     "Ridge",
                                "Meadow",     "Cherry",
                                "Franklin",   "Madison",
                                "Jefferson",  "1st",
                                "2nd",        "3rd",
                                "4th",        "5th",
                                "12th",       "Martin Luther King"};
const char* const kStreetTypes[] = {"St",     "St.",  "Ave",  "Ave.", "Rd",  "Road", "Dr",
                                    "Dr.",    "Ln",   "Blvd", "Ct",   "Pl",  "Way",  "Street",
                                    "Avenue", "Pkwy", "Cir",  "Ter",  "Hwy", "Sq"};
const char* const kDirections[] = {"N", "S", "E", "W", "NE", "NW", "SE", "SW", "North", "West"};
const char* const kSecondLines[] = {
    "Suite 100",      "Suite 2400",         "Apt 4B",    "Apt. 12", "Bldg 3", "Floor 2", "Unit 7",
    "Attn: Accounts", "c/o Office Manager", "Dept. 410", "Rm 221",  "# 5"};
const char* const kDataLines[] = {"Donor",   "Volunteer",  "Prospect",   "Renewal due",
                                  "Board",   "Member",     "Past donor", "Do not call",
                                  "Catalog", "Newsletter", "VIP",        "Referral"};
const char* const kMemberTypes[] = {"Gold", "Silver", "Regular", "Student", "Life", "Family"};
const char* const kRegions[] = {"North", "South", "East", "West", "Central", "Metro"};
// C fills three of the six places, so half of the routes begin with it.
const char* const kRoutePrefixes[] = {"C", "C", "C", "R", "H", "B"};

// The select codes of the sample lists with what they stand for (.sel table).
const struct {
  // RandomSelectCodes uses only the first character, so a code must be one character long to match
  // what the .sel file lists.
  const char* code;
  const char* description;
} kSelectCodes[] = {
    {"A", "Active customer"}, {"B", "Board member"},  {"C", "Catalog request"}, {"D", "Donor"},
    {"E", "Event guest"},     {"F", "Former member"}, {"M", "Monthly mailing"}, {"P", "Prospect"},
    {"R", "Renewal notice"},  {"V", "Volunteer"},     {"1", "Region one"},      {"2", "Region two"},
};

constexpr std::size_t kUserRecordLength = 34;  // 12 + 4 + 4 + 8 + 6, see SampleUserFields

// Puts a blank only between two parts that both hold text, so callers can pass optional parts
// without testing them: "" with "Mr." gives "Mr.", then "John" gives "Mr. John", and an empty
// initial changes nothing.
void Append(std::string& s, std::string_view part) {
  if (part.empty()) return;
  if (!s.empty()) s += ' ';
  s += part;
}

std::string Upper(std::string s) { return UpperAscii(s); }

// A YYMMDD date from 1980 to 1999 (six digits, a real calendar day).
int RandomDate(Random& random) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = random.Between(80, 99);
  const int month = random.Between(1, 12);
  int days = kDays[month - 1];
  // Dividing by 4 is enough for a leap year because 80 to 99 includes no century year.
  if (month == 2 && year % 4 == 0) days = 29;
  // The parts are packed as decimal digits: 84, 2 and 29 give 840229. The largest result, 991231,
  // is below 2^24, so a 4-byte float with 24 significant bits holds it exactly.
  return year * 10000 + month * 100 + random.Between(1, days);
}

// A spelling mistake that changes the name even ignoring case (on its first 16 letters,
// which is what the record keeps).
std::string Misspell(std::string city, Random& random) {
  city = city.substr(0, 16);
  const std::string original = Upper(city);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string s = city;
    const std::size_t n = s.size();
    // With one letter the next line would call Below(0), a division by zero, and with none n - 1
    // would wrap to a huge bound.
    if (n < 2) break;
    // at runs from 1 to n - 1, so at - 1 is a valid index for the swap, and the first letter is
    // never erased or replaced, only swapped.
    const std::size_t at = random.Below(static_cast<std::uint32_t>(n - 1)) + 1;
    switch (random.Below(3)) {
      case 0:
        s.erase(at, 1);
        break;
      case 1:
        std::swap(s[at - 1], s[at]);
        break;
      default:
        s[at] = (UpperAscii(s[at]) == 'E') ? 'a' : 'e';
        break;
    }
    // Erasing or replacing a letter always changes the name, but swapping two equal letters does
    // not: "Ottawa" with at = 2 swaps t with t. Such a result is thrown away and another attempt
    // is drawn.
    if (Upper(s) != original) return s;
  }
  return city + "X";  // a name of one letter, or nothing else worked
}

// The same letters in a case nobody would type: all lower, or every letter flipped.
std::string WrongCase(std::string city, Random& random) {
  // Drawn once for the whole name, so the letters follow one pattern: "Salem" becomes "sALEM" when
  // flipped and "salem" when not. Characters other than A to Z and a to z stay as they are.
  const bool flip = random.Chance(0.5);
  for (char& c : city) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (flip && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return city;
}

struct Person {
  std::string first;
  std::string last;
};

// A person's name the way people type it into the two name fields: titles, middle
// initials and suffixes end up in either field, sometimes joined with an asterisk.
Person RandomPerson(Random& random) {
  const bool female = random.Chance(0.5);
  std::string given = female ? random.Pick(kFemaleNames) : random.Pick(kMaleNames);
  std::string surname = random.Pick(kSurnames);
  std::string title;
  if (random.Chance(0.2)) title = female ? random.Pick(kFemaleTitles) : random.Pick(kMaleTitles);
  std::string initial;
  if (random.Chance(0.3)) {
    initial = std::string(1, static_cast<char>('A' + random.Below(26)));
    if (random.Chance(0.7)) initial += '.';
  }
  std::string suffix;
  if (random.Chance(0.1)) suffix = random.Pick(kSuffixes);

  std::string firstPart;
  Append(firstPart, title);
  Append(firstPart, given);
  Append(firstPart, initial);
  Person p;
  // One draw from 0 to 99 is tested against rising limits, so a form's share is the gap between
  // two limits: 72 in 100 for the usual split, then 6, 5, 7, 5, 2, 2 and 1. The order of the tests
  // must stay ascending. Forms built from `given` instead of firstPart drop the title and initial
  // already drawn.
  const std::uint32_t form = random.Below(100);
  if (form < 72) {  // the usual split
    p.first = firstPart;
    p.last = surname;
    Append(p.last, suffix);
  } else if (form < 78) {  // suffix joined by an asterisk
    p.first = firstPart;
    // An absent suffix is replaced by Jr here, so the asterisk always has something after it, as
    // in "Smith*Jr".
    p.last = surname + "*" + (suffix.empty() ? std::string("Jr") : suffix);
  } else if (form < 83) {  // FIRST*LAST in the first-name field
    p.first = given + "*" + surname;
  } else if (form < 90) {  // the whole name in the first-name field
    p.first = firstPart;
    Append(p.first, surname);
    Append(p.first, suffix);
  } else if (form < 95) {  // the whole name in the last-name field
    p.last = given + " " + surname;
    Append(p.last, suffix);
  } else if (form < 97) {  // a suffix typed into the first-name field
    p.first = given + " " + (suffix.empty() ? std::string("Jr.") : suffix);
    p.last = surname;
  } else if (form < 99) {  // a lower-case title
    p.first = "mr. " + given;
    p.last = surname;
  } else {  // only a last name
    p.last = surname;
  }
  return p;
}

std::string RandomCompany(Random& random) {
  std::string company = random.Pick(kCompanyWords);
  Append(company, random.Pick(kCompanyKinds));
  Append(company, random.Pick(kCompanyForms));
  // One time in a hundred the whole name built above is replaced by one that contains double
  // quotes, which readers and exporters of the list then have to cope with.
  if (random.Chance(0.01)) company = "The \"" + std::string(random.Pick(kCompanyWords)) + "\" Shop";
  return company;
}

std::string RandomAddress(Random& random) {
  char text[64];
  // 0 to 6 gives a post office box, 7 and 8 a rural route, and the remaining 91 in 100 a street
  // address with an optional direction before the street's name.
  const std::uint32_t kind = random.Below(100);
  if (kind < 7) {
    std::snprintf(text, sizeof text, "%s %d", random.Chance(0.5) ? "PO Box" : "P.O. Box",
                  random.Between(1, 9999));
    return text;
  }
  if (kind < 9) {
    std::snprintf(text, sizeof text, "RR %d Box %d", random.Between(1, 9), random.Between(1, 400));
    return text;
  }
  std::string address = std::to_string(random.Between(1, 29999));
  if (random.Chance(0.2)) Append(address, random.Pick(kDirections));
  Append(address, random.Pick(kStreets));
  Append(address, random.Pick(kStreetTypes));
  return address;
}

std::string RandomPhone(Random& random) {
  char text[32];
  const int area = random.Between(201, 989);
  // Small numbers are padded to four digits by the formats below, so 42 is written as 0042.
  const int line = random.Between(0, 9999);
  if (random.Chance(0.7)) {
    std::snprintf(text, sizeof text, "(%03d) 555-%04d", area, line);
  } else {
    std::snprintf(text, sizeof text, "%03d-555-%04d", area, line);
  }
  return text;
}

std::string RandomSelectCodes(Random& random) {
  std::string codes;
  const int count = random.Chance(0.35) ? 0 : random.Between(1, 4);
  // A repeated code is dropped and not drawn again, so the result can be shorter than count: D, A,
  // D gives "DA". Codes stay in the order drawn, and about a third of the records have none.
  for (int i = 0; i < count; ++i) {
    const char code = random.Pick(kSelectCodes).code[0];
    if (codes.find(code) == std::string::npos) codes += code;
  }
  return codes;
}

// The largest amount, 5000.75, is 20003 quarters, which needs far fewer than 24 significant bits.
double RandomAmount(Random& random) {
  // Whole dollars, halves and quarters: exact in the 4-byte format.
  return random.Between(1, 5000) + 0.25 * random.Between(0, 3);
}

struct SortKey {
  std::array<char, 40> key;  // last name, then first name, upper-cased
  std::uint32_t record;
};

std::string ListFileName(std::string_view base, const char* extension) {
  return std::string(base) + extension;
}

// Emptying the file keeps records of an earlier, longer list of the same name from staying behind
// the new ones. The caller receives the file still open and writes through it.
RecordFile OpenEmpty(const FileSystem& files, const std::string& name, std::size_t length) {
  RecordFile file = files.OpenRecords(name, length, OpenMode::kLocked);
  file.TruncateTo(0);
  return file;
}

// The groups take 5 + 10 + 5 + 10 + 16 bytes and fill the 46 exactly, so one group can grow only
// if another shrinks.
void FillCarriedSettings(std::array<std::uint8_t, 46>& bytes) {
  // Not interpreted by the suite's programs here; plausible values so that copies of an
  // entry can be seen to keep them: five codes, five integers, five codes, five
  // integers, fifteen characters and one character.
  std::size_t at = 0;
  for (int i = 0; i < 5; ++i) bytes[at++] = "YNYNY"[i];
  for (int i = 0; i < 5; ++i, at += 2) WriteInt16(&bytes[at], static_cast<std::int16_t>(i + 1));
  for (int i = 0; i < 5; ++i) bytes[at++] = "12345"[i];
  for (int i = 0; i < 5; ++i, at += 2) WriteInt16(&bytes[at], static_cast<std::int16_t>(10 * i));
  // Must hold at least 16 characters, since the loop copies that many without looking for the end;
  // the last one, N, is the single character after the fifteen.
  const char* text = "3-UP LABELS    N";
  for (int i = 0; i < 16; ++i) bytes[at++] = static_cast<std::uint8_t>(text[i]);
}

// The steps of WriteSampleList, in the order it takes them.

// The list's name as the table stores it; throws invalid_argument for options that make
// no list.
TextField<8> CheckedListName(const std::vector<ZipCity>& zips, const SampleOptions& options) {
  // RandomPlace draws an index below the table's size, which an empty table would turn into a
  // division by zero.
  if (zips.empty()) throw std::invalid_argument("the ZIP code table is empty");
  // 16777216 is 2^24, the point up to which a float with 24 significant bits holds every whole
  // number. Record numbers are stored in that form in the .srt file and in the link to a
  // user-fields record.
  if (options.records < 0 || options.records > 16777216) {
    throw std::invalid_argument("the record count must be 0 to 16777216");
  }
  // The checks below run on the normalised name, because that form, not the one in the options, is
  // stored and used to build the file names.
  const TextField<8> listName = NormaliseListName(options.name);
  const std::string base = listName.Trimmed();
  if (base.empty()) throw std::invalid_argument("the list needs a name");
  // The name becomes part of file names: no folder separators, dots, blanks or controls.
  if (base.find_first_of("/\\. ") != std::string::npos ||
      std::any_of(base.begin(), base.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 32; })) {
    throw std::invalid_argument("the list name " + base +
                                " may hold no separators, dots or blanks");
  }
  return listName;
}

// The path the table registers: the folder's absolute path, or blank with pathBlank.
std::string RegisteredPath(const FileSystem& files, bool pathBlank) {
  if (pathBlank) return "";
  std::string folder = std::filesystem::absolute(files.root()).lexically_normal().string();
  // The closing slash is added before the length test and so counts towards the 30 characters.
  if (folder.empty() || folder.back() != '/') folder += '/';
  // A longer path is refused because a shortened one would name a different folder.
  if (folder.size() > 30) {
    throw std::invalid_argument("the folder " + folder +
                                " is longer than the 30 characters of the filename table's "
                                "path; give --path-blank to register a blank path, and start the "
                                "programs in that folder");
  }
  return folder;
}

// City, state and ZIP code from the table (now and then a misspelt or wrongly cased
// city, counted in `summary`), and sometimes a carrier route; a few records get none.
void RandomPlace(MailRecord& r, Random& random, const std::vector<ZipCity>& zips,
                 const SampleOptions& options, SampleSummary& summary) {
  // The early return leaves city, state, ZIP code and carrier route at their defaults and makes no
  // further draws for them.
  if (random.Chance(0.005)) return;  // a few addresses without a ZIP code
  const ZipCity& place = zips[random.Below(static_cast<std::uint32_t>(zips.size()))];
  std::string city = random.Chance(0.5) ? Upper(place.city) : place.city;
  // badCities covers both kinds of error, split evenly: 0.04 gives about 2 misspelt and 2 wrongly
  // cased cities in 100.
  if (random.Chance(options.badCities)) {
    if (random.Chance(0.5)) {
      city = Misspell(city, random);
      ++summary.misspeltCities;
    } else {
      // Starts from the table's spelling, not from `city`, which may already be in capitals;
      // flipping an all-capitals name gives the same result as lower-casing it.
      city = WrongCase(place.city.substr(0, 16), random);
      ++summary.wrongCaseCities;
    }
  }
  r.city = city;
  r.state = place.state;
  std::string zip = place.zip;
  if (random.Chance(0.25)) {
    char addOn[8];
    std::snprintf(addOn, sizeof addOn, "%04d", random.Between(1, 9999));
    // The four digits are joined without a hyphen, so 60601 and 42 give 606010042.
    zip += addOn;
  }
  r.zip = zip;
  if (random.Chance(0.3)) {
    char route[8];
    std::snprintf(route, sizeof route, "%s%03d", random.Pick(kRoutePrefixes),
                  random.Between(1, 99));
    r.carrierRoute = route;
  }
}

// One mail record: deleted now and then, a person or a company or both (a quarter typed
// in capitals), an address, a place and the other fields, each present by its chance.
MailRecord RandomMailRecord(Random& random, const std::vector<ZipCity>& zips,
                            const SampleOptions& options, SampleSummary& summary) {
  MailRecord r;
  if (random.Chance(options.deleted)) {
    r.status = kDeletedStatus;
    ++summary.deleted;
  }
  // Drawn once per record, so names, company and both address lines agree. The city is not passed
  // through `typed`; RandomPlace picks its case separately.
  const bool shouting = random.Chance(0.25);  // typed with caps lock on
  const auto typed = [&](std::string s) { return shouting ? Upper(std::move(s)) : s; };
  // 0 to 69 is a person alone, 70 to 84 a person with a company, and 85 to 99 a company alone. The
  // two tests overlap, so no record lacks both.
  const std::uint32_t who = random.Below(100);
  if (who < 85) {
    const Person p = RandomPerson(random);
    r.firstName = typed(p.first);
    r.lastName = typed(p.last);
  }
  if (who >= 70) r.company = typed(RandomCompany(random));
  r.address1 = typed(RandomAddress(random));
  if (random.Chance(0.3)) r.address2 = typed(random.Pick(kSecondLines));
  RandomPlace(r, random, zips, options, summary);
  r.selectCodes = RandomSelectCodes(random);
  if (random.Chance(0.7)) r.phone = RandomPhone(random);
  if (random.Chance(0.8)) r.date = MbfSingle::FromWhole(RandomDate(random));
  if (random.Chance(0.6)) r.numeric = *MbfSingle::FromDouble(RandomAmount(random));
  if (random.Chance(0.5)) {
    std::string line = random.Pick(kDataLines);
    if (random.Chance(0.3)) line += " " + std::to_string(random.Between(1980, 1999));
    r.dataLine = line;
  }
  if (random.Chance(0.9)) {  // indexed by the suite's indexing programs
    // Drawn at random and not computed from the record's text. Zero is left out of the range, and
    // the tenth of the records skipped here keep their default words.
    for (auto& word : r.indexWords) word = MbfSingle::FromWhole(random.Between(1, 65535));
  }
  return r;
}

// The user-fields record of a mail record (about two in three have one) in the layout of
// SampleUserFields; false when this record gets none.
bool RandomUserRecord(Random& random, std::array<std::uint8_t, kUserRecordLength>& image) {
  // On false the image is left untouched and may still hold the previous record, so the caller
  // must not write it.
  if (!random.Chance(0.65)) return false;
  // Blanks pad the text shorter than its field. The copies below do not check lengths: a member
  // type over 12 bytes or a region over 8 would run into the number stored after it.
  image.fill(' ');
  const std::string memberType = random.Pick(kMemberTypes);
  std::memcpy(image.data(), memberType.data(), memberType.size());
  const auto joined = MbfSingle::FromWhole(RandomDate(random));
  std::memcpy(image.data() + 12, joined.bytes.data(), 4);
  // A missing donation is written as a default number, since the blanks from the fill would
  // otherwise be read as one. The renewal date below does the same.
  const auto donation =
      random.Chance(0.7) ? *MbfSingle::FromDouble(RandomAmount(random)) : MbfSingle{};
  std::memcpy(image.data() + 16, donation.bytes.data(), 4);
  const std::string region = random.Pick(kRegions);
  std::memcpy(image.data() + 20, region.data(), region.size());
  const auto renewal = random.Chance(0.8) ? MbfSingle::FromWhole(RandomDate(random)) : MbfSingle{};
  std::memcpy(image.data() + 28, renewal.bytes.data(), 4);
  return true;
}

// Joins the two name fields as stored, the last name in bytes 0 to 19 and the first name from byte
// 20, so one comparison of the key orders by both. Upper-casing makes "McAllen" and "MCALLEN"
// equal.
SortKey NameKey(const MailRecord& r, std::int64_t record) {
  SortKey key;
  std::copy(r.lastName.bytes.begin(), r.lastName.bytes.end(), key.key.begin());
  std::copy(r.firstName.bytes.begin(), r.firstName.bytes.end(), key.key.begin() + 20);
  for (char& c : key.key) c = UpperAscii(c);
  key.record = static_cast<std::uint32_t>(record);
  return key;
}

// The .m and .um files, and the name keys of the records for the sorted order.
std::vector<SortKey> WriteRecords(const FileSystem& files, const std::string& base,
                                  const std::vector<ZipCity>& zips, const SampleOptions& options,
                                  SampleSummary& summary) {
  Random random(options.seed);
  RecordFile mail = OpenEmpty(files, ListFileName(base, ".m"), MailRecord::kSize);
  RecordFile user = OpenEmpty(files, ListFileName(base, ".um"), kUserRecordLength);
  RecordAppender mailOut(mail);
  RecordAppender userOut(user);
  std::vector<SortKey> keys;
  // The count was checked by CheckedListName; a negative one would become a huge size in this
  // cast.
  keys.reserve(static_cast<std::size_t>(options.records));
  std::array<std::uint8_t, MailRecord::kSize> image;
  std::array<std::uint8_t, kUserRecordLength> userImage;
  for (std::int64_t n = 1; n <= options.records; ++n) {
    MailRecord r = RandomMailRecord(random, zips, options, summary);
    // The user-fields record comes before the mail record is encoded, because the mail record
    // carries its number. That number is the count after adding one: the third user record gets 3,
    // whichever mail record it belongs to. Mail records without one keep the default link.
    if (RandomUserRecord(random, userImage)) {
      userOut.Append(userImage);
      ++summary.userRecords;
      r.userFieldsRecNo = MbfSingle::FromWhole(static_cast<std::int32_t>(summary.userRecords));
    }
    r.Encode(image);
    mailOut.Append(image);
    keys.push_back(NameKey(r, n));
  }
  // Both appenders are flushed before the count is taken from the file, so that records still held
  // by an appender are included.
  mailOut.Flush();
  userOut.Flush();
  summary.records = mail.RecordCount();
  return keys;
}

// The .srt file: by last name, then first name, then record number.
void WriteNameOrder(const FileSystem& files, const std::string& base, std::vector<SortKey> keys) {
  // The record number settles equal names, which makes the order complete; std::sort does not keep
  // equal elements in their original order. If record 1 is SMITH and record 2 is ADAMS, the file
  // holds 2, then 1.
  std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    const int c = std::memcmp(a.key.data(), b.key.data(), a.key.size());
    return c != 0 ? c < 0 : a.record < b.record;
  });
  RecordFile sorted = OpenEmpty(files, ListFileName(base, ".srt"), 4);
  RecordAppender sortedOut(sorted);
  for (const SortKey& key : keys) {
    sortedOut.Append(MbfSingle::FromWhole(static_cast<std::int32_t>(key.record)).bytes);
  }
  sortedOut.Flush();
}

// The .sel file: the sample's select codes and their descriptions.
void WriteSelectCodes(const FileSystem& files, const std::string& base) {
  SelectCodeTable table;
  std::size_t at = 0;
  // The table needs room for all twelve sample codes; slots after them keep their default
  // contents.
  for (const auto& entry : kSelectCodes) table[at++] = {entry.code, entry.description};
  RecordFile selectCodes = OpenEmpty(files, ListFileName(base, ".sel"), kSelectCodeRecordSize);
  // The whole table is encoded as one record, so the file holds record 1 and nothing else.
  selectCodes.Write(1, EncodeSelectCodes(table));
}

// The list's entry in mfnames.mai: an entry of the same name is replaced, read and written
// under one lock, else one is appended. Returns its record number.
std::int64_t Register(const FileSystem& files, const TextField<8>& listName,
                      const std::string& path) {
  FileTableEntry entry;
  entry.name = listName;
  entry.path = path;
  FillCarriedSettings(entry.carriedSettings);
  entry.userFields = SampleUserFields();
  // Opened without being emptied, unlike the list's own files, because the table also holds the
  // entries of other lists.
  RecordFile table = files.OpenRecords("mfnames.mai", FileTableEntry::kSize, OpenMode::kLocked);
  const std::optional<lists::ListEntry> same =
      lists::FindList(lists::ReadTable(table), listName.View());
  // Records count from 1, so one past the count appends: with three entries the new one becomes
  // record 4. A match keeps its place in the table, but its whole entry is overwritten, including
  // path and settings.
  const std::int64_t slot = same ? same->tableRecord : table.RecordCount() + 1;
  table.Write(slot, entry.Encode());
  return slot;
}

void MakeCurrent(const FileSystem& files, const TextField<8>& listName) {
  RecordFile current = files.OpenRecords("current.mai", kCurrentNameSize, OpenMode::kLocked);
  // Writes the eight name bytes just as the table entry stores them, padding included; the cast
  // only views them as unsigned bytes.
  current.Write(1, std::span<const std::uint8_t>(
                       reinterpret_cast<const std::uint8_t*>(listName.bytes.data()), 8));
}

}  // namespace

// The lengths 12, 4, 4, 8 and 6 set the offsets 0, 12, 16, 20 and 28 that RandomUserRecord writes
// to, and add up to kUserRecordLength. A change here must be made in both. The last five
// definitions stay empty.
std::array<UserFieldDef, 10> SampleUserFields() {
  std::array<UserFieldDef, 10> fields{};
  fields[0] = {'C', "Member Type", 12};
  fields[1] = {'D', "Joined", 4};
  fields[2] = {'N', "Donation", 4};
  fields[3] = {'C', "Region", 8};
  fields[4] = {'D', "Renewal", 6};  // the bytes after the number are not read
  return fields;
}

SampleSummary WriteSampleList(const FileSystem& files, const std::vector<ZipCity>& zips,
                              const SampleOptions& options) {
  const TextField<8> listName = CheckedListName(zips, options);
  const std::string base = listName.Trimmed();
  SampleSummary summary;
  summary.path = RegisteredPath(files, options.pathBlank);
  // WriteRecords runs first, as its result is the argument: the .m and .um files are complete
  // before the name order is sorted and written.
  WriteNameOrder(files, base, WriteRecords(files, base, zips, options, summary));
  WriteSelectCodes(files, base);
  // If an earlier step throws, the table and the current list stay as they were, although files of
  // a list with the same name may already have been emptied.
  summary.tableEntry = Register(files, listName, summary.path);
  if (options.makeCurrent) MakeCurrent(files, listName);
  return summary;
}

}  // namespace brightpost::sample
