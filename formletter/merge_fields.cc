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
      genericSalutation_(std::move(genericSalutation)) {}

using ValueBuffer = std::array<char, StoredValueTexts::kLongest>;

// Dates are made from the stored bits each time (a list's dates repeat too little for a
// table to keep them); numbers that are whole quarters too, any other through the table.
std::string_view MergeFieldFormatter::DateOf(const MbfSingle& value, DateBuffer& out) const {
  return FormatDate(value, dateFormat_, out);
}

std::string_view MergeFieldFormatter::NumberOf(const MbfSingle& value, NumberBuffer& out) const {
  std::string_view text;
  if (QuarterNumberText(value, out, text)) return text;
  return numbers_.Get(value, [](const MbfSingle& v, ValueBuffer& table) {
    NumberBuffer buffer;
    const std::string_view made = NumberText(v, buffer);
    const auto end = std::copy(made.begin(), made.end(), table.begin());
    return std::string_view(table.data(), static_cast<std::size_t>(end - table.begin()));
  });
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
      {
        // A date's text has no double quote and ends in a digit: cleaning leaves it as is.
        DateBuffer date;
        return writer.AppendValue(DateOf(record.date, date));
      }
    case 'L': {
      NumberBuffer number;
      return writer.AppendValue(NumberOf(record.numeric, number));
    }
    case 'O': {
      std::array<char, 24> digits;
      const char* end =
          std::to_chars(digits.data(), digits.data() + digits.size(), recordNumber).ptr;
      return writer.AppendValue(
          std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }
    case 'P': {
      const NameParts name(record.firstName.View(), record.lastName.View(), genericSalutation_);
      writer.AppendValue(name.title);
      writer.AppendValue(name.first);
      writer.AppendValue(name.middleInitial);
      writer.AppendValue(name.last);
      writer.AppendValue(name.suffix);
      writer.AppendValue(name.salutation);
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
      DateBuffer date;
      return writer.AppendValue(DateOf(UserFieldNumber(bytes), date));
    }
    default: {
      NumberBuffer number;
      return writer.AppendValue(NumberOf(UserFieldNumber(bytes), number));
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
