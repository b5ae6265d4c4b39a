#pragma once
// The fields of the one-record screen and how each turns record bytes into the text it
// shows and a typed text back into bytes. Pure code; no screen and no file.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/format/mail_record.h"
#include "common/format/select_codes.h"
#include "records/record_store.h"

namespace brightpost::records {

enum class FieldKind {
  kStatus,  // one cell: blank (active), D (deleted) or n
  kText,    // a text field of the record or a C user field
  kDate,    // YYMMDD as MM/DD/YY, entered as the date entry takes it
  kNumber,  // an MbfSingle, entered as ReadNumber reads it
};

// One field of the screen: where its bytes are (the mail record, or the user record when
// user is set), where it is shown, and its kind.
struct FormField {
  std::string caption;
  FieldKind kind = FieldKind::kText;
  bool user = false;
  int offset = 0;  // in the mail or user record
  int width = 0;   // bytes of the field in the record
  int row = 0;
  int column = 0;  // of the entry field
  int cells = 0;   // of the entry field (a text wider than the room shows its first cells)
  int captionColumn = 0;
};

// Every field of the screen: the status, the record's fields from company to carrier route,
// then the list's defined user fields (two columns below a divider).
std::vector<FormField> LayOutFields(const std::array<UserFieldDef, 10>& userFields);

// The text a field shows for the bytes of `image` (a user field of a record without a
// user record shows empty).
std::string FieldText(const FormField& field, const RecordImage& image);

// What a typed text means for a field: its bytes, or why it cannot be stored.
struct Encoded {
  std::vector<std::uint8_t> bytes;  // field.width bytes
  std::string problem;              // empty when the text is accepted
};
// Text fields keep the bytes beyond the shown cells from `old`; a date's text must be
// the date entry's MM/DD/YY (or empty).
Encoded EncodeField(const FormField& field, std::string_view text,
                    std::span<const std::uint8_t> old);

// `base` with every field whose text differs from the one it was shown with replaced by
// the encoded text. A user field changed on a record without a user record starts from
// `emptyUser`. Returns the image, or the index of the first field that cannot be stored.
struct Applied {
  RecordImage image;
  int badField = -1;
  std::string problem;
};
Applied ApplyTexts(const std::vector<FormField>& fields, const RecordImage& base,
                   const std::vector<std::string>& shown, const std::vector<std::string>& typed,
                   const std::vector<std::uint8_t>& emptyUser);

// MM/DD/YY of a stored YYMMDD number ("00/00/00" for 0 or a value that is not a date
// number), and the text of a number as the screens show it.
std::string DateText(const MbfSingle& value);
std::string NumberText(const MbfSingle& value);

// `text` cut or filled with blanks to exactly `width` characters, for a column of a screen.
std::string Cut(std::string text, std::size_t width);

// The descriptions of a record's select codes: "A  Donor" for each code, in order.
std::vector<std::string> SelectCodeLines(std::string_view codes, const SelectCodeTable& table);

}  // namespace brightpost::records
