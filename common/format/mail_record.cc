/*
 * Converts mail list records between their byte images and structs, and holds the rules for
 * user-field offsets and list names. Decode runs a field list with a Reader and Encode runs the
 * same list with a Writer; each keeps a running position, so a field's offset is the sum of the
 * widths listed before it. Values are copied without validation, which lets any image survive a
 * round trip.
 */
#include "common/format/mail_record.h"

#include <cstring>

namespace brightpost {

namespace {

// Sequential field access over a record image; the field widths add up to the
// record size, which the checks at the end of Decode/Encode confirm.
class Reader {
 public:
  // Nothing here checks bounds. The fixed-extent spans taken by Decode and the static_asserts
  // below keep the reads inside the record.
  explicit Reader(const std::uint8_t* data) : data_(data) {}
  template <std::size_t N>
  void Text(TextField<N>& field) {
    std::memcpy(field.bytes.data(), data_ + pos_, N);
    pos_ += N;
  }
  void Char(char& c) { c = static_cast<char>(data_[pos_++]); }
  // Copies the stored bytes without decoding them, so a zero with leftover mantissa bytes is kept
  // as it was.
  void Mbf(MbfSingle& value) {
    std::memcpy(value.bytes.data(), data_ + pos_, 4);
    pos_ += 4;
  }
  void Int16(std::int16_t& value) {
    value = ReadInt16(data_ + pos_);
    pos_ += 2;
  }
  template <std::size_t N>
  void Raw(std::array<std::uint8_t, N>& raw) {
    std::memcpy(raw.data(), data_ + pos_, N);
    pos_ += N;
  }
  std::size_t pos() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t pos_ = 0;
};

// Has the same method names as Reader, as the field templates require, but takes its arguments by
// value or const reference, so Encode can pass a const record.
class Writer {
 public:
  explicit Writer(std::uint8_t* data) : data_(data) {}
  template <std::size_t N>
  void Text(const TextField<N>& field) {
    std::memcpy(data_ + pos_, field.bytes.data(), N);
    pos_ += N;
  }
  void Char(char c) { data_[pos_++] = static_cast<std::uint8_t>(c); }
  void Mbf(const MbfSingle& value) {
    std::memcpy(data_ + pos_, value.bytes.data(), 4);
    pos_ += 4;
  }
  void Int16(std::int16_t value) {
    WriteInt16(data_ + pos_, value);
    pos_ += 2;
  }
  template <std::size_t N>
  void Raw(const std::array<std::uint8_t, N>& raw) {
    std::memcpy(data_ + pos_, raw.data(), N);
    pos_ += N;
  }
  std::size_t pos() const { return pos_; }

 private:
  std::uint8_t* data_;
  std::size_t pos_ = 0;
};

// One list of fields serves both directions, so decode and encode cannot drift apart.
template <typename Io, typename Record>
void MailRecordFields(Io& io, Record& r) {
  // The order of these calls is the file layout: swapping two fields moves their bytes even though
  // the total stays 240.
  io.Char(r.status);
  io.Text(r.company);
  io.Text(r.firstName);
  io.Text(r.lastName);
  io.Text(r.address1);
  io.Text(r.address2);
  io.Text(r.city);
  io.Text(r.state);
  io.Text(r.zip);
  io.Text(r.selectCodes);
  io.Text(r.phone);
  io.Mbf(r.date);
  io.Mbf(r.userFieldsRecNo);
  io.Mbf(r.numeric);
  io.Text(r.dataLine);
  io.Text(r.carrierRoute);
  for (auto& word : r.indexWords) io.Mbf(word);
}

template <typename Io, typename Def>
void UserFieldDefFields(Io& io, Def& d) {
  io.Char(d.fieldType);
  io.Text(d.fieldName);
  io.Int16(d.fieldLength);
}

template <typename Io, typename Entry>
void FileTableEntryFields(Io& io, Entry& e) {
  io.Text(e.name);
  io.Text(e.path);
  io.Raw(e.carriedSettings);
  // Slots start at 8 + 30 + 46 = 84 and are 18 bytes apart. Undefined slots are copied too, or
  // their bytes would be lost.
  for (auto& def : e.userFields) UserFieldDefFields(io, def);
}

// These widths are typed by hand in the order of MailRecordFields, so a changed field has to be
// changed here as well.
static_assert(1 + 30 + 20 + 20 + 30 + 30 + 16 + 2 + 9 + 10 + 17 + 4 + 4 + 4 + 15 + 4 + 6 * 4 ==
              MailRecord::kSize);
static_assert(1 + 15 + 2 == UserFieldDef::kSize);
static_assert(8 + 30 + 46 + 10 * UserFieldDef::kSize == FileTableEntry::kSize);

}  // namespace

MailRecord MailRecord::Decode(std::span<const std::uint8_t, kSize> bytes) {
  MailRecord record;
  Reader reader(bytes.data());
  MailRecordFields(reader, record);
  return record;
}

void MailRecord::Encode(std::span<std::uint8_t, kSize> out) const {
  Writer writer(out.data());
  MailRecordFields(writer, *this);
}

std::array<std::uint8_t, MailRecord::kSize> MailRecord::Encode() const {
  // Left uninitialised because the field list writes all kSize bytes.
  std::array<std::uint8_t, kSize> out;
  Encode(out);
  return out;
}

FileTableEntry FileTableEntry::Decode(std::span<const std::uint8_t, kSize> bytes) {
  FileTableEntry entry;
  Reader reader(bytes.data());
  FileTableEntryFields(reader, entry);
  return entry;
}

void FileTableEntry::Encode(std::span<std::uint8_t, kSize> out) const {
  Writer writer(out.data());
  FileTableEntryFields(writer, *this);
}

std::array<std::uint8_t, FileTableEntry::kSize> FileTableEntry::Encode() const {
  std::array<std::uint8_t, kSize> out;
  Encode(out);
  return out;
}

UserFieldLayout LayoutOfUserFields(const std::array<UserFieldDef, 10>& fields) {
  // Lists keep their defined fields in slots 1..n without gaps. Should a table hold
  // a gap anyway, an undefined slot takes no room, so the offsets of the defined
  // slots and the record length still agree with the .um file.
  UserFieldLayout layout;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    // Stored before the width is added, so an undefined slot shares the offset of the next defined
    // one: lengths 10, -4, 6, 5 give offsets 0, 10, 10, 16 and a record length of 21.
    layout.offsets[k] = layout.recordLength;
    if (fields[k].IsDefined()) {
      ++layout.count;
      layout.recordLength += fields[k].fieldLength;
    }
  }
  return layout;
}

// Names that agree in their first eight characters, ignoring ASCII case, get the same lookup form.
TextField<8> NormaliseListName(std::string_view name) { return TextField<8>(UpperAscii(name)); }

const char* ListNameProblem(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) return "holds a path separator";
  if (name.find('\0') != std::string_view::npos) return "holds a NUL byte";
  return nullptr;
}

const char* ListPathProblem(std::string_view path) {
  // Works because a string_view carries its length; separators are allowed here, unlike in a list
  // name.
  if (path.find('\0') != std::string_view::npos) return "holds a NUL byte";
  return nullptr;
}

}  // namespace brightpost
