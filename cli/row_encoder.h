#pragma once
// The rows of an export as CSV or tab-separated text, written from a plan of the columns
// made once: each cell is one step of a fixed kind (text of a width, ZIP, date, number)
// at a fixed place of the mail or user-fields record. The text is the same as
// WriteCell's, byte for byte; this is the export's fast path.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/columns.h"

namespace brightpost::cli {

class RowEncoder {
 public:
  // `columns` of a list whose user-fields records are `userRecordLength` bytes (0: none);
  // `csv` quotes text as RFC 4180 has it and ends lines with CR LF, otherwise cells are
  // tab-separated and lines end with LF.
  RowEncoder(const std::vector<Column>& columns, int userRecordLength, bool csv, bool rawDates);

  // The most bytes Write can write for one row.
  std::size_t rowBound() const { return rowBound_; }

  // Writes the row of the mail record `mail` (MailRecord::kSize bytes) and its user-fields
  // record `user` (null when it has none: its cells are empty) at `p`, which has room for
  // rowBound() bytes, line end included. Returns the end.
  char* Write(char* p, const std::uint8_t* mail, const std::uint8_t* user, ExportCounts& counts);

  // The plan of one cell: what kind of field, where in the row's image.
  enum class Step : std::uint8_t {
    kEmpty,     // a user field of a record without a user-fields record
    kText16,    // text of up to 16 bytes
    kText32,    // text of 17 to 32 bytes
    kTextLong,  // text of more
    kZip,       // the ZIP field: nine digits as 12345-6789, else text
    kDate,      // an MBF YYMMDD date
    kNumber,    // an MBF number
  };
  struct Cell {
    Step step;
    int width;
    std::uint32_t offset;  // in the row's image
    std::uint32_t mask;    // the bits of the field's bytes kept (below 4 bytes: the low ones)
    bool operator==(const Cell&) const = default;
  };

 private:
  std::vector<Cell> withUser_;     // the cells of a record with its user-fields record
  std::vector<Cell> withoutUser_;  // and of one without (its user cells are empty)
  // Whether the cells begin with every field of the mail record in its order (the whole
  // list, as most exports write it): those are then written by code made for them.
  bool mailFirst_ = false;
  bool csv_;
  bool rawDates_;
  std::size_t userLength_;
  std::size_t rowBound_ = 2;
  // The row's image: the mail record, then the user-fields record (blanks when none),
  // then room to read 32 bytes past any field; in blocks of 16 bytes.
  std::size_t blocks_ = 0;
  std::vector<std::uint8_t> imageStore_;
  std::uint8_t* image_ = nullptr;  // 16-byte aligned, in imageStore_
  // For each block of the image, 0xFF at the bytes of a text field, 0 elsewhere.
  std::vector<std::uint8_t> textBytes_;
  // For each block of the image, a bit for each byte that is no blank, then 8 bytes of
  // zeros, so that any field's bits can be read as 64 bits.
  std::vector<std::uint16_t> solid_;
};

// Writes the text of MBF number bytes (4) at `p` (room for 64 bytes) as WriteCell writes
// a number cell: the shortest decimal that reads back as the same value. Returns the end.
char* WriteMbfNumber(char* p, const std::uint8_t* bytes);

}  // namespace brightpost::cli
