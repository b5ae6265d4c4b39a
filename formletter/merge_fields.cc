#include "formletter/merge_fields.h"

#include <utility>

#include "formletter/date_format.h"
#include "formletter/name_parse.h"
#include "formletter/text_format.h"
#include "formletter/user_fields.h"

namespace brightpost::formletter {

MergeFieldFormatter::MergeFieldFormatter(const std::array<UserFieldDef, 10>& userFields,
                                         char dateFormat, std::string genericSalutation)
    : userFields_(userFields),
      layout_(LayoutOfUserFields(userFields)),
      dateFormat_(dateFormat),
      genericSalutation_(std::move(genericSalutation)) {}

void MergeFieldFormatter::AppendSlot(char slot, const MailRecord& record, std::int64_t recordNumber,
                                     std::optional<Bytes> userRecord, MergeWriter& writer) const {
  switch (slot) {
    case 'A':
      return writer.AppendValue(CleanText(record.company.View()));
    case 'B': {
      const std::string first = CleanText(record.firstName.View());
      // Only a record without any name gets the generic salutation here.
      if (first.empty() && record.lastName.IsBlank()) return writer.AppendValue(genericSalutation_);
      return writer.AppendValue(first);
    }
    case 'C':
      return writer.AppendValue(CleanText(record.lastName.View()));
    case 'D':
      return writer.AppendValue(CleanText(record.address1.View()));
    case 'E':
      return writer.AppendValue(CleanText(record.address2.View()));
    case 'F':
      return writer.AppendValue(CleanText(record.city.View()));
    case 'G':
      return writer.AppendValue(CleanText(record.state.View()));
    case 'H':
      return writer.AppendValue(CleanText(ZipText(record.zip.View())));
    case 'I':
      return writer.AppendValue(CleanText(record.selectCodes.View()));
    case 'J':
      return writer.AppendValue(CleanText(record.phone.View()));
    case 'K':
      // The record's date of 0 is "no date"; a user field's 0 is printed (below).
      if (record.date.IsZero()) return writer.AppendValue("");
      return writer.AppendValue(CleanText(FormatDate(record.date.ToDouble(), dateFormat_)));
    case 'L':
      return writer.AppendValue(NumberText(record.numeric));
    case 'M':
      return writer.AppendValue(CleanText(record.dataLine.View()));
    case 'N':
      return writer.AppendValue(CleanText(record.carrierRoute.View()));
    case 'O':
      return writer.AppendValue(std::to_string(recordNumber));
    case 'P': {
      const ParsedName name =
          ParseName(record.firstName.View(), record.lastName.View(), genericSalutation_);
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

void MergeFieldFormatter::AppendUserField(std::size_t index, const MailRecord& record,
                                          std::optional<Bytes> userRecord,
                                          MergeWriter& writer) const {
  const UserFieldDef& field = userFields_[index];
  if (!field.IsDefined()) return;
  if (record.userFieldsRecNo.IsZero()) return writer.AppendValue("");
  const char type = field.fieldType;
  if (type != 'C' && type != 'D' && type != 'N') return;  // no value at all
  if (!userRecord) return writer.AppendValue("");
  const Bytes bytes = UserFieldBytes(*userRecord, userFields_, layout_, index);
  switch (type) {
    case 'C':
      return writer.AppendValue(CleanText(UserFieldText(bytes)));
    case 'D':
      return writer.AppendValue(
          CleanText(FormatDate(UserFieldNumber(bytes).ToDouble(), dateFormat_)));
    default:
      return writer.AppendValue(NumberText(UserFieldNumber(bytes)));
  }
}

void MergeFieldFormatter::WriteRecord(std::string_view fieldSlots, const MailRecord& record,
                                      std::int64_t recordNumber, std::optional<Bytes> userRecord,
                                      MergeWriter& writer) const {
  for (char slot : fieldSlots) AppendSlot(slot, record, recordNumber, userRecord, writer);
  writer.EndRecord();
}

}  // namespace brightpost::formletter
