/*
 * Lays out the fields of a record and converts each between stored bytes and shown text.
 * LayOutFields builds the list that the other functions work from, with the mail fields first and
 * the user fields after them. FieldText turns a field's bytes into text, and EncodeField turns
 * typed text back into bytes or a reason for refusing it. ApplyTexts joins the two directions: it
 * compares the typed texts with the shown ones and encodes only those that differ.
 */
#include "records/record_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "selection/date_entry.h"
#include "selection/date_entry_screen.h"
#include "selection/user_fields.h"

namespace brightpost::records {
namespace {

constexpr int kCaptionColumn = 3;
constexpr int kFieldColumn = 19;
constexpr int kCaptionWidth = 14;
constexpr int kNumberCells = 15;
constexpr int kDateCells = 8;
constexpr int kFirstUserRow = 19;
constexpr int kUserRows = 5;
constexpr int kUserColumns[2] = {3, 41};
// The first column's fields start at 3 + 17 = 20 and may run to 38, short of the second column at
// 41; the second column's start at 58 and may run to 78.
constexpr int kUserRoom[2] = {19, 21};  // cells from the field's start to the column's end

std::string Dotted(std::string text, std::size_t width) {
  if (text.size() < width) text += std::string(width - text.size(), '.');
  return text;
}

// The result points into `image`, which must outlive it. A user record that is missing or too
// short for the field gives an empty span, which FieldText shows as empty text.
std::span<const std::uint8_t> BytesOf(const FormField& field, const RecordImage& image) {
  if (!field.user) {
    return std::span<const std::uint8_t>(image.mail)
        .subspan(static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.width));
  }
  if (image.user.size() < static_cast<std::size_t>(field.offset + field.width)) return {};
  return std::span<const std::uint8_t>(image.user)
      .subspan(static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.width));
}

std::string TrimmedText(std::span<const std::uint8_t> bytes) {
  std::size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == ' ') --n;
  return {reinterpret_cast<const char*>(bytes.data()), n};
}

}  // namespace

std::vector<FormField> LayOutFields(const std::array<UserFieldDef, 10>& userFields) {
  struct Place {
    const char* caption;
    FieldKind kind;
    int offset;
    int width;
  };
  // The order matters beyond the screen: callers take index 0 as the status and index 9 as the
  // select codes, and the duplicates review letters the fields by position. Bytes 189 to 192 and
  // those from 216 on belong to no field here.
  static constexpr Place kMail[] = {
      {"Status", FieldKind::kStatus, 0, 1},        {"Company", FieldKind::kText, 1, 30},
      {"First Name", FieldKind::kText, 31, 20},    {"Last Name", FieldKind::kText, 51, 20},
      {"Address 1", FieldKind::kText, 71, 30},     {"Address 2", FieldKind::kText, 101, 30},
      {"City", FieldKind::kText, 131, 16},         {"State", FieldKind::kText, 147, 2},
      {"ZIP Code", FieldKind::kText, 149, 9},      {"Select Codes", FieldKind::kText, 158, 10},
      {"Phone", FieldKind::kText, 168, 17},        {"Date", FieldKind::kDate, 185, 4},
      {"Number", FieldKind::kNumber, 193, 4},      {"Data Line", FieldKind::kText, 197, 15},
      {"Carrier Route", FieldKind::kText, 212, 4},
  };
  std::vector<FormField> fields;
  // Fifteen fields from row 3 end at row 17, which leaves row 18 for the divider above the user
  // fields.
  int row = 3;
  for (const Place& place : kMail) {
    FormField field;
    field.caption = Dotted(place.caption, kCaptionWidth);
    field.kind = place.kind;
    field.offset = place.offset;
    field.width = place.width;
    field.row = row++;
    field.captionColumn = kCaptionColumn;
    field.column = kFieldColumn;
    field.cells = place.kind == FieldKind::kDate     ? kDateCells
                  : place.kind == FieldKind::kNumber ? kNumberCells
                                                     : place.width;
    fields.push_back(field);
  }
  const UserFieldLayout layout = LayoutOfUserFields(userFields);
  for (int k = 0; k < layout.count; ++k) {
    const UserFieldDef& def = userFields[static_cast<std::size_t>(k)];
    // Five fields go down each column: k = 7 gives side 1 and row 19 + 2 = 21.
    const int side = k / kUserRows;
    FormField field;
    field.caption = Dotted(def.fieldName.Trimmed(), 15);
    field.kind = def.fieldType == 'D'   ? FieldKind::kDate
                 : def.fieldType == 'N' ? FieldKind::kNumber
                                        : FieldKind::kText;
    field.user = true;
    field.offset = layout.offsets[static_cast<std::size_t>(k)];
    field.width = def.fieldLength;
    field.row = kFirstUserRow + k % kUserRows;
    field.captionColumn = kUserColumns[side];
    field.column = kUserColumns[side] + 17;
    const int wanted = field.kind == FieldKind::kDate     ? kDateCells
                       : field.kind == FieldKind::kNumber ? kNumberCells
                                                          : field.width;
    // The shown cells may be fewer than the field's bytes; FieldText and EncodeField both keep to
    // this limit, so the hidden end of a long text is neither shown nor changed.
    field.cells = std::min(wanted, kUserRoom[side]);
    fields.push_back(field);
  }
  return fields;
}

std::string Cut(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string DateText(const MbfSingle& value) {
  const double v = value.ToDouble();
  if (!(v >= 1 && v <= 991231) || v != std::floor(v)) return selection::kNoDateText;
  const auto n = static_cast<int>(v);
  char text[16];
  // The stored form is YYMMDD: 250314 gives month 2503 % 100 = 3, day 14 and year 25, shown as
  // 03/14/25.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", n / 100 % 100, n % 100, n / 10000);
  return text;
}

std::string NumberText(const MbfSingle& value) {
  const double v = value.ToDouble();
  char text[64];
  std::snprintf(text, sizeof text, "%.7g", v);
  // Seven digits can bring an exponent, which the screens do not show: 12345678 first comes out as
  // 1.234568e+07 and is then written again as 12345678.
  if (std::string_view(text).find('e') != std::string_view::npos) {
    std::snprintf(text, sizeof text, "%.0f", v);
  }
  return text;
}

// Trailing blanks are trimmed after the text is cut to the shown cells. A zero number and a date
// that is not set both become empty text, and EncodeField turns empty date text back into zero.
std::string FieldText(const FormField& field, const RecordImage& image) {
  const std::span<const std::uint8_t> bytes = BytesOf(field, image);
  if (bytes.empty()) return "";
  switch (field.kind) {
    case FieldKind::kStatus:
    case FieldKind::kText:
      return TrimmedText(bytes.first(
          std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::max(field.cells, 0)))));
    case FieldKind::kDate: {
      const std::string text = DateText(selection::UserFieldNumber(bytes));
      return text == selection::kNoDateText ? "" : text;
    }
    case FieldKind::kNumber: {
      const MbfSingle value = selection::UserFieldNumber(bytes);
      return value.IsZero() ? "" : NumberText(value);
    }
  }
  return "";
}

Encoded EncodeField(const FormField& field, std::string_view text,
                    std::span<const std::uint8_t> old) {
  Encoded result;
  const auto width = static_cast<std::size_t>(field.width);
  // Starting from the old bytes keeps whatever the field does not overwrite; where `old` is empty
  // the field starts as blanks.
  result.bytes.assign(old.begin(), old.end());
  result.bytes.resize(width, ' ');
  switch (field.kind) {
    case FieldKind::kStatus: {
      const char c = text.empty() ? ' ' : text.front();
      if (c != ' ' && c != 'D' && c != 'd' && c != 'n' && c != 'N') {
        result.problem = "<<< The status is a blank, D (deleted) or n. >>>";
        return result;
      }
      // Both letters are accepted in either case but stored in one form, d as D and N as n.
      result.bytes[0] = static_cast<std::uint8_t>(c == 'd' ? 'D' : c == 'N' ? 'n' : c);
      return result;
    }
    case FieldKind::kText: {
      // The cells shown are written; bytes of a wider field beyond them are kept.
      const auto cells = std::min(width, static_cast<std::size_t>(field.cells));
      for (std::size_t i = 0; i < cells; ++i) {
        // Cells after the end of the typed text are blanked, so a shorter text leaves nothing of
        // the longer one before it.
        result.bytes[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
      }
      return result;
    }
    case FieldKind::kDate:
    case FieldKind::kNumber: {
      std::optional<MbfSingle> value;
      if (field.kind == FieldKind::kDate) {
        std::string digits;
        for (const char c : text) {
          // Only the digits count: 03/14/25 gives 031425, then 25 * 10000 + 3 * 100 + 14 = 250314.
          // A text that is not empty and does not have exactly six digits leaves `value` unset and
          // is refused.
          if (c >= '0' && c <= '9') digits += c;
        }
        if (text.empty()) {
          value = MbfSingle{};
        } else if (digits.size() == 6) {
          const int mm = std::stoi(digits.substr(0, 2));
          const int dd = std::stoi(digits.substr(2, 2));
          const int yy = std::stoi(digits.substr(4, 2));
          value = MbfSingle::FromWhole(yy * 10000 + mm * 100 + dd);
        }
        if (!value) {
          result.problem = selection::kInvalidDateText;
          return result;
        }
      } else {
        value = MbfSingle::FromDouble(selection::ReadNumber(text));
        if (!value) {
          result.problem = "<<< The number is too large to be kept. >>>";
          return result;
        }
      }
      // A number takes the first four bytes, so the blanks or old text there must go first. `old`
      // has to be empty or exactly `width` bytes long, because its end is copied to the same
      // places in the result.
      std::fill(result.bytes.begin(), result.bytes.end(), std::uint8_t{0});
      if (!old.empty() && width > 4) {  // bytes of the field after its number are kept
        std::copy(old.begin() + 4, old.end(), result.bytes.begin() + 4);
      }
      std::copy_n(value->bytes.begin(), std::min<std::size_t>(4, width), result.bytes.begin());
      return result;
    }
  }
  return result;
}

// The three lists run in parallel, one entry for each field in the same order. On a refused text
// the image already holds the fields before it, so the caller must look at badField before using
// the image.
Applied ApplyTexts(const std::vector<FormField>& fields, const RecordImage& base,
                   const std::vector<std::string>& shown, const std::vector<std::string>& typed,
                   const std::vector<std::uint8_t>& emptyUser) {
  Applied applied{base, -1, {}};
  RecordImage& image = applied.image;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // An untouched field is not encoded again, because its text may say less than its bytes: a
    // number shown with seven digits would lose the rest.
    if (typed[i] == shown[i]) continue;
    const FormField& field = fields[i];
    // This happens once at most, at the first changed user field; later ones find the record
    // filled and add to it.
    if (field.user && image.user.empty()) image.user = emptyUser;
    const std::span<const std::uint8_t> old = BytesOf(field, image);
    const Encoded encoded = EncodeField(field, typed[i], old);
    if (!encoded.problem.empty()) {
      applied.badField = static_cast<int>(i);
      applied.problem = encoded.problem;
      return applied;
    }
    std::uint8_t* target = field.user ? image.user.data() : image.mail.data();
    std::copy(encoded.bytes.begin(), encoded.bytes.end(), target + field.offset);
  }
  return applied;
}

// The lookup ignores letter case, but the line shows the code as it was entered. Blanks are
// skipped, and a code without an entry still gets a line.
std::vector<std::string> SelectCodeLines(std::string_view codes, const SelectCodeTable& table) {
  std::vector<std::string> lines;
  for (const char c : codes) {
    if (c == ' ') continue;
    const std::string code(1, UpperAscii(c));
    const auto entry = std::find_if(table.begin(), table.end(), [&](const SelectCodeEntry& e) {
      return UpperAscii(e.selCode) == code;
    });
    lines.push_back(
        std::string(1, c) + "  " +
        (entry == table.end() ? std::string("(not in the table)") : entry->selDescription));
  }
  return lines;
}

}  // namespace brightpost::records
