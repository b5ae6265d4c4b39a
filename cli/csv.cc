#include "cli/csv.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

namespace brightpost::cli {

const char* const kNotUtf8Hint =
    " (the file is probably Latin-1 or Windows-1252, what a spreadsheet saves as \"Text CSV\" "
    "in a Western locale: save it as CSV with the character set UTF-8, or convert it with "
    "iconv -f WINDOWS-1252 -t UTF-8 FILE >NEW.csv)";

namespace {

// A field may span blocks of this size, so its bytes are copied out before the buffer is filled
// again.
constexpr std::size_t kBlockBytes = 1 << 16;

std::string LineText(std::int64_t line) { return "line " + std::to_string(line); }

// The LF bytes among n bytes.
std::int64_t CountLineBreaks(const char* p, std::size_t n) {
  std::int64_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (n - i >= 16) {
    // Up to 255 blocks into byte counters (a match is -1), then their sum.
    const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
    __m128i counts = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(x, lf));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

// UTF-16 with its byte-order mark, or without one where a NUL byte stands beside every
// other of the first bytes (the ASCII of a header row in UTF-16).
bool LooksLikeUtf16(std::string_view start) {
  if (start.size() >= 2 && (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF"))) {
    return true;
  }
  const std::size_t n = std::min<std::size_t>(start.size(), 64) & ~std::size_t{1};
  if (n < 4) return false;
  int evenNuls = 0;
  int oddNuls = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    evenNuls += start[i] == '\0';
    oddNuls += start[i + 1] == '\0';
  }
  const auto pairs = static_cast<int>(n / 2);
  return evenNuls == pairs || oddNuls == pairs;
}

}  // namespace

CsvError::CsvError(std::int64_t line, const std::string& message)
    : std::runtime_error(LineText(line) + ": " + message), line_(line) {}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Eight ASCII bytes at a time: most of any list is ASCII.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    // The lead byte fixes the number of continuation bytes and the smallest code point that needs
    // this length.
    int extra;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      min = 0x10000;
    } else {
      return false;  // a continuation byte without a lead, C0/C1 or F5-FF
    }
    // The lead and all its continuation bytes must be there: with only E2 82 left, end - p is 2
    // and extra is 2, so p[2] is not read.
    if (end - p <= extra) return false;
    // The mask keeps the payload bits of the lead: E2 82 AC gives 2, then 0x82, then 0x20AC.
    char32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Refuses overlong forms (E0 80 AF gives 0x2F, below 0x800), values past Unicode's end (F4 90
    // 80 80 gives 0x110000) and surrogates (ED A0 80 gives 0xD800).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

CsvReader::CsvReader(Source source, CsvLimits limits, char delimiter, std::int64_t firstLine)
    : source_(std::move(source)), limits_(limits), delimiter_(delimiter), buffer_(kBlockBytes) {
  data_ = buffer_.data();
  // A positive firstLine means reading starts inside a file: no byte-order mark is looked for and
  // line numbers go on from there.
  if (firstLine > 0) {
    started_ = true;
    line_ = firstLine;
  }
  InitStops();
}

// With eof_ set from the start, Fill and ReadSource return before they touch the empty source_.
// The part must outlive the rows, whose fields may point into it.
CsvReader::CsvReader(std::string_view part, std::int64_t firstLine, CsvLimits limits,
                     char delimiter)
    : limits_(limits),
      delimiter_(delimiter),
      data_(part.data()),
      end_(part.size()),
      eof_(true),
      started_(true),
      line_(firstLine),
      inMemory_(true) {
  InitStops();
}

void CsvReader::InitStops() {
  stops_.fill(false);
  quoting_ = delimiter_ != '\t';
  for (unsigned char c : {static_cast<unsigned char>(delimiter_), static_cast<unsigned char>('\r'),
                          static_cast<unsigned char>('\n')}) {
    stops_[c] = true;
  }
  if (quoting_) stops_['"'] = true;
}

// Reads straight from the source, leaving aside anything still in buffer_; it shares eof_ with
// Fill, so the source is not asked again after its end.
std::size_t CsvReader::ReadSource(char* buffer, std::size_t size) {
  if (eof_ || size == 0) return 0;
  const std::size_t n = source_(buffer, size);
  if (n == 0) eof_ = true;
  return n;
}

// Overwrites the buffer from its start, so it may run only when pos_ has reached end_.
bool CsvReader::Fill() {
  if (eof_) return false;
  pos_ = 0;
  end_ = source_(buffer_.data(), buffer_.size());
  if (end_ == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

// True only when this call set the problem; TakeMore needs that to know whether the reported line
// is its own to correct.
bool CsvReader::Problem(CsvRow& row, const std::string& message) {
  if (!row.problem.empty()) return false;  // the first problem of a row is the one reported
  row.problem = message;
  row.problemLine = line_;
  return true;
}

// A field as it is read: a view of the input where it lies there whole (held in
// memory, no doubled quote), else its bytes in bytes_ from `start`.
struct CsvReader::Field {
  const char* view = nullptr;
  std::size_t viewLength = 0;
  bool copied = false;
  std::size_t start = 0;
  bool tooLong = false;
  // The row's problem is this field's length: its line is where the run of quoted text
  // that made it too long ends, however the input came in blocks.
  bool lineAtRunEnd = false;
};

inline void CsvReader::Take(CsvRow& row, Field& field, const char* from, std::size_t n) {
  // Most fields: one run of a part held in memory, within the limit.
  if (inMemory_ && !field.copied && !field.tooLong && field.viewLength == 0 &&
      n <= limits_.maxFieldBytes) {
    field.view = from;
    field.viewLength = n;
    return;
  }
  TakeMore(row, field, from, n);
}

void CsvReader::TakeMore(CsvRow& row, Field& field, const char* from, std::size_t n) {
  if (field.tooLong || n == 0) return;
  const std::size_t have = field.copied ? bytes_.size() - field.start : field.viewLength;
  // From here on the field takes no more bytes, so an overlong field cannot grow bytes_ past the
  // limit while the reader looks for its end.
  if (have + n > limits_.maxFieldBytes) {
    field.tooLong = true;
    field.lineAtRunEnd =
        Problem(row, "column " + std::to_string(row.fields.size() + 1) + " is longer than " +
                         std::to_string(limits_.maxFieldBytes) + " bytes");
    return;
  }
  if (!field.copied) {
    // A view can grow only by bytes that follow it directly. The field "a""b" leaves a gap at the
    // doubled quote and is copied; in """x" the view starts at the second quote of the pair and
    // runs on through x.
    if (inMemory_ && (field.viewLength == 0 || from == field.view + field.viewLength)) {
      if (field.viewLength == 0) field.view = from;
      field.viewLength += n;
      return;
    }
    field.copied = true;
    bytes_.append(field.view != nullptr ? field.view : from, field.viewLength);
  }
  bytes_.append(from, n);
}

void CsvReader::EndField(CsvRow& row, const Field& f) {
  const std::size_t column = row.fields.size() + 1;
  if (column > limits_.maxColumns) {
    Problem(row, "more than " + std::to_string(limits_.maxColumns) + " columns");
    if (f.copied) bytes_.resize(f.start);
    return;
  }
  const std::string_view field =
      f.copied ? std::string_view(bytes_.data() + f.start, bytes_.size() - f.start)
               : std::string_view(f.view != nullptr ? f.view : "", f.viewLength);
  // Most fields are short ASCII: one pass over their words finds neither NUL nor a high bit.
  bool plain = true;
  std::size_t i = 0;
  for (; i + 8 <= field.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, field.data() + i, 8);
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0 ||
        (x & 0x8080808080808080ull) != 0) {
      plain = false;
      break;
    }
  }
  for (; plain && i < field.size(); ++i) {
    const auto b = static_cast<unsigned char>(field[i]);
    plain = b != 0 && b < 0x80;
  }
  if (plain) {
    // nothing to check
  } else if (field.find('\0') != std::string_view::npos) {
    Problem(row, "column " + std::to_string(column) + " holds a NUL byte");
  } else if (!IsValidUtf8(field)) {
    Problem(row, "column " + std::to_string(column) + " is not UTF-8 text" + kNotUtf8Hint);
  }
  if (f.copied) copied_.emplace_back(row.fields.size(), f.start);  // placed at the row's end
  row.fields.push_back(field);
}

// The first byte from p on that ends an unquoted run (e when none does). Sixteen bytes at
// a time where the processor compares them at once: most fields are a few bytes long, and
// a loop over their bytes costs a mispredicted branch at each end.
const char* CsvReader::FindStop(const char* p, const char* e) const {
#if defined(__SSE2__)
  const __m128i delimiter = _mm_set1_epi8(delimiter_);
  const __m128i quote = _mm_set1_epi8(quoting_ ? '"' : '\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (e - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, delimiter), _mm_cmpeq_epi8(x, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0)
      return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < e && !stops_[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The first call: a byte-order mark is skipped, a UTF-16 file refused.
void CsvReader::Start() {
  started_ = true;
  // Gather three bytes (a pipe may hand out fewer) to see a byte-order mark.
  while (!eof_ && end_ < 3) {
    const std::size_t n = source_(buffer_.data() + end_, buffer_.size() - end_);
    if (n == 0) eof_ = true;
    end_ += n;
  }
  if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  if (LooksLikeUtf16(std::string_view(buffer_.data(), end_))) {
    throw CsvError(1,
                   "the file is UTF-16 text (what a spreadsheet saves as \"Unicode text\"), "
                   "not UTF-8: save it as CSV with the character set UTF-8, or convert it "
                   "with iconv -f UTF-16 -t UTF-8 FILE >NEW.csv");
  }
}

int CsvReader::Peek() {
  if (pos_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(data_[pos_]);
}

// Passes a line end whose CR the reader stands after; a CR alone is a fault.
void CsvReader::PassLf() {
  if (Peek() != '\n') throw CsvError(line_, "a CR that is not followed by LF");
  ++pos_;
  ++line_;
}

bool CsvReader::SkipEmptyLines() {
  for (;;) {
    const int c = Peek();
    if (c == -1) return false;
    if (c == '\n') {
      ++pos_;
      ++line_;
    } else if (c == '\r') {
      ++pos_;
      PassLf();
    } else {
      return true;
    }
  }
}

// A quoted field, the reader on its opening quote; returns the byte after the closing one.
int CsvReader::ReadQuoted(CsvRow& row, Field& field) {
  ++pos_;
  const std::int64_t opened = line_;
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      throw CsvError(line_, "the quoted field begun on " + LineText(opened) + " is not closed");
    }
    const char* p = data_ + pos_;
    const char* e = data_ + end_;
    const char* q = p;
    while (q < e && *q != '"') {
      if (*q == '\n') ++line_;
      ++q;
    }
    Take(row, field, p, static_cast<std::size_t>(q - p));
    pos_ += static_cast<std::size_t>(q - p);
    if (q == e) continue;
    if (field.lineAtRunEnd) {
      row.problemLine = line_;
      field.lineAtRunEnd = false;
    }
    ++pos_;  // the quote
    if (Peek() == '"') {
      Take(row, field, data_ + pos_, 1);
      ++pos_;
      continue;
    }
    break;
  }
  const int c = Peek();
  if (c != -1 && c != delimiter_ && c != '\r' && c != '\n') {
    throw CsvError(
        line_, "text after the closing quote of column " + std::to_string(row.fields.size() + 1));
  }
  return c;
}

// A field without quotes; returns the byte after it.
int CsvReader::ReadPlain(CsvRow& row, Field& field) {
  for (;;) {
    if (pos_ == end_ && !Fill()) break;
    const char* p = data_ + pos_;
    const char* e = data_ + end_;
    const char* q = FindStop(p, e);
    Take(row, field, p, static_cast<std::size_t>(q - p));
    pos_ += static_cast<std::size_t>(q - p);
    if (q < e) break;
  }
  const int c = Peek();
  if (c == '"' && quoting_) {
    throw CsvError(line_, "a quote inside unquoted column " +
                              std::to_string(row.fields.size() + 1) +
                              " (a field with quotes must be quoted whole)");
  }
  return c;
}

bool CsvReader::Next(CsvRow& row) {
  row.fields.clear();
  row.problem.clear();
  row.problemLine = 0;
  bytes_.clear();
  copied_.clear();
  if (!started_) Start();
  if (!SkipEmptyLines()) return false;  // empty lines carry nothing
  row.line = line_;
  for (;;) {  // one field per pass
    Field field;
    field.start = bytes_.size();
    const int c = Peek() == '"' && quoting_ ? ReadQuoted(row, field) : ReadPlain(row, field);
    EndField(row, field);
    if (c == delimiter_) {
      ++pos_;
      continue;
    }
    if (c == '\r') {
      ++pos_;
      PassLf();
    } else if (c != -1) {
      ++pos_;  // the LF
      ++line_;
    }
    break;
  }
  for (const auto& [index, start] : copied_) {
    row.fields[index] = std::string_view(bytes_.data() + start, row.fields[index].size());
  }
  return true;
}

void CsvReader::Seek(std::size_t offset, std::int64_t line) {
  pos_ = std::min(offset, end_);
  line_ = line;
}

SimpleRows::SimpleRows(std::string_view part, char delimiter, std::size_t maxFieldBytes)
    : data_(part.data()),
      size_(part.size()),
      delimiter_(delimiter),
      quoting_(delimiter != '\t'),
      maxFieldBytes_(maxFieldBytes) {
  Seek(0);
}

void SimpleRows::Seek(std::size_t offset) {
  cur_ = std::min(offset, size_);
  base_ = cur_;
  masks_ = Load(base_);
}

SimpleRows::Masks SimpleRows::Load(std::size_t base) const {
  Masks m;
  if (base >= size_) return m;
  const std::size_t have = std::min<std::size_t>(size_ - base, 64);
  const char* p = data_ + base;
  alignas(16) char tail[64];
  if (have < 64) {
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, p, have);
    p = tail;
  }
  Classify(p, m);
  if (have < 64) {
    const std::uint64_t valid = (std::uint64_t{1} << have) - 1;
    m.stops &= valid;
    m.ends &= valid;
    m.crs &= valid;
    m.bad &= valid;
  }
  return m;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Classify with 64-byte registers whose compares give the masks themselves (where the
// processor has them): a third of the instructions of four 16-byte passes, each mask made
// of four movemasks. A million rows of the benchmark's table: 46 -> 27 ms of samples.
__attribute__((target("avx512bw"))) void ClassifyWide(const char* p, char delimiter, bool quoting,
                                                      std::uint64_t& stops, std::uint64_t& ends,
                                                      std::uint64_t& crs, std::uint64_t& bad) {
  const __m512i x = _mm512_loadu_si512(p);
  crs = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
  ends = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n')) | crs;
  stops = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(delimiter)) | ends;
  const std::uint64_t printable = _mm512_cmpge_epu8_mask(x, _mm512_set1_epi8(0x20)) &
                                  _mm512_cmplt_epu8_mask(x, _mm512_set1_epi8(0x7F));
  const std::uint64_t quotes = quoting ? _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"')) : 0;
  bad = ~stops & (quotes | ~printable);
}

const bool kWideAvailable = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") != 0;
}();
bool gWide = kWideAvailable;

}  // namespace
#endif

bool SimpleRows::WideBlocksAvailable() {
#if defined(__x86_64__) && defined(__GNUC__)
  return kWideAvailable;
#else
  return false;
#endif
}

void SimpleRows::UseWideBlocks([[maybe_unused]] bool wide) {
#if defined(__x86_64__) && defined(__GNUC__)
  gWide = wide && kWideAvailable;
#endif
}

void SimpleRows::Classify(const char* p, Masks& m) const {
#if defined(__x86_64__) && defined(__GNUC__)
  if (gWide) {
    ClassifyWide(p, delimiter_, quoting_, m.stops, m.ends, m.crs, m.bad);
    return;
  }
#endif
#if defined(__SSE2__)
  const __m128i delimiter = _mm_set1_epi8(delimiter_);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  // Without quoting a quote is an ordinary byte: compared with LF instead, it adds nothing.
  const __m128i quote = _mm_set1_epi8(quoting_ ? '"' : '\n');
  const __m128i controls = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const auto mask = [](__m128i v) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
  };
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i crs = _mm_cmpeq_epi8(x, cr);
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(x, lf), crs);
    const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(x, delimiter), ends);
    // Printable: above 0x1F and below 0x7F as signed bytes (0x80 and above are negative).
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(x, controls), _mm_cmplt_epi8(x, del));
    const __m128i bad = _mm_andnot_si128(
        stops, _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_xor_si128(printable, _mm_set1_epi8(-1))));
    const auto shift = static_cast<unsigned>(16 * k);
    m.stops |= mask(stops) << shift;
    m.ends |= mask(ends) << shift;
    m.crs |= mask(crs) << shift;
    m.bad |= mask(bad) << shift;
  }
#else
  for (std::size_t i = 0; i < 64; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (b == static_cast<unsigned char>(delimiter_) || b == '\n' || b == '\r') {
      m.stops |= bit;
      if (b != static_cast<unsigned char>(delimiter_)) m.ends |= bit;
      if (b == '\r') m.crs |= bit;
    } else if (b < 0x20 || b >= 0x7F || (b == '"' && quoting_)) {
      m.bad |= bit;
    }
  }
#endif
}

char SniffDelimiter(std::string_view start) {
  const std::string_view line = start.substr(0, start.find('\n'));
  const auto count = [&](char c) { return std::count(line.begin(), line.end(), c); };
  const auto commas = count(',');
  const auto tabs = count('\t');
  const auto semicolons = count(';');
  if (tabs > commas && tabs >= semicolons) return '\t';
  if (semicolons > commas && semicolons > tabs) return ';';
  return ',';
}

// A line break outside quotes ends a row: in a table the reader accepts, the quotes
// before a byte are odd in number exactly when the byte lies inside a quoted field (a
// doubled quote inside one counts twice). Up to the first fault the reader would throw
// on, the cuts are therefore where the reader's rows end, and the piece that holds the
// fault meets it as the reader does.
CsvSplitter::CsvSplitter(CsvReader& reader, std::size_t pieceBytes, std::size_t longest)
    : reader_(reader),
      quoting_(reader.delimiter() != '\t'),  // tab-separated text has no quoting
      pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
      longest_(longest),
      line_(reader.line()) {
  const std::string_view buffered = reader.Buffered();
  pending_.assign(buffered.begin(), buffered.end());
  size_ = pending_.size();
  Scan();
}

CsvSplitter::Cut CsvSplitter::Next(std::vector<char>& piece, std::size_t& size,
                                   std::int64_t& firstLine) {
  Scan();
  while (!ended_ && cut_ < pieceBytes_) {
    if (size_ > longest_) {
      if (cut_ == 0) return Cut::kTooLong;
      break;
    }
    // Up to pieceBytes, then a little at a time: the bytes after the cut are copied to
    // the next piece's buffer.
    const std::size_t want =
        size_ < pieceBytes_ ? pieceBytes_ - size_ : std::max<std::size_t>(pieceBytes_ / 16, 4096);
    if (pending_.size() < size_ + want) pending_.resize(size_ + want);
    const std::size_t n = reader_.ReadSource(pending_.data() + size_, want);
    if (n == 0) {
      ended_ = true;
    } else {
      size_ += n;
      Scan();
    }
  }
  if (size_ == 0) return Cut::kEnd;
  const std::size_t take = cut_ > 0 ? cut_ : size_;
  const std::int64_t takeLines = cut_ > 0 ? cutLines_ : lines_;
  // The piece takes the buffer; the bytes after the cut move to the piece's old one.
  std::swap(piece, pending_);
  if (pending_.size() < size_ - take + pieceBytes_) {
    pending_.resize(size_ - take + pieceBytes_);
  }
  std::memcpy(pending_.data(), piece.data() + take, size_ - take);
  size = take;
  firstLine = line_;
  line_ += takeLines;
  lines_ -= takeLines;
  size_ -= take;
  scanned_ -= take;
  cut_ = 0;
  cutLines_ = 0;
  return Cut::kPiece;
}

std::size_t CsvSplitter::ReadRest(char* buffer, std::size_t size) {
  if (given_ < size_) {
    const std::size_t n = std::min(size, size_ - given_);
    std::memcpy(buffer, pending_.data() + given_, n);
    given_ += n;
    return n;
  }
  return reader_.ReadSource(buffer, size);
}

void CsvSplitter::Scan() {
  if (cut_ >= pieceBytes_) return;
  const char* d = pending_.data();
  const auto at = [d](const void* p) {
    return static_cast<std::size_t>(static_cast<const char*>(p) - d);
  };
  std::size_t i = scanned_;
  while (i < size_) {
    if (quoted_) {
      // Inside quotes up to the next quote: the line breaks there end no row.
      const void* quote = std::memchr(d + i, '"', size_ - i);
      const std::size_t end = quote ? at(quote) : size_;
      lines_ += CountLineBreaks(d + i, end - i);
      if (!quote) {
        i = size_;
        break;
      }
      quoted_ = false;
      i = end + 1;
      continue;
    }
    // Up to the next quote every line break ends a row: the cut is the first at or after
    // pieceBytes, else the last before it.
    const void* quote = quoting_ ? std::memchr(d + i, '"', size_ - i) : nullptr;
    const std::size_t plain = quote ? at(quote) : size_;
    const std::size_t from = std::max(i, pieceBytes_ - 1);
    if (from < plain) {
      if (const void* lf = std::memchr(d + from, '\n', plain - from)) {
        lines_ += CountLineBreaks(d + i, at(lf) + 1 - i);
        cut_ = at(lf) + 1;
        cutLines_ = lines_;
        scanned_ = cut_;
        return;
      }
    }
    if (const void* lf = memrchr(d + i, '\n', std::min(plain, from) - i)) {
      cut_ = at(lf) + 1;
      cutLines_ = lines_ + CountLineBreaks(d + i, cut_ - i);
    }
    lines_ += CountLineBreaks(d + i, plain - i);
    if (!quote) {
      i = size_;
      break;
    }
    quoted_ = true;
    i = plain + 1;
  }
  scanned_ = i;
}

CsvReader::Source StringSource(std::string_view text) {
  // The position is shared, so copies of the returned function read on from one another; the text
  // itself is not copied and must stay alive.
  auto rest = std::make_shared<std::string_view>(text);
  return [rest](char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, rest->size());
    std::memcpy(buffer, rest->data(), n);
    rest->remove_prefix(n);
    return n;
  };
}

// A read interrupted by a signal is repeated, any other error throws, and 0 bytes marks the end.
// The descriptor stays open for the caller to close.
CsvReader::Source FdSource(int fd) {
  return [fd](char* buffer, std::size_t size) -> std::size_t {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw std::runtime_error(std::strerror(errno));
    }
  };
}

// Quotes a field only when it holds a comma, quote, CR or LF, and doubles the quotes inside: a"b
// becomes "a""b".
void AppendCsvField(std::string& out, std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(utf8);
    return;
  }
  out += '"';
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace brightpost::cli
