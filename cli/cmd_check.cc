// brightpost check [NAME | --all]: an integrity report of a list's files, one line per
// finding with the record number.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string_view>

#include "cli/commands.h"
#include "cli/leftovers.h"
#include "cli/mounts.h"
#include "cli/progress.h"
#include "cli/workspace.h"
#include "common/format/counted.h"
#include "common/screen/cp437.h"

namespace brightpost::cli {
namespace {

struct Finding {
  std::string list;  // "" for the workspace's own files
  std::string file;
  std::int64_t record = 0;  // 0: the file as a whole
  std::string problem;      // a short code for scripts
  std::string message;
};

// The two-letter codes of the states, the District of Columbia, the territories and
// the military post offices.
const std::set<std::string>& StateCodes() {
  static const std::set<std::string> kCodes = {
      "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID",
      "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO",
      "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA",
      "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "PR",
      "VI", "GU", "AS", "MP", "FM", "MH", "PW", "AA", "AE", "AP"};
  return kCodes;
}

std::string Quoted(std::string_view cp437) { return "\"" + Cp437ToUtf8(cp437) + "\""; }

// The bytes go out in stored order, mantissa from the low end and exponent last. The text takes 11
// characters and a null, within the 16 of the buffer.
std::string HexBytes(const MbfSingle& value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", value.bytes[0], value.bytes[1],
                value.bytes[2], value.bytes[3]);
  return text;
}

// An exponent byte of 0 reads as 0 whatever the other bytes hold; other bytes than 0
// there are not a number the suite ever writes.
bool ValidNumber(const MbfSingle& value) {
  // 01 00 00 00 is refused, while 00 00 00 00 is a plain zero.
  return value.bytes[3] != 0 || (value.bytes[0] == 0 && value.bytes[1] == 0 && value.bytes[2] == 0);
}

// A YYMMDD date (0 = no date): a whole number naming a real calendar day.
bool ValidDate(const MbfSingle& value) {
  const double v = value.ToDouble();
  if (v == 0) return true;
  // The range is tested before the conversion, as turning a double too large for int into an int
  // is undefined. 1024000 fails here.
  if (v < 0 || v != std::floor(v) || v > 991231) return false;
  const int n = static_cast<int>(v);
  // 960229 splits into 96, 2 and 29 and passes, since 96 divides by 4; 970229 is within the
  // table's 29 days for February and fails at the last line. Year 00 counts as a leap year.
  const int year = n / 10000;
  const int month = n / 100 % 100;
  const int day = n % 100;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  return !(month == 2 && day == 29 && year % 4 != 0);
}

// ---- the quick test of a record: most records have nothing to report, and finding that
// out must cost little more than reading them. Only a record that fails it is looked at
// again by the checks that word the findings (which decide; this test may be stricter).

// Every test below is worked out without a branch on the data (the answers combined with
// & and |): a clean record then costs the same few dozen instructions whatever it holds.

std::uint32_t Load32(const std::uint8_t* b) {
  std::uint32_t w = 0;
  std::memcpy(&w, b, sizeof w);
  return w;
}

std::uint64_t Load64(const std::uint8_t* b) {
  std::uint64_t w = 0;
  std::memcpy(&w, b, sizeof w);
  return w;
}

// The whole number an MBF single holds, when it holds one from 0 to 2^24 - 1 (false for
// fractions, negative numbers, larger ones and invalid bytes). The bytes are b[0..2] the
// significand (the top bit of b[2] the sign) and b[3] the exponent, 0 for zero.
bool WholeNumber(const std::uint8_t* b, std::uint32_t& value) {
  const std::uint32_t w = Load32(b);
  const std::uint32_t shift = 152u - (w >> 24);  // value = significand / 2^shift, shift 0..23
  const std::uint32_t significand = (w & 0x7FFFFFu) | 0x800000u;
  const std::uint32_t s = shift & 31u;
  value = significand >> s;  // 0 for the bytes 0 0 0 0 (shift 152: s = 24)
  const bool whole = static_cast<int>(shift <= 23u) & static_cast<int>((w & 0x800000u) == 0) &
                     static_cast<int>((significand & ((1u << s) - 1u)) == 0);
  return whole | (w == 0);
}

// Whether a month and day (MMDD, 0 to 9999) is a day: 3 in every year, 2 for February 29
// (in leap years only), 0 for no day. Made when the program is compiled.
constexpr std::array<std::uint8_t, 10000> kMonthDays = [] {
  std::array<std::uint8_t, 10000> days{};
  constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= kLength[month - 1]; ++day) {
      days[static_cast<std::size_t>(month * 100 + day)] = 3;
    }
  }
  days[229] = 2;
  return days;
}();

// A YYMMDD date, 0 for none, below 2^24 (as WholeNumber gives it).
bool CalendarDay(std::uint32_t yymmdd) {
  const std::uint32_t year = yymmdd / 10000;
  const std::uint32_t leap = static_cast<std::uint32_t>(year % 4 == 0);
  const int day = (kMonthDays[yymmdd % 10000] >> leap) & 1;
  return (day & static_cast<int>(year <= 99)) | (yymmdd == 0);
}

// A valid number's bytes: an exponent, or all four bytes 0.
bool ValidNumberBytes(const std::uint8_t* b) {
  const std::uint32_t w = Load32(b);
  return static_cast<int>((w >> 24) != 0) | static_cast<int>(w == 0);
}

// The state field's two bytes (first byte low) that have nothing to report: blank, or a
// known code (those of StateCodes) in either case; a table of the 65,536 pairs, made when
// the program is compiled.
constexpr std::array<std::uint8_t, 65536> kStatePairs = [] {
  std::array<std::uint8_t, 65536> pairs{};
  pairs[' ' | ' ' << 8] = 1;
  constexpr std::string_view kCodes =
      "ALAKAZARCACOCTDEDCFLGAHIIDILINIAKSKYLAMEMDMAMIMNMSMOMTNENVNHNJNMNYNCNDOHOKORPARISCSDTN"
      "TXUTVTVAWAWVWIWYPRVIGUASMPFMMHPWAAAEAP";
  for (std::size_t i = 0; i + 1 < kCodes.size(); i += 2) {
    const int upper0 = static_cast<unsigned char>(kCodes[i]);
    const int upper1 = static_cast<unsigned char>(kCodes[i + 1]);
    for (const int first : {upper0, upper0 - 'A' + 'a'}) {
      for (const int second : {upper1, upper1 - 'A' + 'a'}) {
        pairs[static_cast<std::size_t>(first | second << 8)] = 1;
      }
    }
  }
  return pairs;
}();

// Bytes that are ASCII digits, as the top bit of each of 8 bytes.
std::uint64_t DigitBytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  // A byte from '0' to '9': its top bit clear, and so are those of byte - '0' and byte + 0x46.
  const std::uint64_t low = w & ~kHigh;
  const std::uint64_t under = (low | kHigh) - 0x30 * kOnes;  // top bit clear below '0'
  const std::uint64_t over = low + 0x46 * kOnes;             // top bit set above '9'
  return under & ~over & ~w & kHigh;
}

// Bytes that are spaces, as the top bit of each of 8 bytes.
std::uint64_t SpaceBytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const std::uint64_t x = w ^ (0x20 * kOnes);  // 0 where a space was
  return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}

// Whether a mail record has nothing to report (offsets of the 240-byte record).
bool CleanMailRecord(const std::uint8_t* r, std::int64_t userRecords) {
  const std::uint8_t kind = r[0];
  int clean =
      static_cast<int>(kind == ' ') | static_cast<int>(kind == 'D') | static_cast<int>(kind == 'n');
  std::uint32_t date = 0;
  clean &= static_cast<int>(WholeNumber(r + 185, date)) & static_cast<int>(CalendarDay(date));
  clean &= static_cast<int>(ValidNumberBytes(r + 193));
  std::uint32_t user = 0;
  clean &= static_cast<int>(WholeNumber(r + 189, user)) &
           static_cast<int>(static_cast<std::int64_t>(user) <= userRecords);
  // The ZIP code (bytes 149-157): blank, 5 digits and 4 blanks, or 9 digits.
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kFirstFive = 0x0000008080808080u;
  const std::uint64_t zip = Load64(r + 149);
  const std::uint64_t digits = DigitBytes(zip);
  const std::uint64_t spaces = SpaceBytes(zip);
  const std::uint8_t last = r[157];
  const bool lastDigit = last >= '0' && last <= '9';
  const bool lastSpace = last == ' ';
  clean &= static_cast<int>(digits == kHigh && lastDigit) |
           static_cast<int>(spaces == kHigh && lastSpace) |
           static_cast<int>(digits == kFirstFive && spaces == (kHigh & ~kFirstFive) && lastSpace);
  clean &= kStatePairs[r[147] | r[148] << 8];
  return clean != 0;
}

MbfSingle NumberAt(Bytes bytes) {
  MbfSingle value;
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) value.bytes[i] = bytes[i];
  return value;
}

class Checker {
 public:
  Checker(Context& context, const Workspace& workspace)
      : context_(context), workspace_(workspace) {}

  std::vector<Finding>& findings() { return findings_; }

  void Add(const std::string& list, const std::string& file, std::int64_t record,
           std::string problem, std::string message) {
    findings_.push_back({list, file, record, std::move(problem), std::move(message)});
  }

  // The workspace's own findings: entries of the table that the programs never find,
  // and current.mai naming no registered list.
  void CheckWorkspace(const std::vector<lists::ListEntry>& table) {
    std::set<std::string> seen;
    for (const auto& list : table) {
      if (!seen.insert(list.Name()).second) {
        Add("", lists::kTableFile, list.tableRecord, "duplicate-name",
            "entry " + std::to_string(list.tableRecord) + " repeats the name " + list.Name() +
                " of an earlier entry; the programs never find it");
      }
    }
    // Locks that other workstations do not see: nothing keeps two of them from
    // rewriting one list at once.
    const std::string locks = UntrustedLocksOf(workspace_.files().root());
    if (!locks.empty()) {
      Add("", locks.substr(0, locks.find(": ")), 0, "locks",
          "the workspace is on " + locks.substr(locks.find(": ") + 2) +
              ", whose file locks other machines do not see: programs on two workstations "
              "can change a list at once (see the README, Sharing the lists)");
    }
    const std::string current = workspace_.CurrentName();
    if (!current.empty() && !lists::FindList(table, current)) {
      Add("", lists::kCurrentFile, 0, "current-unregistered",
          "names the list " + Quoted(current) + ", which mfnames.mai does not register");
    }
  }

  void CheckList(const lists::ListEntry& list) {
    const std::string name = list.Name();
    const UserFieldLayout layout = CheckDefinitions(list);
    const std::string mailName = list.FileName(".m");
    if (!workspace_.files().Exists(mailName)) {
      Add(name, mailName, 0, "missing-file",
          "the mail file of table entry " + std::to_string(list.tableRecord) + " is missing");
      return;
    }
    OpenedList opened = workspace_.OpenList(list, OpenMode::kShared);
    const RecordFile& mail = opened.mail;
    CheckLength(name, mailName, mail, MailRecord::kSize);
    const std::int64_t count = mail.RecordCount();

    // The user-fields file: its length against the definitions.
    std::int64_t userRecords = 0;
    const std::string userName = list.FileName(".um");
    std::optional<RecordFile> user;
    if (workspace_.files().Exists(userName)) {
      if (layout.recordLength > 0) {
        user.emplace(workspace_.Open(userName, static_cast<std::size_t>(layout.recordLength),
                                     OpenMode::kShared));
        CheckLength(name, userName, *user, static_cast<std::size_t>(layout.recordLength));
        userRecords = user->RecordCount();
      } else if (workspace_.Open(userName, 1, OpenMode::kShared).RecordCount() > 0) {
        Add(name, userName, 0, "user-length", "holds data but the list defines no user fields");
      }
    }

    Progress progress(context_, "checking " + name, count);
    RecordScanner scanner(mail);
    for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
      if (!CleanMailRecord(bytes.data(), userRecords)) {
        CheckRecord(name, mailName, scanner.recordNumber(),
                    MailRecord::Decode(bytes.first<MailRecord::kSize>()), userRecords, userName);
      }
      if (scanner.recordNumber() % 65536 == 0) progress.Update(scanner.recordNumber());
    }
    if (user) CheckUserRecords(list, userName, *user, layout);
    CheckSortedOrder(list, count);
  }

 private:
  UserFieldLayout CheckDefinitions(const lists::ListEntry& list) {
    // Set at the first undefined slot. With slots 1, 2 and 4 defined, slot 3 sets it and slot 4 is
    // reported; a slot reported this way still has its type tested.
    bool ended = false;
    for (std::size_t k = 0; k < list.entry.userFields.size(); ++k) {
      const UserFieldDef& def = list.entry.userFields[k];
      const std::string slot = "user field " + std::to_string(k + 1);
      if (!def.IsDefined()) {
        ended = true;
        continue;
      }
      if (ended) {
        Add(list.Name(), lists::kTableFile, list.tableRecord, "user-definition",
            "entry " + std::to_string(list.tableRecord) + ": " + slot +
                " is defined after an undefined slot; the programs never read it");
      }
      if (def.fieldType != 'C' && def.fieldType != 'D' && def.fieldType != 'N') {
        Add(list.Name(), lists::kTableFile, list.tableRecord, "user-definition",
            "entry " + std::to_string(list.tableRecord) + ": " + slot + " has the type " +
                Quoted(std::string(1, def.fieldType)) + ", not C, D or N");
      }
    }
    return LayoutOfUserFields(list.entry.userFields);
  }

  void CheckLength(const std::string& list, const std::string& name, const RecordFile& file,
                   std::size_t recordLength) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file.path(), error);
    if (error || size % recordLength == 0) return;
    Add(list, name, 0, "partial-record",
        "length " + std::to_string(size) + " is not a whole number of " +
            std::to_string(recordLength) + "-byte records (" +
            Counted(static_cast<std::int64_t>(size % recordLength), "byte", "bytes") +
            " after record " + std::to_string(size / recordLength) +
            (size % recordLength == 1 ? " is" : " are") + " never read)");
  }

  void CheckRecord(const std::string& list, const std::string& file, std::int64_t n,
                   const MailRecord& r, std::int64_t userRecords, const std::string& userName) {
    if (r.status != ' ' && r.status != 'D' && r.status != 'n') {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(r.status));
      Add(list, file, n, "status", std::string("status byte ") + code + " is not blank, D or n");
    }
    if (ValidNumber(r.date) && !ValidDate(r.date)) {
      Add(list, file, n, "date",
          "date " + FormatNumber(r.date) + " is not a YYMMDD date (bytes " + HexBytes(r.date) +
              ")");
    }
    for (const auto& [field, value] :
         {std::pair{"date", &r.date}, std::pair{"numeric field", &r.numeric},
          std::pair{"user-field pointer", &r.userFieldsRecNo}}) {
      if (!ValidNumber(*value)) {
        Add(list, file, n, "number",
            std::string(field) + " bytes " + HexBytes(*value) + " are not a valid number");
      }
    }
    const double pointer = r.userFieldsRecNo.ToDouble();
    if (pointer != 0 && (pointer < 1 || pointer != std::floor(pointer) ||
                         pointer > static_cast<double>(userRecords))) {
      Add(list, file, n, "user-pointer",
          "user-field pointer " + FormatNumber(r.userFieldsRecNo) + " is outside " + userName +
              " (" + Counted(userRecords, "record", "records") + ")");
    }
    const std::string zip = r.zip.Trimmed();
    if (!zip.empty()) {
      const bool digits =
          std::all_of(zip.begin(), zip.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits || (zip.size() != 5 && zip.size() != 9)) {
        Add(list, file, n, "zip", "ZIP code " + Quoted(r.zip.View()) + " is not 5 or 9 digits");
      }
    }
    if (!r.state.IsBlank() && StateCodes().count(UpperAscii(r.state.View())) == 0) {
      Add(list, file, n, "state", "state code " + Quoted(r.state.View()) + " is unknown");
    }
  }

  void CheckUserRecords(const lists::ListEntry& list, const std::string& userName,
                        const RecordFile& user, const UserFieldLayout& layout) {
    // The date and number fields, where they are in a record.
    struct NumberField {
      std::size_t offset;
      bool date;
    };
    std::vector<NumberField> numbers;
    // A field narrower than 4 bytes reads as its bytes and zeros: left to the full check.
    bool quick = true;
    for (int k = 0; k < layout.count; ++k) {
      const UserFieldDef& def = list.entry.userFields[static_cast<std::size_t>(k)];
      if (def.fieldType != 'D' && def.fieldType != 'N') continue;
      quick = quick && def.fieldLength >= 4;
      numbers.push_back({static_cast<std::size_t>(layout.offsets[static_cast<std::size_t>(k)]),
                         def.fieldType == 'D'});
    }
    if (numbers.empty()) return;
    const auto clean = [&numbers, quick](const std::uint8_t* record) {
      if (!quick) return false;
      for (const NumberField& field : numbers) {
        const std::uint8_t* b = record + field.offset;
        std::uint32_t value = 0;
        if (!ValidNumberBytes(b)) return false;
        if (field.date && !(WholeNumber(b, value) && CalendarDay(value))) return false;
      }
      return true;
    };
    RecordScanner scanner(user);
    for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
      if (clean(bytes.data())) continue;
      for (int k = 0; k < layout.count; ++k) {
        const UserFieldDef& def = list.entry.userFields[static_cast<std::size_t>(k)];
        if (def.fieldType != 'D' && def.fieldType != 'N') continue;
        const auto field =
            bytes.subspan(static_cast<std::size_t>(layout.offsets[static_cast<std::size_t>(k)]),
                          static_cast<std::size_t>(def.fieldLength));
        const MbfSingle value = NumberAt(field);
        const std::string label = "user field " + Quoted(def.fieldName.Trimmed());
        if (!ValidNumber(value)) {
          Add(list.Name(), userName, scanner.recordNumber(), "number",
              label + " bytes " + HexBytes(value) + " are not a valid number");
        } else if (def.fieldType == 'D' && !ValidDate(value)) {
          Add(list.Name(), userName, scanner.recordNumber(), "date",
              label + " " + FormatNumber(value) + " is not a YYMMDD date");
        }
      }
    }
  }

  void CheckSortedOrder(const lists::ListEntry& list, std::int64_t count) {
    const std::string sortName = list.FileName(".srt");
    if (!workspace_.files().Exists(sortName)) return;
    const RecordFile sorted = workspace_.Open(sortName, 4, OpenMode::kShared);
    CheckLength(list.Name(), sortName, sorted, 4);
    if (sorted.RecordCount() != count) {
      Add(list.Name(), sortName, 0, "sorted-length",
          "holds " + Counted(sorted.RecordCount(), "entry", "entries") + " for " +
              Counted(count, "record", "records") +
              "; formletter will not walk it (brightpost sort writes a new one)");
    }
    std::vector<bool> seen(static_cast<std::size_t>(count) + 1, false);
    RecordScanner scanner(sorted);
    for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
      std::uint32_t number = 0;
      if (WholeNumber(bytes.data(), number) && number >= 1 && number <= count &&
          !seen[static_cast<std::size_t>(number)]) {
        seen[static_cast<std::size_t>(number)] = true;
        continue;
      }
      const MbfSingle value = NumberAt(bytes);
      const double v = value.ToDouble();
      if (v < 1 || v != std::floor(v) || v > static_cast<double>(count)) {
        Add(list.Name(), sortName, scanner.recordNumber(), "sorted-range",
            "entry " + FormatNumber(value) + " is not a record of the list (1 to " +
                std::to_string(count) + ")");
        continue;
      }
      const auto index = static_cast<std::size_t>(v);
      if (seen[index]) {
        Add(list.Name(), sortName, scanner.recordNumber(), "sorted-repeat",
            "record " + FormatNumber(value) + " appears a second time");
      }
      seen[index] = true;
    }
  }

  static std::string FormatNumber(const MbfSingle& value) {
    char text[40];
    // Ten digits print 1024000 in full, where the default six of %g would give 1.024e+06.
    std::snprintf(text, sizeof text, "%.10g", value.ToDouble());
    return text;
  }

  Context& context_;
  const Workspace& workspace_;
  std::vector<Finding> findings_;
};

struct CheckArgs {
  std::string name;
  bool all = false;
  bool json = false;
};

std::string Line(const Finding& f) {
  std::string line = Cp437ToUtf8(f.file) + ": ";
  // Messages about the table already say "entry N", so the record number is added for other files,
  // as in "SMITH.m: record 2: ...".
  if (f.record > 0 && f.file != lists::kTableFile)
    line += "record " + std::to_string(f.record) + ": ";
  return line + f.message;
}

int RunCheck(Context& context, const CheckArgs& args) {
  if (args.all && !args.name.empty()) {
    throw CommandError(kExitUsage, "", "give a list NAME or --all, not both");
  }
  const Workspace workspace(context, Need::kWorkspace);
  Checker checker(context, workspace);
  std::vector<std::string> checked;
  const auto table = workspace.Table();
  RemoveImportLeftovers(workspace, table, "", *context.err);  // of a killed import
  if (args.all) {
    checker.CheckWorkspace(table);
    std::set<std::string> seen;
    for (const auto& list : table) {
      if (!seen.insert(list.Name()).second) continue;
      checker.CheckList(list);
      checked.push_back(list.Name());
    }
  } else {
    const std::string current = args.name.empty() ? workspace.CurrentName() : "";
    if (args.name.empty()) checker.CheckWorkspace(table);
    // A current.mai naming an unregistered list is the finding; there is no list to check.
    if (current.empty() || lists::FindList(table, current)) {
      const lists::ListEntry list = workspace.FindList(args.name);
      checker.CheckList(list);
      checked.push_back(list.Name());
    }
  }
  const auto& findings = checker.findings();
  if (args.json) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const Finding& f : findings) {
      all.push_back({{"list", Cp437ToUtf8(f.list)},
                     {"file", Cp437ToUtf8(f.file)},
                     {"record", f.record > 0 ? nlohmann::ordered_json(f.record) : nullptr},
                     {"problem", f.problem},
                     {"message", f.message}});
    }
    nlohmann::ordered_json lists = nlohmann::ordered_json::array();
    for (const auto& name : checked) lists.push_back(Cp437ToUtf8(name));
    const nlohmann::ordered_json report = {
        {"lists", lists}, {"problems", findings.size()}, {"findings", all}};
    *context.out << report.dump(2) << '\n';
  } else {
    for (const Finding& f : findings) *context.out << Line(f) << '\n';
    std::string names;
    for (const auto& name : checked) names += (names.empty() ? "" : ", ") + Cp437ToUtf8(name);
    *context.out << (findings.empty() ? std::string("no problems")
                                      : std::to_string(findings.size()) +
                                            (findings.size() == 1 ? " problem" : " problems"))
                 << " found (" << (names.empty() ? std::string("no lists") : names) << ")\n";
  }
  return findings.empty() ? kExitOk : kExitProblems;
}

}  // namespace

RunFunction SetupCheck(CLI::App& sub) {
  auto args = std::make_shared<CheckArgs>();
  sub.footer(
      "Checks the list NAME (default: the current list, and then also current.mai and the\n"
      "table) or, with --all, every registered list and the table, and prints one line per\n"
      "finding, FILE: record N: what is wrong. It reports: a file length that is not a\n"
      "whole number of records; status bytes other than blank, D and n; numbers whose\n"
      "stored bytes are not a valid number (exponent 0 with other bytes set); dates that\n"
      "are not YYMMDD calendar days (the record's date and user fields of type D); ZIP\n"
      "codes that are not 5 or 9 digits; state codes that are not a state, DC, a territory\n"
      "or a military code (blank ZIP codes and states are not findings); a sorted-order\n"
      "file of the wrong length or with entries outside the list or repeated; a user-fields\n"
      "file whose length does not match the field definitions; user-field pointers\n"
      "outside that file; user-field definitions the programs cannot use; table entries\n"
      "whose mail file is missing or whose name an earlier entry already has; current.mai\n"
      "naming an unregistered list; a workspace on a mount whose file locks other\n"
      "machines do not see (NFS mounted nolock or with local locks, SMB mounted nobrl,\n"
      "FUSE, 9p). Exit status 1 when anything was found.");
  sub.add_option("name", args->name, "the list (default: the current list)")->type_name("NAME");
  sub.add_flag("--all", args->all, "check every registered list");
  sub.add_flag("--json", args->json, "print the report as JSON for scripts");
  return [args](Context& context) { return RunCheck(context, *args); };
}

}  // namespace brightpost::cli
