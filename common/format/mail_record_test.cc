/*
 * Checks the 240-byte mail record and the 264-byte table entry byte by byte, then the user-field
 * layout and the lookup form of list names. Images made by hand or from an arithmetic pattern are
 * decoded, compared field by field and encoded again; the fixed image also catches a mistake that
 * decoding and encoding share, which a round trip alone would hide. HandWrittenRecord builds such
 * an image as text and Bytes turns it into the octets Decode takes. The tests share no state, so
 * they can run in any order.
 */
#include "common/format/mail_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brightpost {
namespace {

// Each char converts to an octet modulo 256, so 0xAD stays 0xAD even where char is signed. In this
// unnamed namespace the function hides the span alias of the same name from codec.h.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A hand-written record image: every field holds a value that shows its place.
std::string HandWrittenRecord() {
  std::string r;
  r += "D";
  r += "Acme Widgets Incorporated     ";    // company 30
  r += "Mr. John Q.         ";              // firstName 20
  r += "Smith Jr.           ";              // lastName 20
  r += "123 Main Street               ";    // address1 30
  r += "Suite 400                     ";    // address2 30
  r += "SPRINGFIELD     ";                  // city 16
  r += "IL";                                // state 2
  r += "627011234";                         // zip 9
  r += "ABC       ";                        // selectCodes 10
  r += "(217) 555-0100   ";                 // phone 17
  // 0x94 is 148, and the mantissa with its hidden bit is 0xD4AD40 = 13937984; scaled by 2^(148 -
  // 129 - 23) = 1/16 that gives 871124.
  r += std::string("\x40\xAD\x54\x94", 4);  // date 871124
  // The explicit length is needed: built from the literal alone, the string would end at the first
  // NUL byte and every later field would move forward.
  r += std::string("\x00\x00\x00\x81", 4);  // userFieldsRecNo 1
  r += std::string("\x00\x00\x20\x84", 4);  // numeric 10
  r += "data line here ";                   // dataLine 15
  r += "C001";                              // carrierRoute 4
  // Exponent bytes 0x81 to 0x86 with an empty mantissa give 1, 2, 4, 8, 16 and 32, so two index
  // words that change places are noticed.
  for (int i = 0; i < 6; ++i) r += std::string("\x00\x00\x00", 3) + static_cast<char>(0x81 + i);
  return r;
}

// The status byte: 'D' is deleted for every program; bulk mail order also takes 'n'.
TEST(MailRecord, StatusBytesDeletedAndDeletedInBulkMailOrder) {
  const struct {
    char status;
    bool deleted;
    bool bulkMailDeleted;
  } kCases[] = {{' ', false, false}, {'D', true, true},   {'n', false, true},
                {'d', false, false}, {'N', false, false}, {'\0', false, false}};
  // 'd' and 'N' are in the table because the status test is case-sensitive: neither counts as
  // deleted in either sense.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("status '") + c.status + "'");
    MailRecord r;
    r.status = c.status;
    EXPECT_EQ(r.IsDeleted(), c.deleted);
    EXPECT_EQ(r.IsBulkMailDeleted(), c.bulkMailDeleted);
    EXPECT_EQ(IsDeletedStatus(static_cast<std::uint8_t>(c.status)), c.deleted);
  }
}

TEST(MailRecord, DecodesEveryFieldFromItsOffset) {
  const std::string image = HandWrittenRecord();
  // Must stop the test on failure: the span below claims 240 bytes whatever the vector holds, and
  // a shorter image would be read past its end.
  ASSERT_EQ(image.size(), MailRecord::kSize);
  const auto bytes = Bytes(image);
  const MailRecord r = MailRecord::Decode(std::span<const std::uint8_t, 240>(bytes.data(), 240));
  EXPECT_TRUE(r.IsDeleted());
  EXPECT_EQ(r.company.Trimmed(), "Acme Widgets Incorporated");
  EXPECT_EQ(r.firstName.Trimmed(), "Mr. John Q.");
  EXPECT_EQ(r.lastName.Trimmed(), "Smith Jr.");
  EXPECT_EQ(r.address1.Trimmed(), "123 Main Street");
  EXPECT_EQ(r.address2.Trimmed(), "Suite 400");
  EXPECT_EQ(r.city.Trimmed(), "SPRINGFIELD");
  EXPECT_EQ(r.state.Trimmed(), "IL");
  EXPECT_EQ(r.zip.Trimmed(), "627011234");
  EXPECT_EQ(r.selectCodes.Trimmed(), "ABC");
  EXPECT_EQ(r.phone.Trimmed(), "(217) 555-0100");
  EXPECT_EQ(r.date.ToDouble(), 871124.0);
  EXPECT_EQ(r.userFieldsRecNo.ToDouble(), 1.0);
  EXPECT_EQ(r.numeric.ToDouble(), 10.0);
  // Compared at full width because the 15th character is a blank that Trimmed would drop; the
  // 14-character value stored below is padded back to the same bytes.
  EXPECT_EQ(r.dataLine.View(), "data line here ");
  EXPECT_EQ(r.carrierRoute.Trimmed(), "C001");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.indexWords[i].ToDouble(), 1 << i) << i;

  // Building the same record from values gives the same bytes.
  MailRecord built;
  built.status = 'D';
  built.company = "Acme Widgets Incorporated";
  built.firstName = "Mr. John Q.";
  built.lastName = "Smith Jr.";
  built.address1 = "123 Main Street";
  built.address2 = "Suite 400";
  built.city = "SPRINGFIELD";
  built.state = "IL";
  built.zip = "627011234";
  built.selectCodes = "ABC";
  built.phone = "(217) 555-0100";
  built.date = MbfSingle::FromWhole(871124);
  built.userFieldsRecNo = MbfSingle::FromWhole(1);
  built.numeric = MbfSingle::FromWhole(10);
  built.dataLine = "data line here";
  built.carrierRoute = "C001";
  for (int i = 0; i < 6; ++i) built.indexWords[i] = MbfSingle::FromWhole(1 << i);
  const auto encoded = built.Encode();
  EXPECT_EQ(std::string(encoded.begin(), encoded.end()), image);
}

TEST(MailRecord, TheUserFieldsRecordNumberLiesWhereItsOffsetSays) {
  MailRecord r;
  // 12345 is stored as 00 E4 40 8E. The numbers on both sides are zero by default, so an offset
  // wrong by even one byte does not match.
  r.userFieldsRecNo = MbfSingle::FromWhole(12345);
  const auto bytes = r.Encode();
  EXPECT_TRUE(std::equal(r.userFieldsRecNo.bytes.begin(), r.userFieldsRecNo.bytes.end(),
                         bytes.begin() + MailRecord::kUserFieldsRecNoAt));
}

TEST(MailRecord, KeepsAll240BytesWhateverTheyHold) {
  // Every byte different from its neighbours, including MBF forms that decode to 0
  // (exponent 0 with other bytes set) and a status that is neither blank nor D.
  std::array<std::uint8_t, MailRecord::kSize> image;
  // As 37 is odd, the pattern repeats only after 256 bytes, so before the two changes below no two
  // of the 240 positions hold the same value and a shifted field shows.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
  image[0] = 'n';
  image[185 + 3] = 0;  // date exponent 0: reads 0 but the mantissa bytes stay
  const MailRecord r = MailRecord::Decode(image);
  EXPECT_EQ(r.status, 'n');
  EXPECT_EQ(r.date.ToDouble(), 0.0);
  EXPECT_EQ(r.Encode(), image);
  // Changing one field changes only its bytes.
  MailRecord changed = r;
  changed.city = "Chicago";
  const auto after = changed.Encode();
  for (std::size_t i = 0; i < image.size(); ++i) {
    // The city starts at 1 + 30 + 20 + 20 + 30 + 30 = 131 and is 16 wide, so only offsets 131 to
    // 146 may differ.
    if (i >= 131 && i < 147) continue;
    ASSERT_EQ(after[i], image[i]) << "offset " << i;
  }
  EXPECT_EQ(std::string(after.begin() + 131, after.begin() + 147), "Chicago         ");
}

TEST(MailRecord, DefaultIsBlankActiveRecord) {
  const auto bytes = MailRecord().Encode();
  // Status and the text fields up to the phone are blanks; the three numbers at 185 to 196 are
  // zero bytes, which read as 0. The same split follows for the data line with carrier route and
  // for the index words.
  for (std::size_t i = 0; i < 185; ++i) ASSERT_EQ(bytes[i], ' ') << i;
  for (std::size_t i = 185; i < 197; ++i) ASSERT_EQ(bytes[i], 0) << i;
  for (std::size_t i = 197; i < 216; ++i) ASSERT_EQ(bytes[i], ' ') << i;
  for (std::size_t i = 216; i < 240; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(FileTableEntry, DecodesSlotsAndKeepsAll264Bytes) {
  std::array<std::uint8_t, FileTableEntry::kSize> image;
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 53 + 5);
  const std::string head = std::string("SMITH   ") + "/data/lists/" + std::string(18, ' ');
  ASSERT_EQ(head.size(), 38u);
  std::copy(head.begin(), head.end(), image.begin());
  // Slot 1: C "Member since   " length 6; slot 10: N "Balance" length -3 (not defined).
  const std::string slot1 = std::string("CMember since   ") + '\x06' + '\x00';
  // The slots start at 38 + 46 = 84. The length bytes are appended as single chars, so the NUL
  // high byte is kept.
  std::copy(slot1.begin(), slot1.end(), image.begin() + 84);
  const std::string slot10 = std::string("NBalance        ") + '\xFD' + '\xFF';
  // The tenth slot starts at 84 + 162 = 246 and ends with the entry at 264. FD FF is little-endian
  // 0xFFFD, which is -3 as a signed 16-bit value.
  std::copy(slot10.begin(), slot10.end(), image.begin() + 84 + 9 * 18);

  const FileTableEntry e = FileTableEntry::Decode(image);
  EXPECT_EQ(e.name.View(), "SMITH   ");
  EXPECT_EQ(e.path.Trimmed(), "/data/lists/");
  for (std::size_t i = 0; i < 46; ++i) ASSERT_EQ(e.carriedSettings[i], image[38 + i]) << i;
  EXPECT_EQ(e.userFields[0].fieldType, 'C');
  EXPECT_EQ(e.userFields[0].fieldName.Trimmed(), "Member since");
  EXPECT_EQ(e.userFields[0].fieldLength, 6);
  EXPECT_TRUE(e.userFields[0].IsDefined());
  EXPECT_EQ(e.userFields[9].fieldType, 'N');
  EXPECT_EQ(e.userFields[9].fieldLength, -3);
  EXPECT_FALSE(e.userFields[9].IsDefined());
  // Slots 2 to 9 still hold pattern bytes, so this also covers field types and lengths that mean
  // nothing.
  EXPECT_EQ(e.Encode(), image);
}

TEST(UserFieldLayout, CountsWidthsAndOffsets) {
  std::array<UserFieldDef, 10> fields{};
  fields[0] = {'C', "Name", 10};
  fields[1] = {'D', "Joined", 4};
  fields[2] = {'N', "Amount", 6};
  const UserFieldLayout layout = LayoutOfUserFields(fields);
  EXPECT_EQ(layout.count, 3);
  EXPECT_EQ(layout.recordLength, 20);
  EXPECT_EQ(layout.offsets[0], 0);
  EXPECT_EQ(layout.offsets[1], 10);
  EXPECT_EQ(layout.offsets[2], 14);

  const UserFieldLayout none = LayoutOfUserFields(std::array<UserFieldDef, 10>{});
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.recordLength, 0);

  // A negative length takes no room.
  fields[1].fieldLength = -4;
  fields[3] = {'C', "Notes", 5};
  const UserFieldLayout gap = LayoutOfUserFields(fields);
  // Slots 1, 3 and 4 count, with widths 10 + 6 + 5 = 21. Were the -4 added instead of skipped,
  // slot 3 would start at 6 rather than 10.
  EXPECT_EQ(gap.count, 3);
  EXPECT_EQ(gap.recordLength, 21);
  EXPECT_EQ(gap.offsets[2], 10);
  EXPECT_EQ(gap.offsets[3], 16);
}

TEST(NormaliseListName, UpperCasesAndFitsToEight) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"smith", "SMITH   "}, {"SMITH", "SMITH   "}, {"longername", "LONGERNA"},
               {"", "        "},      {"a-b_1", "A-B_1   "}, {"Mixed9zz", "MIXED9ZZ"}};
  // View keeps trailing blanks, so the padding is compared as well as the letters; "longername"
  // loses its last two characters.
  for (const auto& c : cases) EXPECT_EQ(NormaliseListName(c.in).View(), c.out) << c.in;
}

}  // namespace
}  // namespace brightpost
