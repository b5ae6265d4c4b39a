#include "formletter/merge_fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
      dates_(dateFormat),
      genericSalutation_(std::move(genericSalutation)),
      paddedSalutation_(genericSalutation_ + std::string(NameParts::kReadable, ' ')) {
  for (std::size_t i = 0; i < userFields_.size(); ++i) {
    const UserFieldDef& field = userFields_[i];
    const char type = field.fieldType;
    userSlots_[i] =
        UserSlot{.defined = field.IsDefined(),
                 .type = type == 'C' || type == 'D' || type == 'N' ? type : kNoValue,
                 .offset = static_cast<std::size_t>(layout_.offsets[i]),
                 .length = static_cast<std::size_t>(std::max<int>(field.fieldLength, 0))};
  }
}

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
static_assert(kMadeRoom >= kQuarterNumberRoom);

// The room of the longest stored text field, and of one part of a parsed name with its
// comma and quotes (the salutation of two parts, a blank between, included).
constexpr std::size_t kLongestTextField = 30;
static_assert(sizeof(MailRecord::company.bytes) <= kLongestTextField &&
              sizeof(MailRecord::address1.bytes) <= kLongestTextField &&
              sizeof(MailRecord::address2.bytes) <= kLongestTextField &&
              sizeof(MailRecord::city.bytes) <= kLongestTextField &&
              sizeof(MailRecord::phone.bytes) <= kLongestTextField &&
              sizeof(MailRecord::dataLine.bytes) <= kLongestTextField &&
              sizeof(MailRecord::selectCodes.bytes) <= kLongestTextField &&
              sizeof(ZipBuffer) <= kLongestTextField);
constexpr std::size_t kNamePartMost = 2 * NameParts::kLongestPart + 1 + 3;

template <class Writer, class Make>
[[gnu::always_inline]] inline void AppendMade(Writer& writer, Make&& make) {
  if constexpr (std::is_same_v<Writer, DelimitedWriter::Cursor>) {
    writer.AppendMadeValue(make);
  } else {
    std::array<char, kMadeRoom> buffer;
    const char* const end = make(buffer.data());
    writer.AppendValue(
        std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
  }
}

// The characters of a stored mail record looked at once, 16 at a time, for its text
// fields: where each ends (its last character that is no blank), and whether the record
// has a double quote anywhere (rarely: then each field is cleaned on its own).
class StoredText {
 public:
  explicit StoredText(const MailRecord& record) {
    static_assert(sizeof(MailRecord) == MailRecord::kSize && std::is_standard_layout_v<MailRecord>);
    const char* const bytes = reinterpret_cast<const char*>(&record);
#if defined(__SSE2__)
    static_assert(MailRecord::kSize % 16 == 0);
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i quote = _mm_set1_epi8('"');
    __m128i quotes = _mm_setzero_si128();
    for (std::size_t at = 0; at < MailRecord::kSize; at += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      const auto others =
          static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank)) & 0xFFFF);
      others_[at / 64] |= others << (at % 64);
      quotes = _mm_or_si128(quotes, _mm_cmpeq_epi8(block, quote));
    }
    plain_ = _mm_movemask_epi8(quotes) == 0;
#else
    for (std::size_t at = 0; at < MailRecord::kSize; ++at) {
      others_[at / 64] |= std::uint64_t{bytes[at] != ' '} << (at % 64);
      plain_ = plain_ && bytes[at] != '"';
    }
#endif
  }

  // Length for a field found at run time, of up to 32 characters.
  std::size_t LengthAt(std::size_t offset, std::size_t width) const {
    const std::size_t word = offset / 64;
    const std::size_t shift = offset % 64;
    // The next word's bits above `shift`, in two steps so that a shift of 0 takes none.
    const std::uint64_t bits =
        (others_[word] >> shift) | ((others_[word + 1] << 1) << (63 - shift));
    return BitWidth(bits & ((std::uint64_t{1} << width) - 1));
  }

  // Whether no character of the record is a double quote: its texts need no cleaning but
  // their trailing blanks taken off.
  bool plain() const { return plain_; }

  // The length without trailing blanks of the kWidth characters at kOffset (up to 64).
  template <std::size_t kOffset, std::size_t kWidth>
  std::size_t Length() const {
    static_assert(kWidth <= 64 && kOffset + kWidth <= MailRecord::kSize);
    constexpr std::size_t kWord = kOffset / 64;
    constexpr std::size_t kShift = kOffset % 64;
    std::uint64_t bits = others_[kWord] >> kShift;
    if constexpr (kShift != 0) bits |= others_[kWord + 1] << (64 - kShift);
    if constexpr (kWidth < 64) bits &= (std::uint64_t{1} << kWidth) - 1;
    return BitWidth(bits);
  }

 private:
  std::array<std::uint64_t, MailRecord::kSize / 64 + 1> others_{};  // bit i: byte i no blank
  bool plain_ = true;
};

// CleanText of the stored field at kOffset of the record: in the delimited form, for a
// record without double quotes, the field as stored up to its trailing blanks, in one copy
// of a constant size (the record's bytes after it may be read).
template <std::size_t kOffset, class Writer, std::size_t N>
[[gnu::always_inline]] inline void AppendStoredText(Writer& writer, const TextField<N>& field,
                                                    const StoredText* text) {
  if constexpr (std::is_same_v<Writer, DelimitedWriter::Cursor>) {
    constexpr std::size_t kReadable =
        std::min(MailRecord::kSize - kOffset, DelimitedWriter::kPaddedValue);
    static_assert(N <= kReadable);
    if (text != nullptr && text->plain()) {
      return writer.template AppendReadableValue<kReadable>(
          std::string_view(field.bytes.data(), text->Length<kOffset, N>()));
    }
  }
  writer.AppendCleanValue(field.View());
}

#define BRIGHTPOST_STORED_TEXT(member) \
  AppendStoredText<offsetof(MailRecord, member)>(writer, record.member, text)

// The stored text fields are cleaned straight into the writer, inside the loop over the
// slots: a walk writes several million of them. `text` is the record's StoredText, or
// nullptr.
template <class Writer>
inline void MergeFieldFormatter::AppendSlotsTo(std::string_view slots, const MailRecord& record,
                                               std::int64_t recordNumber,
                                               const std::optional<Bytes>& userRecord,
                                               Writer& writer, const StoredText* text) const {
  for (const char slot : slots) {
    switch (slot) {
      case 'A':
        BRIGHTPOST_STORED_TEXT(company);
        break;
      case 'B': {
        // Only a record without any name gets the generic salutation here.
        const bool noName =
            text != nullptr
                ? text->Length<offsetof(MailRecord, firstName), sizeof(record.firstName)>() == 0 &&
                      text->Length<offsetof(MailRecord, lastName), sizeof(record.lastName)>() == 0
                : record.firstName.IsBlank() && record.lastName.IsBlank();
        if (noName) {
          writer.AppendValue(genericSalutation_);
        } else {
          BRIGHTPOST_STORED_TEXT(firstName);
        }
        break;
      }
      case 'C':
        BRIGHTPOST_STORED_TEXT(lastName);
        break;
      case 'D':
        BRIGHTPOST_STORED_TEXT(address1);
        break;
      case 'E':
        BRIGHTPOST_STORED_TEXT(address2);
        break;
      case 'F':
        BRIGHTPOST_STORED_TEXT(city);
        break;
      case 'G':
        BRIGHTPOST_STORED_TEXT(state);
        break;
      case 'H':
        AppendMade(writer, [&](char* out) { return WriteStoredZip(record.zip.bytes, out); });
        break;
      case 'I':
        BRIGHTPOST_STORED_TEXT(selectCodes);
        break;
      case 'J':
        BRIGHTPOST_STORED_TEXT(phone);
        break;
      case 'M':
        BRIGHTPOST_STORED_TEXT(dataLine);
        break;
      case 'N':
        BRIGHTPOST_STORED_TEXT(carrierRoute);
        break;
      default:
        AppendComputedSlot(slot, record, recordNumber, userRecord, writer);
        break;
    }
  }
}

#undef BRIGHTPOST_STORED_TEXT

template <class Writer>
inline void MergeFieldFormatter::AppendComputedSlot(char slot, const MailRecord& record,
                                                    std::int64_t recordNumber,
                                                    const std::optional<Bytes>& userRecord,
                                                    Writer& writer) const {
  switch (slot) {
    case 'K':
      // The record's date of 0 is "no date", the empty value (a user field's 0 is printed,
      // below): its text is made all the same and left out, which costs less than a branch
      // on the many dates of 0. A date's text has no double quote and ends in a digit:
      // cleaning leaves it as is.
      return AppendMade(writer, [&](char* out) {
        char* const end = dates_.Write(record.date, out);
        return record.date.IsZero() ? out : end;
      });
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
      static_assert(std::max(NameParts::kLongestPart, DelimitedWriter::kPaddedValue) + 3 <=
                    kNamePartMost);
      const NameParts name(
          record.firstName.View(), record.lastName.View(),
          std::string_view(paddedSalutation_).substr(0, genericSalutation_.size()));
      const auto put = [&writer](std::string_view part) {
        if constexpr (std::is_same_v<Writer, DelimitedWriter::Cursor>) {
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
inline void MergeFieldFormatter::AppendUserField(std::size_t index, const MailRecord& record,
                                                 const std::optional<Bytes>& userRecord,
                                                 Writer& writer) const {
  const UserSlot& field = userSlots_[index];
  if (!field.defined) return;
  if (record.userFieldsRecNo.IsZero()) return writer.AppendValue("");
  if (field.type == kNoValue) return;
  if (!userRecord) return writer.AppendValue("");
  // The field's bytes where the record holds them whole (a record of the file's length
  // always does); a shorter record cuts them.
  const Bytes bytes =
      field.offset <= userRecord->size() && field.length <= userRecord->size() - field.offset
          ? userRecord->subspan(field.offset, field.length)
          : UserFieldBytes(*userRecord, userFields_, layout_, index);
  if (field.type == 'C') return writer.AppendCleanValue(UserFieldText(bytes));
  MbfSingle value;
  if (bytes.size() >= value.bytes.size()) {
    std::memcpy(value.bytes.data(), bytes.data(), value.bytes.size());
  } else {
    value = UserFieldNumber(bytes);
  }
  if (field.type == 'D') {
    return AppendMade(writer, [&](char* out) { return dates_.Write(value, out); });
  }
  return AppendMade(writer, [&](char* out) { return WriteNumber(value, out); });
}

void MergeFieldFormatter::AppendSlot(char slot, const MailRecord& record, std::int64_t recordNumber,
                                     std::optional<Bytes> userRecord, MergeWriter& writer) const {
  AppendSlotsTo(std::string_view(&slot, 1), record, recordNumber, userRecord, writer, nullptr);
}

void MergeFieldFormatter::WriteRecord(std::string_view fieldSlots, const MailRecord& record,
                                      std::int64_t recordNumber, std::optional<Bytes> userRecord,
                                      MergeWriter& writer) const {
  AppendSlotsTo(fieldSlots, record, recordNumber, userRecord, writer, nullptr);
  writer.EndRecord();
}

// The values go in at a cursor, with room for the most that the slots can write.
void MergeFieldFormatter::WriteRecord(std::string_view fieldSlots, const MailRecord& record,
                                      std::int64_t recordNumber, std::optional<Bytes> userRecord,
                                      DelimitedWriter& writer) const {
  if (fieldSlots != roomSlots_) {
    roomSlots_ = fieldSlots;
    room_ = 0;
    for (const char slot : fieldSlots) room_ += SlotRoom(slot);
    storedText_ = fieldSlots.find_first_of("ABCDEFGIJMN") != std::string_view::npos;
    steps_.clear();
    for (const char slot : fieldSlots) steps_.push_back(StepOf(slot));
  }
  DelimitedWriter::Cursor cursor = writer.Start(room_);
  if (storedText_) {
    const StoredText text(record);
    if (text.plain()) {
      const char* const bytes = reinterpret_cast<const char*>(&record);
      for (const SlotStep& step : steps_) {
        if (step.width != 0) {
          cursor.AppendReadableValue<DelimitedWriter::kPaddedValue>(
              std::string_view(bytes + step.offset, text.LengthAt(step.offset, step.width)));
        } else {
          AppendSlotsTo(std::string_view(&step.slot, 1), record, recordNumber, userRecord, cursor,
                        &text);
        }
      }
    } else {
      AppendSlotsTo(fieldSlots, record, recordNumber, userRecord, cursor, &text);
    }
  } else {
    AppendSlotsTo(fieldSlots, record, recordNumber, userRecord, cursor, nullptr);
  }
  writer.Take(cursor);
  writer.EndRecord();
}

MergeFieldFormatter::SlotStep MergeFieldFormatter::StepOf(char slot) {
  const auto stored = [slot](std::size_t offset, std::size_t width) {
    if (offset + DelimitedWriter::kPaddedValue > MailRecord::kSize) return SlotStep{.slot = slot};
    return SlotStep{.slot = slot,
                    .offset = static_cast<std::uint8_t>(offset),
                    .width = static_cast<std::uint8_t>(width)};
  };
#define BRIGHTPOST_STEP(member) \
  stored(offsetof(MailRecord, member), sizeof(MailRecord::member.bytes))
  switch (slot) {
    case 'A':
      return BRIGHTPOST_STEP(company);
    case 'C':
      return BRIGHTPOST_STEP(lastName);
    case 'D':
      return BRIGHTPOST_STEP(address1);
    case 'E':
      return BRIGHTPOST_STEP(address2);
    case 'F':
      return BRIGHTPOST_STEP(city);
    case 'G':
      return BRIGHTPOST_STEP(state);
    case 'I':
      return BRIGHTPOST_STEP(selectCodes);
    case 'J':
      return BRIGHTPOST_STEP(phone);
    case 'M':
      return BRIGHTPOST_STEP(dataLine);
    case 'N':
      return BRIGHTPOST_STEP(carrierRoute);
    default:
      return SlotStep{.slot = slot};
  }
#undef BRIGHTPOST_STEP
}

std::size_t MergeFieldFormatter::SlotRoom(char slot) const {
  // A value's characters and its comma and quotes.
  const auto value = [](std::size_t characters) { return characters + 3; };
  switch (slot) {
    case 'A':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case 'I':
    case 'J':
    case 'M':
    case 'N':
      return value(std::max(kLongestTextField, DelimitedWriter::kPaddedValue));
    case 'B':
      return value(
          std::max({kLongestTextField, DelimitedWriter::kPaddedValue, genericSalutation_.size()}));
    case 'K':
    case 'L':
    case 'O':
      return value(kMadeRoom);
    case 'P':
      // Five parts of the name, and the salutation: built of two parts, or the generic one.
      return 6 * kNamePartMost + genericSalutation_.size();
    default:
      if (slot < '0' || slot > '9') return 0;
      const UserSlot& field = userSlots_[static_cast<std::size_t>(slot - '0')];
      if (!field.defined) return 0;
      return value(std::max(field.length, kMadeRoom));
  }
}

}  // namespace brightpost::formletter
