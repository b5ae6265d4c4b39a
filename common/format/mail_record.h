#pragma once
// The mail list's records: the 240-byte MailRecord of a list's .m file, the
// 264-byte FileTableEntry of mfnames.mai and the 8-byte current.mai record.
// Byte layouts are described in docs/file_formats.md.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/format/codec.h"

namespace brightpost {

// The status byte (byte 0 of a mail record): 'D' marks a deleted record, a blank an active
// one. 'n' also occurs; only the merge export's bulk mail order looks at it, as deleted.
constexpr char kDeletedStatus = 'D';
constexpr char kBulkMailDeletedStatus = 'n';

// A record deleted: the one test every program and the command make (filter, city fixer,
// merge of two lists, counts, tables).
constexpr bool IsDeletedStatus(std::uint8_t status) { return status == kDeletedStatus; }
// A record that bulk mail order counts as deleted ('D' or 'n'): the merge export's walk in
// that order ends (forwards) or passes over (backwards) at it.
constexpr bool IsBulkMailDeletedStatus(std::uint8_t status) {
  return status == kDeletedStatus || status == kBulkMailDeletedStatus;
}

struct MailRecord {
  static constexpr std::size_t kSize = 240;

  char status = ' ';  // see kDeletedStatus
  TextField<30> company;
  TextField<20> firstName;
  TextField<20> lastName;
  TextField<30> address1;
  TextField<30> address2;
  TextField<16> city;
  TextField<2> state;
  TextField<9> zip;  // 5-digit ZIP then the 4-digit add-on (blank when absent)
  TextField<10> selectCodes;
  TextField<17> phone;
  MbfSingle date;             // YYMMDD; 0 = no date
  MbfSingle userFieldsRecNo;  // record of the .um file; 0 = none
  MbfSingle numeric;
  TextField<15> dataLine;
  TextField<4> carrierRoute;
  std::array<MbfSingle, 6> indexWords{};

  // Where userFieldsRecNo lies in the 240 bytes, for a walk that needs only that field.
  static constexpr std::size_t kUserFieldsRecNoAt = 189;

  bool IsDeleted() const { return IsDeletedStatus(static_cast<std::uint8_t>(status)); }
  bool IsBulkMailDeleted() const {
    return IsBulkMailDeletedStatus(static_cast<std::uint8_t>(status));
  }
  // Decoding and encoding keep every byte: Encode(Decode(b)) == b.
  static MailRecord Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> out) const;
  std::array<std::uint8_t, kSize> Encode() const;

  friend bool operator==(const MailRecord&, const MailRecord&) = default;
};

// One user-defined field slot of a FileTableEntry (18 bytes).
struct UserFieldDef {
  static constexpr std::size_t kSize = 18;

  char fieldType = ' ';  // 'C' character, 'D' date, 'N' numeric
  TextField<15> fieldName;
  std::int16_t fieldLength = 0;  // width in the .um record; <= 0: slot not defined

  bool IsDefined() const { return fieldLength > 0; }
  friend bool operator==(const UserFieldDef&, const UserFieldDef&) = default;
};

// One entry of the filename table mfnames.mai (264 bytes).
struct FileTableEntry {
  static constexpr std::size_t kSize = 264;

  TextField<8> name;   // upper case
  TextField<30> path;  // directory prefix ending with its separator; blank = working directory
  std::array<std::uint8_t, 46>
      carriedSettings{};  // offsets 38-83, not interpreted, kept as they are
  std::array<UserFieldDef, 10> userFields{};

  static FileTableEntry Decode(std::span<const std::uint8_t, kSize> bytes);
  void Encode(std::span<std::uint8_t, kSize> out) const;
  std::array<std::uint8_t, kSize> Encode() const;

  friend bool operator==(const FileTableEntry&, const FileTableEntry&) = default;
};

// Number of defined user fields (slots 1..n with fieldLength > 0) and their total width,
// which is the record length of the list's .um file.
struct UserFieldLayout {
  int count = 0;
  int recordLength = 0;
  std::array<int, 10> offsets{};  // offset of field k within the .um record
};
UserFieldLayout LayoutOfUserFields(const std::array<UserFieldDef, 10>& fields);

// current.mai: record length 8, record 1 holds the current list's name.
inline constexpr std::size_t kCurrentNameSize = 8;

// The lookup form of a list name: a-z upper-cased, padded with blanks or cut to 8.
TextField<8> NormaliseListName(std::string_view name);

// Why a list name (from current.mai or the table) cannot name the list's files, or nullptr
// when it can. A list name is a name: a path separator ('/' or '\\') would reach files
// outside the list's folder, and a NUL byte would cut every file name short.
const char* ListNameProblem(std::string_view name);
// Why a table entry's path cannot be used, or nullptr: a NUL byte would make every
// file of the list (.m, .um, .srt, ...) the same name. The path may point anywhere.
const char* ListPathProblem(std::string_view path);

}  // namespace brightpost
