#pragma once
// The exchange line of the ZIP+4 coding exchange: a caption line, then one 148-byte
// line (CR LF included) per mail record, eight quoted items separated by commas. The
// writer goes through a buffered TextWriter; the reader splits returned lines the way
// the coders' files have always been read (commas outside quotes, quoted or bare items).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files/file_system.h"
#include "common/format/codec.h"
#include "common/format/mail_record.h"

namespace brightpost::exchange {

inline constexpr std::size_t kExchangeLineLength = 148;  // CR LF included
using ExchangeLine = std::array<char, kExchangeLineLength>;

// The eight items of one line, in order. As read, each is a view into the line it was
// read from (valid while that line is); blanks inside and after a value are kept.
struct ExchangeRecord {
  std::string_view company;
  std::string_view address1;
  std::string_view address2;
  std::string_view city;
  std::string_view state;
  std::string_view zip;
  std::string_view carrierRoute;
  std::string_view slushCode;
};

// The caption line: "Company", "Address 1", "Address 2", "City", "ST", "Zip  ____",
// "CR99", "SL", each padded to its field's width.
ExchangeLine HeaderLine();
// The data line of a record: its seven address fields at full width with every double
// quote turned into an apostrophe, and a slush code of two blanks. `mayHoldQuotes` false
// says the caller has found no double quote in any byte of the record (a check on the
// bytes as read costs less than one on the line as it is being built).
ExchangeLine DataLine(const MailRecord& record, bool mayHoldQuotes = true);
// The same data line made straight from the record's 240 bytes as stored, into `out`.
void PutDataLine(std::span<const std::uint8_t, MailRecord::kSize> image,
                 std::span<char, kExchangeLineLength> out);

// Splits a line (without its line end) into its eight items; nullopt when it holds fewer
// than eight. Items after the eighth are ignored.
std::optional<ExchangeRecord> ParseExchangeLine(std::string_view line);

// A returned line the import cannot use (fewer than eight items, longer than the reader
// takes, no caption line, a slush number too large to store). Names the file and the line.
class ExchangeFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes an exchange file through a TextWriter, the lines gathered in a buffer of
// kBufferLines lines that goes to the file with one system call when full. Close() must
// be called to see a failed last write; after a failed write the file ends on its last
// whole line.
class ExchangeWriter {
 public:
  static constexpr std::size_t kBufferLines = 2048;
  explicit ExchangeWriter(TextWriter writer);
  ExchangeWriter(ExchangeWriter&& other) noexcept;
  ExchangeWriter& operator=(ExchangeWriter&&) = delete;
  // Writes the lines still buffered and closes; errors on this path are swallowed (as
  // the TextWriter's): call Close() to see them.
  ~ExchangeWriter();
  void WriteHeader();
  void Write(const MailRecord& record, bool mayHoldQuotes = true);
  // The data line of the record stored as `image` (PutDataLine).
  void WriteRecord(std::span<const std::uint8_t, MailRecord::kSize> image);
  void Close();  // throws FileError
  // Writes the lines still buffered and sets the disk writing the file (without waiting).
  // Throws FileError.
  void StartWriteBack();
  const std::string& path() const { return writer_.path(); }

 private:
  std::span<char, kExchangeLineLength> NextLine();  // the buffer's next line, flushed if full
  void Flush();
  TextWriter writer_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;  // bytes of buffer_ in use
};

// Reads an exchange file line by line: a line is the bytes up to LF (a CR before it is
// part of the line end, not returned), the last one may have no line end, and a Ctrl-Z at
// the start of a line is the end of the file. It reads the file in large blocks and hands
// out each line as a view into its block, without a copy or an allocation per line;
// memory stays at one block whatever the file holds.
class ExchangeReader {
 public:
  // The bytes read with one system call.
  static constexpr std::size_t kBlockBytes = 1 << 20;
  // The longest line taken (without its line end); a longer one is refused at once.
  static constexpr std::size_t kMaxLineBytes = 1024;
  // `bytes` is the file opened as records of one byte (see OpenExchangeReader);
  // `blockBytes` is kBlockBytes but in tests of the buffer (the buffer holds at least one
  // line of the longest length).
  ExchangeReader(RecordFile bytes, std::string path, std::size_t blockBytes = kBlockBytes);
  // Reads the next line into `record` (its views stay valid until the next call); false
  // at the end of the file. Throws ExchangeFormatError for a line longer than
  // kMaxLineBytes (its own message when the file's lines end in CR alone) or holding
  // fewer than eight items, FileError for a read error.
  bool Next(ExchangeRecord& record);
  // Reads the caption line; ExchangeFormatError unless its eight items are the captions
  // the export writes (HeaderLine), blanks around them and letter case aside.
  void SkipHeader();
  std::int64_t lineNumber() const { return lineNumber_; }  // of the line last read, from 1

 private:
  bool NextLine(std::string_view& line);
  void Fill();  // moves the unread bytes to the buffer's start and reads more behind them
  [[noreturn]] void TooLong(const char* first) const;
  RecordFile bytes_;
  std::string path_;
  std::size_t readBytes_;
  std::size_t bufferBytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t nextByte_ = 1;  // record number (byte position from 1) of the next read
  bool atEnd_ = false;
  std::int64_t lineNumber_ = 0;
};

// Opens an existing exchange file for reading under a read lock (as FileSystem::OpenText
// does). Throws FileError when it is missing, FileInUseError while it is held locked.
ExchangeReader OpenExchangeReader(const FileSystem& files, std::string_view name);

// The slush item read the way a number is typed: leading blanks skipped, an optional
// sign, digits, an optional decimal point and digits; no number at its start gives 0.
// nullopt when the number is too large for the stored single.
std::optional<MbfSingle> SlushNumber(std::string_view item);

// A whole number as the stored single: the same bytes as MbfSingle::FromWhole, faster for
// the magnitudes below 2^24 (which it stores exactly).
MbfSingle SlushWhole(std::int32_t value);

// Where the import puts the slush item.
enum class SlushOption {
  kDataLine,  // "D": the record's data line, padded to its width
  kNumeric,   // "N": the record's numeric field, read as a number
  kNeither,   // "X": nowhere
};

// Stores items 1-7 into company, address1, address2, city, state, zip and carrierRoute
// (each cut or padded to its width) and the slush item as the option says; no other field
// changes. An item the coder returned as exported leaves its field as it was (double
// quotes are exported as apostrophes and must not come back as such). Throws
// ExchangeFormatError (record untouched) for a slush number that does not fit.
void StoreExchangeRecord(const ExchangeRecord& items, SlushOption option, MailRecord& record);

}  // namespace brightpost::exchange
