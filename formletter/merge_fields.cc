#include "formletter/merge_fields.h"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <utility>

#include "formletter/date_format.h"
#include "formletter/selection_names.h"
#include "selection/name_parse.h"
#include "selection/text_format.h"
#include "selection/user_fields.h"

namespace brightpost::formletter {

MergeFieldFormatter::MergeFieldFormatter(const std::array<UserFieldDef, 10>& userFields,
                                         char dateFormat, std::string genericSalutation)
    : userFields_(userFields),
      layout_(LayoutOfUserFields(userFields)),
      dateFormat_(dateFormat),
      genericSalutation_(std::move(genericSalutation)),
      paddedSalutation_(genericSalutation_ + std::string(NameParts::kReadable, ' ')) {}

using ValueBuffer = std::array<char, StoredValueTexts::kLongest>;

// Dates are made from the stored bits each time (a list's dates repeat too little for a
// table to keep them); numbers that are whole quarters too, any other through the table.
char* MergeFieldFormatter::WriteNumber(const MbfSingle& value, char* out) const {
  if (char* const end = WriteQuarterNumber(value, out)) return end;
  const std::string_view text = numbers_.Get(value, [](const MbfSingle& v, ValueBuffer& table) {
    NumberBuffer buffer;
    const std::string_view made = NumberText(v, buffer);
    const auto end = std::copy(made.begin(), made.end(), table.begin());
    return std::string_view(table.data(), static_cast<std::size_t>(end - table.begin()));
  });
  return std::copy(text.begin(), text.end(), out);
}

// A value that make(out) writes at `out` and returns the end of, kMadeRoom characters at
// most: straight into the line of the delimited form, through a buffer for another writer.
constexpr std::size_t kMadeRoom = std::max(kDateRoom, StoredValueTexts::kLongest);

template <class Writer, class Make>
void AppendMade(Writer& writer, Make&& make) {
  if constexpr (std::is_same_v<Writer, DelimitedWriter>) {
    writer.AppendMadeValue(kMadeRoom, make);
  } else {
    std::array<char, kMadeRoom> buffer;
    const char* const end = make(buffer.data());
    writer.AppendValue(
        std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
  }
}

// The stored text fields are cleaned straight into the writer, inside the loop over the
// slots: a walk writes several million of them.
template <class Writer>
void MergeFieldFormatter::AppendSlotsTo(std::string_view slots, const MailRecord& record,
                                        std::int64_t recordNumber, std::optional<Bytes> userRecord,
                                        Writer& writer) const {
  for (const char slot : slots) {
    switch (slot) {
      case 'A':
        writer.AppendCleanValue(record.company.View());
        break;
      case 'B':
        // Only a record without any name gets the generic salutation here.
        if (record.firstName.IsBlank() && record.lastName.IsBlank()) {
          writer.AppendValue(genericSalutation_);
        } else {
          writer.AppendCleanValue(record.firstName.View());
        }
        break;
      case 'C':
        writer.AppendCleanValue(record.lastName.View());
        break;
      case 'D':
        writer.AppendCleanValue(record.address1.View());
        break;
      case 'E':
        writer.AppendCleanValue(record.address2.View());
        break;
      case 'F':
        writer.AppendCleanValue(record.city.View());
        break;
      case 'G':
        writer.AppendCleanValue(record.state.View());
        break;
      case 'H': {
        ZipBuffer zip;
        writer.AppendCleanValue(ZipText(record.zip.View(), zip));
        break;
      }
      case 'I':
        writer.AppendCleanValue(record.selectCodes.View());
        break;
      case 'J':
        writer.AppendCleanValue(record.phone.View());
        break;
      case 'M':
        writer.AppendCleanValue(record.dataLine.View());
        break;
      case 'N':
        writer.AppendCleanValue(record.carrierRoute.View());
        break;
      default:
        AppendComputedSlot(slot, record, recordNumber, userRecord, writer);
        break;
    }
  }
}

template <class Writer>
void MergeFieldFormatter::AppendComputedSlot(char slot, const MailRecord& record,
                                             std::int64_t recordNumber,
                                             std::optional<Bytes> userRecord,
                                             Writer& writer) const {
  switch (slot) {
    case 'K':
      // The record's date of 0 is "no date"; a user field's 0 is printed (below).
      if (record.date.IsZero()) return writer.AppendValue("");
      // A date's text has no double quote and ends in a digit: cleaning leaves it as is.
      return AppendMade(writer,
                        [&](char* out) { return WriteDate(record.date, dateFormat_, out); });
    case 'L':
      return AppendMade(writer, [&](char* out) { return WriteNumber(record.numeric, out); });
    case 'O':
      // 19 digits at most, well within the room.
      return AppendMade(
          writer, [&](char* out) { return std::to_chars(out, out + kMadeRoom, recordNumber).ptr; });
    case 'P': {
      // The generic salutation from its padded copy: every part may be read as far as
      // the delimited form's one copy of a constant size reads.
      static_assert(NameParts::kReadable >= DelimitedWriter::kPaddedValue);
      const NameParts name(
          record.firstName.View(), record.lastName.View(),
          std::string_view(paddedSalutation_).substr(0, genericSalutation_.size()));
      const auto put = [&writer](std::string_view part) {
        if constexpr (std::is_same_v<Writer, DelimitedWriter>) {
          writer.AppendPaddedValue(part);
        } else {
          writer.AppendValue(part);
        }
      };
      put(name.title);
      put(name.first);
      put(name.middleInitial);
      put(name.last);
      put(name.suffix);
      put(name.salutation);
      return;
    }
    default:
      if (slot >= '0' && slot <= '9') {
        AppendUserField(static_cast<std::size_t>(slot - '0'), record, userRecord, writer);
      }
      return;
  }
}

template <class Writer>
void MergeFieldFormatter::AppendUserField(std::size_t index, const MailRecord& record,
                                          std::optional<Bytes> userRecord, Writer& writer) const {
  const UserFieldDef& field = userFields_[index];
  if (!field.IsDefined()) return;
  if (record.userFieldsRecNo.IsZero()) return writer.AppendValue("");
  const char type = field.fieldType;
  if (type != 'C' && type != 'D' && type != 'N') return;  // no value at all
  if (!userRecord) return writer.AppendValue("");
  const Bytes bytes = UserFieldBytes(*userRecord, userFields_, layout_, index);
  switch (type) {
    case 'C':
      return writer.AppendCleanValue(UserFieldText(bytes));
    case 'D': {
      const MbfSingle value = UserFieldNumber(bytes);
      return AppendMade(writer, [&](char* out) { return WriteDate(value, dateFormat_, out); });
    }
    default: {
      const MbfSingle value = UserFieldNumber(bytes);
      return AppendMade(writer, [&](char* out) { return WriteNumber(value, out); });
    }
  }
}

void MergeFieldFormatter::AppendSlot(char slot, const MailRecord& record, std::int64_t recordNumber,
                                     std::optional<Bytes> userRecord, MergeWriter& writer) const {
  AppendSlotsTo(std::string_view(&slot, 1), record, recordNumber, userRecord, writer);
}

void MergeFieldFormatter::WriteRecord(std::string_view fieldSlots, const MailRecord& record,
                                      std::int64_t recordNumber, std::optional<Bytes> userRecord,
                                      MergeWriter& writer) const {
  AppendSlotsTo(fieldSlots, record, recordNumber, userRecord, writer);
  writer.EndRecord();
}

void MergeFieldFormatter::WriteRecord(std::string_view fieldSlots, const MailRecord& record,
                                      std::int64_t recordNumber, std::optional<Bytes> userRecord,
                                      DelimitedWriter& writer) const {
  AppendSlotsTo(fieldSlots, record, recordNumber, userRecord, writer);
  writer.EndRecord();
}

}  // namespace brightpost::formletter
