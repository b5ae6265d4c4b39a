// The user-defined fields over arbitrary bytes: the ten definitions of a table entry
// (its last 180 bytes), then a .um record. Every field's bytes lie inside the record,
// and writing the digit slots and testing user-field ranges read nothing outside it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/format/mail_record.h"
#include "formletter/merge_fields.h"
#include "formletter/merge_writer.h"
#include "formletter/selection_names.h"
#include "selection/record_filter.h"
#include "selection/user_fields.h"

namespace {

using namespace brightpost;
using namespace brightpost::formletter;

constexpr std::size_t kDefinitionsAt = 84;  // the user-field slots of a table entry
constexpr std::size_t kDefinitionBytes = FileTableEntry::kSize - kDefinitionsAt;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The .um file of one record: record 1 is the fuzzer's bytes.
class OneRecord final : public UserRecordSource {
 public:
  explicit OneRecord(Bytes record) : record_(record) {}
  std::optional<Bytes> ReadUserRecord(std::int64_t recordNumber) override {
    if (recordNumber != 1) return std::nullopt;
    return record_;
  }

 private:
  Bytes record_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kDefinitionBytes) return -1;
  std::array<std::uint8_t, FileTableEntry::kSize> entryBytes{};
  std::copy_n(data, kDefinitionBytes, entryBytes.begin() + kDefinitionsAt);
  const auto fields = FileTableEntry::Decode(entryBytes).userFields;
  const UserFieldLayout layout = LayoutOfUserFields(fields);
  // A copy of exactly the record's size, so that a read past it is seen.
  const std::vector<std::uint8_t> record(data + kDefinitionBytes, data + size);
  const Bytes userRecord(record);

  for (std::size_t k = 0; k < 10; ++k) {
    const Bytes field = UserFieldBytes(userRecord, fields, layout, k);
    if (!field.empty()) {
      Check(field.data() >= userRecord.data() &&
            field.data() + field.size() <= userRecord.data() + userRecord.size());
    }
    UserFieldNumber(field).ToDouble();
  }

  MailRecord mail;
  mail.userFieldsRecNo = *MbfSingle::FromDouble(1);
  for (const char dateFormat : {'1', '2', '8', '0'}) {
    const MergeFieldFormatter formatter(fields, dateFormat, "Friend");
    StringSink sink;
    const auto writer = MakeMergeWriter('Q', sink);
    formatter.WriteRecord("0123456789", mail, 1, userRecord, *writer);
    formatter.WriteRecord("0123456789", mail, 1, std::nullopt, *writer);
  }

  SelectionCriteria criteria;
  criteria.userFieldSelect = true;
  for (std::size_t k = 0; k < 10; ++k) {
    const auto text = [&](std::size_t at) {
      return std::string(reinterpret_cast<const char*>(data) + (at % kDefinitionBytes), k + 1);
    };
    criteria.userFrom[k] = text(k * 7);
    criteria.userTo[k] = text(k * 11 + 3);
  }
  OneRecord source(userRecord);
  RecordFilter(criteria, fields).Selected(mail, source);
  return 0;
}
