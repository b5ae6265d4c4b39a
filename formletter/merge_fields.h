#pragma once
// The values each field letter of the merge export writes for one mail record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format/codec.h"
#include "common/format/mail_record.h"
#include "formletter/date_format.h"
#include "formletter/merge_writer.h"

namespace brightpost::formletter {

// The texts of stored 4-byte values (dates or numbers), each made once and then looked up
// by the value's bytes in a small table (a slot keeps the last value that fell into it):
// the values of a list repeat, and making a text costs more than finding it.
class StoredValueTexts {
 public:
  static constexpr std::size_t kLongest = 40;

  StoredValueTexts() : entries_(kEntries) {}
  // The text of `value`; `make(value, buffer)` makes it when it is not in the table.
  template <class Make>
  std::string_view Get(const MbfSingle& value, Make&& make) {
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
      key |= static_cast<std::uint32_t>(value.bytes[i]) << (8 * i);
    }
    Entry& entry = entries_[(key * 2654435761u) >> (32 - kBits)];
    if (!entry.filled || entry.key != key) {
      std::array<char, kLongest> buffer;
      const std::string_view text = make(value, buffer);
      entry.length = static_cast<std::uint8_t>(std::min(text.size(), kLongest));
      std::copy_n(text.begin(), entry.length, entry.text.begin());
      entry.key = key;
      entry.filled = true;
    }
    return {entry.text.data(), entry.length};
  }

 private:
  static constexpr int kBits = 11;
  static constexpr std::size_t kEntries = std::size_t{1} << kBits;
  struct Entry {
    std::uint32_t key = 0;
    bool filled = false;
    std::uint8_t length = 0;
    std::array<char, kLongest> text;
  };
  std::vector<Entry> entries_;
};

// Formats the field slots of mail records with the run's user-field definitions,
// date format ('1' will do when no date field was chosen) and generic salutation.
// Holds no file; the caller reads the records.
class StoredText;

class MergeFieldFormatter {
 public:
  MergeFieldFormatter(const std::array<UserFieldDef, 10>& userFields, char dateFormat,
                      std::string genericSalutation);

  // Appends the value(s) of one slot: one value for A-O and the digits, six for P,
  // none for a user field whose type is not C, D or N (nor for any other slot
  // character, or the digit of an undefined field). recordNumber is the mail
  // record's number (slot O); userRecord is its .um record, nullopt when the
  // record has none or it could not be read (its digit slots are then empty).
  void AppendSlot(char slot, const MailRecord& record, std::int64_t recordNumber,
                  std::optional<Bytes> userRecord, MergeWriter& writer) const;

  // Every slot of fieldSlots in order, then the end of the output record.
  void WriteRecord(std::string_view fieldSlots, const MailRecord& record, std::int64_t recordNumber,
                   std::optional<Bytes> userRecord, MergeWriter& writer) const;
  // The same into the delimited form without a virtual call per value (the walk's path).
  void WriteRecord(std::string_view fieldSlots, const MailRecord& record, std::int64_t recordNumber,
                   std::optional<Bytes> userRecord, DelimitedWriter& writer) const;

 private:
  // The values of the slots in order, for any writer type (defined in the .cc). Each is
  // inlined whole into its caller, so that the delimited form's cursor stays in a register
  // from the first value of a record to its last.
  template <class Writer>
  [[gnu::always_inline]] void AppendSlotsTo(std::string_view slots, const MailRecord& record,
                                            std::int64_t recordNumber,
                                            const std::optional<Bytes>& userRecord, Writer& writer,
                                            const StoredText* text) const;
  // The slots whose values are computed rather than stored text (K, L, O, P, digits).
  template <class Writer>
  [[gnu::always_inline]] void AppendComputedSlot(char slot, const MailRecord& record,
                                                 std::int64_t recordNumber,
                                                 const std::optional<Bytes>& userRecord,
                                                 Writer& writer) const;
  template <class Writer>
  [[gnu::always_inline]] void AppendUserField(std::size_t index, const MailRecord& record,
                                              const std::optional<Bytes>& userRecord,
                                              Writer& writer) const;

  // A slot of the delimited form: for a stored text field whose record bytes may be read
  // DelimitedWriter::kPaddedValue on, its place in the record (width 0 for any other
  // slot), so that a record without double quotes writes such fields without a switch.
  struct SlotStep {
    char slot = 0;
    std::uint8_t offset = 0;
    std::uint8_t width = 0;
  };
  static SlotStep StepOf(char slot);
  // The most that the values of a slot write in the delimited form.
  std::size_t SlotRoom(char slot) const;

  // The number's text at `out` (room for StoredValueTexts::kLongest); returns its end.
  char* WriteNumber(const MbfSingle& value, char* out) const;

  std::array<UserFieldDef, 10> userFields_;
  UserFieldLayout layout_;
  // Each user field as the digit slots write it: looked at once, not per record.
  static constexpr char kNoValue = 0;  // a type other than C, D and N
  struct UserSlot {
    bool defined = false;
    char type = kNoValue;  // 'C', 'D', 'N' or kNoValue
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  std::array<UserSlot, 10> userSlots_{};
  DateWriter dates_;  // in the run's date format
  std::string genericSalutation_;
  std::string paddedSalutation_;  // the same with NameParts::kReadable blanks after it
  mutable StoredValueTexts numbers_;
  mutable std::string roomSlots_;        // the slots of the last record written,
  mutable std::size_t room_ = 0;         // and the most their values write,
  mutable bool storedText_ = false;      // and whether any is a stored text field,
  mutable std::vector<SlotStep> steps_;  // and each slot's step
};

}  // namespace brightpost::formletter
