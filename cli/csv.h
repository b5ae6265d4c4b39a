#pragma once
// Comma-separated values as RFC 4180 writes them: a streaming reader with fixed
// memory and errors that name the line, and writers for CSV, tab-separated text and
// JSON lines. The reader takes UTF-8 only.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brightpost::cli {

// A reader failure that leaves the rest of the input unreadable (an unclosed quote,
// text after a closing quote, a quote inside an unquoted field, a lone CR).
class CsvError : public std::runtime_error {
 public:
  CsvError(std::int64_t line, const std::string& message);
  std::int64_t line() const { return line_; }

 private:
  std::int64_t line_;
};

struct CsvLimits {
  std::size_t maxFieldBytes = 4096;  // a longer field makes its row bad
  std::size_t maxColumns = 256;      // more fields make the row bad
};

// One row as read. The fields are views into the reader's buffer, valid until the next
// call. A row with `problem` set was read to its end but is incomplete (a field too
// long, too many fields, bytes that are not UTF-8, a NUL byte): the rows after it are
// still read correctly.
struct CsvRow {
  std::vector<std::string_view> fields;
  std::int64_t line = 0;         // the line the row begins on (from 1)
  std::int64_t problemLine = 0;  // the line of the problem
  std::string problem;           // empty: the row is good
};

// Reads RFC 4180 rows from a byte source in blocks (memory does not grow with the
// input). Fields are separated by `delimiter` and may be quoted with '"' ("" inside a
// quoted field is one quote); quoted fields may hold line breaks. With the delimiter
// '\t' (tab-separated text) there is no quoting: a quote is a character like any other.
// A file in UTF-16 is refused at its start, saying so. Lines end with CR LF
// or LF (both may occur in one file). A UTF-8 byte-order mark at the very start is
// skipped. Empty lines are skipped.
class CsvSplitter;

class CsvReader {
 public:
  // Fills up to `size` bytes and returns how many (0 at the end). May throw.
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

  // `firstLine` 0: the source is the whole input (a byte-order mark at its start is
  // skipped); else the source begins at the start of a row on that line.
  CsvReader(Source source, CsvLimits limits = {}, char delimiter = ',', std::int64_t firstLine = 0);
  // Reads a part of a larger input held in memory (which must outlive the reader): the
  // part begins at the start of a row on line `firstLine` and ends at the end of a row
  // or of the input. No byte-order mark is looked for.
  CsvReader(std::string_view part, std::int64_t firstLine, CsvLimits limits, char delimiter);
  // Reads the next row; false at the end of the input. Throws CsvError.
  bool Next(CsvRow& row);
  // Of a reader of a part held in memory: goes on at byte `offset` of the part, the start
  // of a row on `line` (as SimpleRows leaves a row it does not split itself).
  void Seek(std::size_t offset, std::int64_t line);
  // Of a reader of a part held in memory: the bytes of the part read so far.
  std::size_t offset() const { return pos_; }
  // Lines begun so far (the line the reader stands on).
  std::int64_t line() const { return line_; }
  const CsvLimits& limits() const { return limits_; }
  char delimiter() const { return delimiter_; }

 private:
  friend class CsvSplitter;  // takes over the rest of the input after a row
  // The bytes read from the source but not yet parsed, and further bytes of the source
  // (0 at its end).
  std::string_view Buffered() const { return {data_ + pos_, end_ - pos_}; }
  std::size_t ReadSource(char* buffer, std::size_t size);

  void InitStops();
  bool Fill();
  void Start();
  int Peek();  // the next byte, -1 at the end of the input
  void PassLf();
  bool SkipEmptyLines();
  struct Field;
  int ReadQuoted(CsvRow& row, Field& field);
  int ReadPlain(CsvRow& row, Field& field);
  const char* FindStop(const char* p, const char* e) const;
  void Take(CsvRow& row, Field& field, const char* from, std::size_t n);
  void TakeMore(CsvRow& row, Field& field, const char* from, std::size_t n);
  void EndField(CsvRow& row, const Field& field);
  bool Problem(CsvRow& row, const std::string& message);

  Source source_;
  CsvLimits limits_;
  char delimiter_;
  bool quoting_ = true;          // '"' quotes fields (not in tab-separated text)
  std::array<bool, 256> stops_;  // the bytes that end an unquoted run
  std::vector<char> buffer_;
  const char* data_ = nullptr;  // buffer_, or the part given in memory
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  std::int64_t line_ = 1;
  bool inMemory_ = false;  // the input is held in memory whole: fields may be views of it
  // The fields of the current row that are not views of the input, back to back, and
  // which fields they are (index, start in bytes_).
  std::string bytes_;
  std::vector<std::pair<std::size_t, std::size_t>> copied_;
};

// Splits the simple rows of a part held in memory (rows as CsvReader reads them) a block
// of 64 bytes at a time: a row of printable ASCII without a quote (tab-separated text may
// hold quotes), its fields separated by the delimiter, ended by LF, CR LF or the end of the
// part, no longer than maxFieldBytes, with exactly the expected number of fields. Empty
// lines are passed over. Any other row is left to a CsvReader of the same part, and the
// splitting goes on where that reader stops (Seek). One thread at a time.
class SimpleRows {
 public:
  enum class Step {
    kRow,    // the row's fields were handed out; the offset is after it
    kOther,  // the row at offset() is not simple (what was handed out of it is void): read
             // it otherwise, then Seek
    kEnd,    // the end of the part
  };

  SimpleRows(std::string_view part, char delimiter, std::size_t maxFieldBytes);
  // The next row, which must have `width` fields (at least 1): field(k, text) is called
  // for its fields k < width in order (views of the part) while it is split. `line` is the
  // line at offset(), before and after; kRow sets `rowLine` to the row's line.
  template <typename Field>
  Step Next(std::size_t width, std::int64_t& line, std::int64_t& rowLine, Field&& field);
  // Where the next row is looked for: the start of the row Next left as kOther, or after
  // the row it gave.
  std::size_t offset() const { return cur_; }
  // Goes on at `offset` (the start of a row, or the end of the part).
  void Seek(std::size_t offset);

  // Whether the processor classifies a block with the wide registers (64 bytes at once),
  // the way every SimpleRows splits by default where it can; UseWideBlocks(false) takes
  // the 16-byte way every processor has (the tests split both ways), true goes back.
  static bool WideBlocksAvailable();
  static void UseWideBlocks(bool wide);

 private:
  struct Masks {
    std::uint64_t stops = 0;  // delimiters, LF and CR
    std::uint64_t ends = 0;   // LF and CR
    std::uint64_t crs = 0;    // CR
    std::uint64_t bad = 0;    // the bytes a simple row has not
  };
  Masks Load(std::size_t base) const;            // of the 64 bytes from base
  void Classify(const char* p, Masks& m) const;  // of 64 bytes at p

  const char* data_;
  std::size_t size_;
  char delimiter_;
  bool quoting_;
  std::size_t maxFieldBytes_;
  std::size_t cur_ = 0;
  std::size_t base_ = 0;  // the block masks_ describe
  Masks masks_;           // of the bytes from cur_ on
};

template <typename Field>
SimpleRows::Step SimpleRows::Next(std::size_t width, std::int64_t& line, std::int64_t& rowLine,
                                  Field&& field) {
  // The state in locals: what the fields are stored into (bytes, which may alias
  // anything) cannot change it.
  const char* const data = data_;
  const std::size_t size = size_;
  Masks m = masks_;
  std::size_t base = base_;
  for (;;) {  // one line per pass
    const std::size_t start = cur_;
    if (start >= size) return Step::kEnd;
    std::size_t k = 0;
    std::size_t fieldStart = start;
    bool bad = false;
    bool lineEnd = true;   // the row ends with a line break, not with the part
    std::size_t next = 0;  // after the row
    for (;;) {
      if (m.stops == 0) {
        bad = bad || m.bad != 0;  // all of it in this row
        base += 64;
        if (base < size) {
          m = Load(base);
          continue;
        }
        m = Masks{};
        if (k < width) field(k, std::string_view(data + fieldStart, size - fieldStart));
        ++k;
        next = size;
        lineEnd = false;
        break;
      }
      const int i = std::countr_zero(m.stops);
      const std::uint64_t bit = std::uint64_t{1} << i;
      const std::size_t p = base + static_cast<std::size_t>(i);
      m.stops &= m.stops - 1;
      if (k < width) field(k, std::string_view(data + fieldStart, p - fieldStart));
      ++k;
      fieldStart = p + 1;
      if ((m.ends & bit) == 0) continue;  // a delimiter
      // The row's end: its bad bytes in this block lie below it (those of the rows before
      // are cleared).
      bad = bad || (m.bad & (bit - 1)) != 0;
      m.bad &= ~((bit << 1) - 1);
      if ((m.crs & bit) == 0) {
        next = p + 1;
        break;
      }
      if (p + 1 >= size || data[p + 1] != '\n') {
        Seek(start);
        return Step::kOther;  // a lone CR: the reader says what is wrong
      }
      next = p + 2;
      if (i < 63) {
        m.stops &= ~(bit << 1);  // the LF
      } else {
        base = next;
        m = Load(base);
      }
      break;
    }
    if (k == 1 && lineEnd && fieldStart == start + 1) {
      ++line;  // an empty line: its one field ends where it begins
      cur_ = next;
      continue;
    }
    if (bad || k != width || next - start > maxFieldBytes_) {
      Seek(start);
      return Step::kOther;
    }
    rowLine = line;
    if (lineEnd) ++line;
    cur_ = next;
    base_ = base;
    masks_ = m;
    return Step::kRow;
  }
}

// The delimiter the header row (the first line of `start`) separates its columns with:
// a tab or a semicolon where the line holds more of them than of commas, else a comma.
char SniffDelimiter(std::string_view start);

// Ends the message of a field that is not UTF-8: what the file probably is and what to do.
extern const char* const kNotUtf8Hint;

// Cuts the input of a reader, after the rows it has read, into pieces of whole rows held
// in memory, for readers of their own (CsvReader's in-memory form) that may run on other
// threads. Reads the rest of the input through the reader's source. One thread at a time.
class CsvSplitter {
 public:
  enum class Cut { kPiece, kEnd, kTooLong };

  // Pieces of about `pieceBytes`; a row longer than `longest` ends the cutting (kTooLong).
  CsvSplitter(CsvReader& reader, std::size_t pieceBytes, std::size_t longest);

  // The next piece into the first `size` bytes of `piece`, beginning on `firstLine`: the
  // rows up to the first row end at or after pieceBytes (fewer before a row longer than
  // `longest`, the rest at the end of the input). kTooLong: no row ends within `longest`
  // bytes; Rest() and line() are then where the reading stands. Throws what the source
  // throws.
  Cut Next(std::vector<char>& piece, std::size_t& size, std::int64_t& firstLine);

  // After kTooLong, for a reader of the rest: the line it begins on, and its bytes (those
  // read and not handed out, then the rest of the source; 0 at the end).
  std::int64_t line() const { return line_; }
  std::size_t ReadRest(char* buffer, std::size_t size);

 private:
  // Looks at the bytes not yet looked at, up to the first row end at or after pieceBytes.
  void Scan();

  CsvReader& reader_;
  bool quoting_;  // whether '"' quotes
  std::size_t pieceBytes_;
  std::size_t longest_;
  std::vector<char> pending_;  // bytes read and not handed out, from the start of a row
  std::size_t size_ = 0;
  std::size_t scanned_ = 0;    // bytes of pending_ looked at
  bool quoted_ = false;        // whether the scanned bytes end inside quotes
  std::int64_t lines_ = 0;     // line breaks among the scanned bytes
  std::size_t given_ = 0;      // bytes of the rest handed out by ReadRest
  std::size_t cut_ = 0;        // just after the last row end scanned (0: none)
  std::int64_t cutLines_ = 0;  // line breaks before cut_
  std::int64_t line_;          // the line pending_ begins on
  bool ended_ = false;
};

// A source that reads a string (tests, fuzzing).
CsvReader::Source StringSource(std::string_view text);
// A source that reads a file descriptor; throws std::runtime_error on a read error.
CsvReader::Source FdSource(int fd);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Appends one field in CSV form: quoted when it holds a comma, a quote, CR or LF.
void AppendCsvField(std::string& out, std::string_view utf8);

}  // namespace brightpost::cli
