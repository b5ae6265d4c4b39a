#include "common/lists/sort_order.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include "common/format/case_fold.h"
#include "common/format/codec.h"
#include "common/format/mail_record.h"
#include "common/lists/sort_keys_file.h"
#include "common/parallel/chunk_pipeline.h"
#include "common/parallel/processors.h"

namespace brightpost::lists {
namespace {

// One row drives the parser, the help text and the key encoder.
struct FieldInfo {
  SortField field;
  std::string_view name;
  std::string_view meaning;
  std::size_t offset;  // in the 240-byte mail record; width 0: the record number
  std::size_t width;
};

// The order of the rows is the order shown in the help and in the error for an unknown key.
constexpr std::array<FieldInfo, 8> kFields = {{
    {SortField::kZip, "zip", "ZIP code, all 9 characters", 149, 9},
    {SortField::kCarrierRoute, "route", "carrier route", 212, 4},
    {SortField::kState, "state", "state code", 147, 2},
    {SortField::kCity, "city", "city", 131, 16},
    {SortField::kLastName, "last", "last name", 51, 20},
    {SortField::kFirstName, "first", "first name", 31, 20},
    {SortField::kCompany, "company", "company", 1, 30},
    {SortField::kRecord, "record", "record number", 0, 0},
}};

// The search result is dereferenced unchecked, so each SortField value needs a row in kFields.
const FieldInfo& Info(SortField field) {
  return *std::find_if(kFields.begin(), kFields.end(),
                       [field](const FieldInfo& f) { return f.field == field; });
}

constexpr const std::array<std::uint8_t, 256>& kFold = kCaseFold;

// The high byte goes first so that memcmp agrees with numeric order. Inverting the bits reverses
// it: 1 becomes FFFFFFFE and 2 becomes FFFFFFFD, so 2 sorts first.
void PutBigEndian(std::uint8_t* out, std::uint32_t value, bool invert) {
  if (invert) value = ~value;
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t GetBigEndian(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) << 24 | static_cast<std::uint32_t>(in[1]) << 16 |
         static_cast<std::uint32_t>(in[2]) << 8 | in[3];
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;

std::uint64_t Load64(const std::uint8_t* in) {
  std::uint64_t v;
  std::memcpy(&v, in, 8);
  return v;
}
void Store64(std::uint8_t* out, std::uint64_t v) { std::memcpy(out, &v, 8); }

// Eight bytes folded as kCaseFold folds each: for ASCII bytes a-z at once (the high bit of
// a byte plus 0x1F is set from 'a' on, of a byte plus 0x05 past 'z'), else by the table.
std::uint64_t FoldWord(std::uint64_t x) {
  if ((x & 0x80 * kEveryByte) == 0) {
    const std::uint64_t fromA = x + 0x1F * kEveryByte;
    const std::uint64_t pastZ = x + 0x05 * kEveryByte;
    return x ^ ((fromA & ~pastZ & 0x80 * kEveryByte) >> 2);
  }
  std::uint8_t bytes[8];
  std::memcpy(bytes, &x, 8);
  for (std::uint8_t& b : bytes) b = kFold[b];
  std::memcpy(&x, bytes, 8);
  return x;
}

// A field is blank when it holds only spaces and NULs.
bool IsBlank(const std::uint8_t* field, std::size_t width) {
  if (width < 8) {
    unsigned all = 0;
    for (std::size_t i = 0; i < width; ++i) all |= field[i] | 0x20U;
    return all == 0x20 || width == 0;
  }
  std::uint64_t all = Load64(field + width - 8);
  for (std::size_t i = 0; i + 8 <= width; i += 8) all |= Load64(field + i);
  return (all | 0x20 * kEveryByte) == 0x20 * kEveryByte;
}

// The byte string of a record's keys: memcmp order is the sort order. Each text key is
// a flag byte (1 = blank, so blanks come last) and its folded bytes (inverted for
// descending; zero when blank); the record-number key is 4 bytes big-endian; the record
// number last of all makes the order stable. At least 8 bytes, zeros after the keys.
class KeyEncoder {
 public:
  static constexpr std::size_t kMaxWidth = 128;  // every key at once: 116 bytes

  explicit KeyEncoder(const std::vector<SortKey>& keys) {
    for (const SortKey& key : keys) {
      const FieldInfo& info = Info(key.field);
      parts_.push_back({info.offset, info.width, key.descending});
      keyBytes_ += info.width == 0 ? 4 : info.width + 1;
    }
    width_ = std::max<std::size_t>(keyBytes_ + 4, 8);
  }
  std::size_t width() const { return width_; }
  // The bytes before the record number: what sorts.
  std::size_t keyBytes() const { return keyBytes_; }
  static std::uint32_t RecordNumberAt(const std::uint8_t* key, std::size_t keyBytes) {
    return GetBigEndian(key + keyBytes);
  }

  // The keyBytes() bytes of the keys (the record number after them is left to the
  // caller) into `out`.
  [[gnu::always_inline]] void Encode(const std::uint8_t* record, std::uint32_t number,
                                     std::uint8_t* out) const {
    std::uint8_t* p = out;
    for (const Part& part : parts_) {
      if (part.width == 0) {
        PutBigEndian(p, number, part.descending);
        p += 4;
        continue;
      }
      const std::uint8_t* field = record + part.offset;
      const std::size_t width = part.width;
      if (IsBlank(field, width)) {
        *p = 1;
        std::memset(p + 1, 0, width);
      } else {
        *p = 0;
        const std::uint64_t flip = part.descending ? ~std::uint64_t{0} : 0;
        if (width < 8) {
          for (std::size_t i = 0; i < width; ++i) {
            p[1 + i] = static_cast<std::uint8_t>(kFold[field[i]] ^ flip);
          }
        } else {
          // Eight bytes at a time; the last eight end at the field's end (overlapping
          // bytes get the same value twice).
          for (std::size_t i = 0; i + 8 <= width; i += 8)
            Store64(p + 1 + i, FoldWord(Load64(field + i)) ^ flip);
          if (width % 8 != 0)
            Store64(p + 1 + width - 8, FoldWord(Load64(field + width - 8)) ^ flip);
        }
      }
      p += part.width + 1;
    }
  }

 private:
  struct Part {
    std::size_t offset;
    std::size_t width;  // 0: the record number
    bool descending;
  };
  std::vector<Part> parts_;
  std::size_t keyBytes_ = 0;
  std::size_t width_ = 0;
};

// An unnamed temporary file for the runs of a large sort (removed when closed).
class TempFile {
 public:
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/brightpost-sort-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw FileError(pattern, errno, "cannot make the temporary file");
    ::unlink(pattern.c_str());
    path_ = pattern;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Append(const std::uint8_t* bytes, std::size_t size) {
    // write may take only part of the data, so the loop goes on from where it stopped; a signal
    // merely repeats the call.
    while (size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw FileError(path_, n < 0 ? errno : ENOSPC, "cannot write");
      bytes += n;
      size -= static_cast<std::size_t>(n);
      written_ += n;
    }
  }
  // pread leaves the file position alone, so all run readers can share one descriptor. A result
  // below `size` means the file ended.
  std::size_t Read(std::int64_t offset, std::uint8_t* out, std::size_t size) const {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n =
          ::pread(fd_, out + got, size - got, offset + static_cast<std::int64_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileError(path_, errno, "cannot read");
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }
  std::int64_t written() const { return written_; }

 private:
  int fd_ = -1;
  std::string path_;
  // Total bytes appended, which is also the offset where the next run will start.
  std::int64_t written_ = 0;
};

// One sorted run in the temporary file, read back a block at a time.
class RunReader {
 public:
  // The buffer holds whole keys only, and at least one, so a key never straddles two blocks. The
  // file is held by reference and must outlive the reader.
  RunReader(const TempFile& file, std::int64_t offset, std::int64_t count, std::size_t width,
            std::size_t blockBytes)
      : file_(file),
        next_(offset),
        left_(count),
        width_(width),
        blockKeys_(std::max<std::size_t>(1, blockBytes / width)),
        buffer_(blockKeys_ * width) {}
  // The current key, or nullptr at the end of the run.
  const std::uint8_t* Current() const { return pos_ < got_ ? &buffer_[pos_ * width_] : nullptr; }
  // Steps within the block and loads the next one when it is used up. After the last key pos_ is
  // no longer below got_, so Current gives nullptr. A refill overwrites the buffer, so an earlier
  // pointer from Current must not be used afterwards.
  void Advance() {
    if (++pos_ < got_ || left_ == 0) return;
    const std::size_t keys = static_cast<std::size_t>(std::min<std::int64_t>(left_, blockKeys_));
    // The run's length is known, so missing bytes are an error and not the end of the run.
    if (file_.Read(next_, buffer_.data(), keys * width_) != keys * width_) {
      throw FileError("temporary sort file", EIO, "short read of");
    }
    next_ += static_cast<std::int64_t>(keys * width_);
    left_ -= static_cast<std::int64_t>(keys);
    got_ = keys;
    pos_ = 0;
  }
  // Must be called before the first Current. With pos_ and got_ both 0, Advance finds the block
  // used up and loads the first one.
  void Start() {
    pos_ = 0;
    got_ = 0;
    Advance();
  }

 private:
  const TempFile& file_;
  std::int64_t next_;
  // Keys not yet loaded from the file; those in the buffer are no longer counted.
  std::int64_t left_;
  std::size_t width_;
  std::size_t blockKeys_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t got_ = 0;
};

// What the sort may hold in memory, whatever the list's size: the keys of a run of
// records, or the merge's buffers. Lists whose keys need more are sorted in runs on disk.
constexpr std::size_t kBudget = std::size_t{40} << 20;
constexpr std::int64_t kProgressStep = 1 << 16;

// An array of n T's for the sort's big tables, its pages all made at once (MAP_POPULATE)
// instead of a page fault every 4 KiB as the table first fills.
template <class T>
class BigArray {
 public:
  BigArray() = default;
  explicit BigArray(std::size_t n) : bytes_(std::max<std::size_t>(n * sizeof(T), 1)) {
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
  }
  BigArray(BigArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), bytes_(other.bytes_) {}
  BigArray& operator=(BigArray&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      bytes_ = other.bytes_;
    }
    return *this;
  }
  BigArray(const BigArray&) = delete;
  BigArray& operator=(const BigArray&) = delete;
  ~BigArray() { reset(); }
  T* get() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset() {
    if (data_ != nullptr) ::munmap(data_, bytes_);
    data_ = nullptr;
  }

 private:
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// The first kPrefix bytes of a record's key, as four big-endian words and a half word
// compared in order, and the record's place in its run: what the sort moves. The rest of
// a longer key (the suffix) stays in a table of its own, read only to order records whose
// first kPrefix key bytes are equal. (Most key sets fit whole: 36 bytes hold the ZIP code
// and the last name, or the city, the state and the ZIP code.)
constexpr std::size_t kPrefix = 36;
constexpr std::size_t kPrefixWords = 4;
struct Entry {
  std::array<std::uint64_t, kPrefixWords> words;
  std::uint32_t last;
  std::uint32_t index;
};
static_assert(sizeof(Entry) == 40);

bool SamePrefix(const Entry& x, const Entry& y) { return x.words == y.words && x.last == y.last; }
// A type of its own, so that the sort inlines it.
struct PrefixLess {
  bool operator()(const Entry& x, const Entry& y) const {
    for (std::size_t i = 0; i < kPrefixWords; ++i) {
      if (x.words[i] != y.words[i]) return x.words[i] < y.words[i];
    }
    if (x.last != y.last) return x.last < y.last;
    return x.index < y.index;
  }
};

// Which byte values each of a few neighbouring key positions takes in a group of entries:
// the alphabet a radix digit is made from. A digit is made of as many positions as fit
// (their ranks as one mixed-radix number), so that a digit of bytes with few values (ZIP
// digits, letters, blank flags) still splits a group many ways.
// Six positions: a part of a long list holds keys of a narrow range, whose first four
// bytes (a blank flag and three ZIP digits, one of them the same for the whole part) take
// a few hundred values; the fifth makes the first digit split it ten times finer (10M
// records by zip,last, one core: 1.11 -> 1.00 s).
constexpr std::size_t kLook = 6;  // the positions looked at for one digit
struct Seen {
  std::array<std::array<std::uint8_t, 256>, kLook> at{};
  void Add(const Seen& other) {
    for (std::size_t j = 0; j < kLook; ++j) {
      for (std::size_t b = 0; b < 256; ++b) at[j][b] |= other.at[j][b];
    }
  }
};

// Word w of an entry's prefix, the half word last as the high half of a fifth.
std::uint64_t PrefixWord(const Entry& e, std::size_t w) {
  return w < kPrefixWords ? e.words[w] : std::uint64_t{e.last} << 32;
}
// Byte `at` (0 to kPrefix - 1) of an entry's prefix.
unsigned PrefixByte(const Entry& e, std::size_t at) {
  return static_cast<unsigned>(PrefixWord(e, at / 8) >> (56 - 8 * (at % 8))) & 0xFF;
}

// A digit: positions [at, stop) of the prefix, each byte's rank already multiplied by the
// values of the positions after it, so that the digit is the sum of a table entry a byte.
struct Digit {
  std::size_t at = 0;
  std::size_t stop = 0;
  std::uint32_t values = 1;
  std::array<std::array<std::uint16_t, 256>, kLook> part{};

  std::uint32_t Of(const Entry& e) const {
    std::uint32_t d = 0;
    for (std::size_t p = at; p < stop; ++p) d += part[p - at][PrefixByte(e, p)];
    return d;
  }
};

// The digit of at most `limit` values from positions [at, at + look) whose values `seen`
// holds, from the first position with more than one value; false when none has.
bool MakeDigit(const Seen& seen, std::size_t at, std::size_t look, std::uint32_t limit,
               Digit& digit) {
  std::array<std::uint32_t, kLook> sizes{};
  for (std::size_t j = 0; j < look; ++j) {
    for (std::size_t b = 0; b < 256; ++b) sizes[j] += seen.at[j][b];
  }
  std::size_t first = 0;
  while (first < look && sizes[first] <= 1) ++first;
  if (first == look) return false;
  std::size_t stop = first + 1;
  std::uint32_t values = sizes[first];
  while (stop < look && values * std::max<std::uint32_t>(sizes[stop], 1) <= limit) {
    values *= std::max<std::uint32_t>(sizes[stop], 1);
    ++stop;
  }
  digit.at = at + first;
  digit.stop = at + stop;
  digit.values = values;
  std::uint32_t multiplier = 1;
  for (std::size_t j = stop; j-- > first;) {
    std::uint32_t rank = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      digit.part[j - first][b] = static_cast<std::uint16_t>(rank * multiplier);
      rank += seen.at[j][b];
    }
    multiplier *= std::max<std::uint32_t>(sizes[j], 1);
  }
  return true;
}

// Sorts entries by PrefixLess: in place, a digit at a time from the first (positions that
// all share are passed over), the small groups that remain by comparison. A few passes
// over the entries instead of the twenty-odd comparisons each of a comparison sort.
class RadixSorter {
 public:
  // `seen`: the values of the first kLook positions in the entries (noted as they were
  // made). With workers, the first digit that splits the entries is applied here and its
  // groups are then sorted by the workers, a run of neighbouring groups each (every group
  // on its own: the same order as without them).
  // `finish` is called with each group of the first digit once it is sorted (on the
  // worker that sorted it; the groups in any order, each once), and the place of its
  // first entry in the sorted order.
  // With `order` (room for an entry each, whose contents the sort may use), the entries
  // need not end in their sorted places: when every group of the first digit is small,
  // the places of each group's entries are noted in `order`, and the group is copied
  // from them to a buffer of the worker's and sorted there; `finish` gets the buffer
  // (and may write `order` over the group's own places).
  // With `counted`, the first digit (the one `seen` gives) has been worked out already:
  // each entry's in Digits(n), where each group starts in counted->start.
  using Finish = std::function<void(Entry* begin, Entry* end, std::size_t at)>;
  struct Counted {
    Digit digit;
    std::vector<std::uint32_t> start;  // digit.values + 1
  };
  void Sort(Entry* begin, Entry* end, const Seen& seen, int workers, const Finish& finish,
            std::uint32_t* order = nullptr, const Counted* counted = nullptr) {
    const auto n = static_cast<std::size_t>(end - begin);
    Digits(n);
    std::vector<Entry> scratch;
    if (end - begin <= kSmall) {
      std::sort(begin, end, PrefixLess());
      finish(begin, end, 0);
      return;
    }
    Digit digit;
    std::vector<std::uint32_t> start(kTopBuckets + 1);
    if (counted != nullptr) {
      digit = counted->digit;
      std::copy(counted->start.begin(), counted->start.end(), start.begin());
    } else {
      bool found = MakeDigit(seen, 0, kLook, kTopBuckets, digit);
      for (std::size_t at = kLook; !found && at < kPrefix; at += kLook) {
        found = MakeDigit(SeenIn(begin, end, at), at, std::min(kLook, kPrefix - at), kTopBuckets,
                          digit);
      }
      if (!found) {
        std::sort(begin, end, PrefixLess());  // every key the same
        finish(begin, end, 0);
        return;
      }
      Count(begin, end, digits_.get(), digit, start.data());
    }
    const std::uint32_t values = digit.values;
    const std::size_t stop = digit.stop;
    bool gather = order != nullptr;
    for (std::uint32_t b = 0; gather && b < values; ++b)
      gather = start[b + 1] - start[b] <= kGather;
    if (gather) {
      // The places of each group's entries, in list order.
      std::array<std::uint32_t, kTopBuckets> next;
      std::copy_n(start.begin(), values, next.begin());
      for (std::size_t i = 0; i < n; ++i) order[next[digits_[i]]++] = static_cast<std::uint32_t>(i);
    } else {
      Place(begin, end, digits_.get(), digit, start.data(), scratch);
    }
    const auto sortGroup = [this, begin, stop, &start, &finish, gather, order](
                               std::uint32_t b, std::vector<Entry>& space,
                               std::vector<Entry>& group) {
      const std::size_t size = start[b + 1] - start[b];
      if (size == 0) return;
      Entry* first = begin + start[b];
      if (gather) {
        // Copied from the places noted (ascending, far apart: fetched ahead).
        constexpr std::size_t kAhead = 8;
        group.resize(std::max(group.size(), size));
        const std::uint32_t* from = order + start[b];
        for (std::size_t i = 0; i < size; ++i) {
          if (i + kAhead < size) __builtin_prefetch(begin + from[i + kAhead]);
          group[i] = begin[from[i]];
        }
        first = group.data();
      }
      if (size > 1) Sort(first, first + size, stop, digits_.get() + start[b], space);
      finish(first, first + size, start[b]);
    };
    if (workers == 0) {
      std::vector<Entry> group;
      for (std::uint32_t b = 0; b < values; ++b) sortGroup(b, scratch, group);
      return;
    }
    // Runs of groups of about an eighth of a worker's share each, so that a large group
    // does not leave the others waiting long.
    const std::size_t share =
        std::max<std::size_t>(n / (8 * static_cast<std::size_t>(workers)), 4096);
    std::vector<std::uint32_t> firstGroups{0};
    for (std::uint32_t b = 0; b < values; ++b) {
      if (start[b + 1] - start[firstGroups.back()] >= share) firstGroups.push_back(b + 1);
    }
    if (firstGroups.back() != values) firstGroups.push_back(values);
    struct Piece {};  // what a fill sorts is in place, in its groups of the entries
    parallel::ChunkPipeline<Piece> pipeline(
        static_cast<std::int64_t>(firstGroups.size() - 1), workers, [&] {
          // Made here, on the caller's thread: its memory goes back when the job ends.
          return [&firstGroups, &sortGroup, scratch = std::vector<Entry>(kApart),
                  group = std::vector<Entry>()](Piece&, std::int64_t index) mutable {
            const auto i = static_cast<std::size_t>(index);
            for (std::uint32_t b = firstGroups[i]; b < firstGroups[i + 1]; ++b)
              sortGroup(b, scratch, group);
          };
        });
    while (pipeline.Next() != nullptr) {
      if (const std::exception_ptr failure = pipeline.failure()) std::rethrow_exception(failure);
    }
  }

 public:
  // Room for the digits of n entries (kept for the next sort).
  std::uint16_t* Digits(std::size_t n) {
    if (digitsSize_ < n) {
      digits_ = BigArray<std::uint16_t>(n);
      digitsSize_ = n;
    }
    return digits_.get();
  }
  static constexpr std::uint32_t kTopBuckets = 4096;

 private:
  static constexpr std::ptrdiff_t kSmall = 48;
  // Groups of at most this many entries (320 KB) are distributed out of place.
  static constexpr std::size_t kApart = 8192;
  // The largest group of the first digit sorted apart from its places (1.25 MiB).
  static constexpr std::size_t kGather = 32768;

  // The values of positions [at, at + kLook) (those before kPrefix) in [begin, end).
  static Seen SeenIn(const Entry* begin, const Entry* end, std::size_t at) {
    Seen seen;
    const std::size_t look = std::min(kLook, kPrefix - at);
    for (const Entry* e = begin; e != end; ++e) {
      for (std::size_t j = 0; j < look; ++j) seen.at[j][PrefixByte(*e, at + j)] = 1;
    }
    return seen;
  }

  // Puts the entries of [begin, end) in the order of their digits (each entry's digit
  // left in `digits`), group d from start[d] (values + 1 slots).
  static void Distribute(Entry* begin, Entry* end, std::uint16_t* digits, const Digit& digit,
                         std::uint32_t* start, std::vector<Entry>& scratch) {
    Count(begin, end, digits, digit, start);
    Place(begin, end, digits, digit, start, scratch);
  }

  // Each entry's digit into `digits`, and where each group of a digit starts.
  static void Count(const Entry* begin, const Entry* end, std::uint16_t* digits, const Digit& digit,
                    std::uint32_t* start) {
    const auto n = static_cast<std::size_t>(end - begin);
    const std::uint32_t values = digit.values;
    std::fill(start, start + values + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t d = digit.Of(begin[i]);
      digits[i] = static_cast<std::uint16_t>(d);
      ++start[d + 1];
    }
    for (std::uint32_t b = 0; b < values; ++b) start[b + 1] += start[b];
  }

  // The entries moved to their groups as Count found them.
  static void Place(Entry* begin, Entry* end, std::uint16_t* digits, const Digit& digit,
                    const std::uint32_t* start, std::vector<Entry>& scratch) {
    const auto n = static_cast<std::size_t>(end - begin);
    const std::uint32_t values = digit.values;
    std::array<std::uint32_t, kTopBuckets> next;  // only the first `values` are used
    std::copy_n(start, values, next.begin());
    if (n <= kApart) {
      // A group that fits the cache is copied to its order beside it and back: no chains
      // of swaps.
      scratch.resize(std::max(scratch.size(), n));
      for (std::size_t i = 0; i < n; ++i) scratch[next[digits[i]]++] = begin[i];
      std::copy_n(scratch.begin(), n, begin);
      return;
    }
    // Each entry not yet in place is swapped to the next free place of its group; four
    // at a time, so that the misses of the four swaps overlap instead of following one
    // another. (An entry swapped in takes the place of the one sent away, and comes up
    // in its turn; the places [start[b], next[b]) hold group b's entries.)
    const auto send = [&](std::uint32_t i, std::uint16_t d) {
      const std::uint32_t to = next[d]++;
      std::swap(begin[i], begin[to]);
      std::swap(digits[i], digits[to]);
    };
    for (std::uint32_t b = 0; b < values; ++b) {
      const std::uint32_t stopAt = start[b + 1];
      while (stopAt - next[b] >= 4) {
        const std::uint32_t i = next[b];
        const std::uint16_t d0 = digits[i];
        const std::uint16_t d1 = digits[i + 1];
        const std::uint16_t d2 = digits[i + 2];
        const std::uint16_t d3 = digits[i + 3];
        send(i, d0);
        send(i + 1, d1);
        send(i + 2, d2);
        send(i + 3, d3);
      }
      while (next[b] < stopAt) send(next[b], digits[next[b]]);
    }
  }

  // A small group [begin, end) whose entries are equal before position `at` (less than
  // kPrefix): their eight bytes from there as a number beside their places are sorted,
  // the entries compared whole only where those are equal, and then moved once.
  static void SortSmall(Entry* begin, Entry* end, std::size_t at) {
    struct Item {
      std::uint64_t bytes;
      std::uint32_t place;
    };
    std::array<Item, kSmall> items;
    const auto n = static_cast<std::size_t>(end - begin);
    const std::size_t word = at / 8;
    const unsigned shift = 8 * static_cast<unsigned>(at % 8);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t bytes = PrefixWord(begin[i], word) << shift;
      if (shift != 0 && word + 1 <= kPrefixWords) {
        bytes |= PrefixWord(begin[i], word + 1) >> (64 - shift);
      }
      items[i] = {bytes, static_cast<std::uint32_t>(i)};
    }
    std::sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n),
              [begin](const Item& x, const Item& y) {
                if (x.bytes != y.bytes) return x.bytes < y.bytes;
                return PrefixLess()(begin[x.place], begin[y.place]);
              });
    std::array<Entry, kSmall> sorted;
    for (std::size_t i = 0; i < n; ++i) sorted[i] = begin[items[i].place];
    std::copy_n(sorted.begin(), n, begin);
  }

  // The group [begin, end), whose entries are equal before position `at`.
  void Sort(Entry* begin, Entry* end, std::size_t at, std::uint16_t* digits,
            std::vector<Entry>& scratch) const {
    for (;;) {
      if (at >= kPrefix) {
        std::sort(begin, end, PrefixLess());
        return;
      }
      if (end - begin <= kSmall) {
        SortSmall(begin, end, at);
        return;
      }
      Digit digit;
      // Up to four values an entry: a group whose bytes take few values (ZIP digits, a
      // 5-digit ZIP's blank add-on) is split to its small groups in one pass, the table of
      // counts costing less than a further pass (1M records by zip,last: 3 ms of 80).
      const auto limit = static_cast<std::uint32_t>(
          std::clamp<std::ptrdiff_t>(4 * (end - begin), 256, kTopBuckets));
      if (!MakeDigit(SeenIn(begin, end, at), at, std::min(kLook, kPrefix - at), limit, digit)) {
        at += kLook;  // every entry has these bytes: on to the next
        continue;
      }
      std::array<std::uint32_t, kTopBuckets + 1> start;  // filled by Distribute
      Distribute(begin, end, digits, digit, start.data(), scratch);
      for (std::uint32_t b = 0; b < digit.values; ++b) {
        if (start[b + 1] - start[b] > 1) {
          Sort(begin + start[b], begin + start[b + 1], digit.stop, digits + start[b], scratch);
        }
      }
      return;
    }
  }

  BigArray<std::uint16_t> digits_;
  std::size_t digitsSize_ = 0;
};

std::uint64_t GetBigEndian64(const std::uint8_t* in) {
  return std::uint64_t{GetBigEndian(in)} << 32 | GetBigEndian(in + 4);
}
void PutBigEndian64(std::uint8_t* out, std::uint64_t value) {
  PutBigEndian(out, static_cast<std::uint32_t>(value >> 32), false);
  PutBigEndian(out + 4, static_cast<std::uint32_t>(value), false);
}

// The entry at `place` of a key's bytes `key` (kPrefix of them, and the suffix after): its
// prefix as the entry's words, the rest of the key into the suffix table.
void PutEntry(const std::uint8_t* key, std::uint32_t place, Entry* entries, std::uint8_t* suffixes,
              std::size_t suffixBytes) {
  Entry& entry = entries[place];
  for (std::size_t w = 0; w < kPrefixWords; ++w) entry.words[w] = GetBigEndian64(&key[8 * w]);
  entry.last = GetBigEndian(&key[8 * kPrefixWords]);
  entry.index = place;
  if (suffixBytes > 0) {
    std::memcpy(&suffixes[std::size_t{place} * suffixBytes], key + kPrefix, suffixBytes);
  }
}

// The runs' current keys in a heap, the least on top: each compared by its first eight
// bytes (kept as a number beside it) and only on a tie by the rest.
class MergeHeap {
 public:
  explicit MergeHeap(std::size_t width) : width_(width) {}
  bool empty() const { return heads_.empty(); }
  // A run; an empty one is left out.
  void Add(RunReader& reader) {
    if (reader.Current() == nullptr) return;
    heads_.push_back(HeadOf(reader));
    for (std::size_t i = heads_.size() - 1; i > 0 && Less(heads_[i], heads_[(i - 1) / 2]);
         i = (i - 1) / 2) {
      std::swap(heads_[i], heads_[(i - 1) / 2]);
    }
  }
  RunReader& Top() { return *heads_.front().reader; }
  // After the top run advanced: it goes down to its place, or out at its end.
  void TopMoved() {
    if (Top().Current() == nullptr) {
      heads_.front() = heads_.back();
      heads_.pop_back();
    } else {
      heads_.front() = HeadOf(Top());
    }
    const std::size_t n = heads_.size();
    for (std::size_t i = 0;;) {
      std::size_t least = i;
      for (const std::size_t child : {2 * i + 1, 2 * i + 2}) {
        if (child < n && Less(heads_[child], heads_[least])) least = child;
      }
      if (least == i) return;
      std::swap(heads_[i], heads_[least]);
      i = least;
    }
  }

 private:
  struct Head {
    std::uint64_t first;
    const std::uint8_t* key;
    RunReader* reader;
  };
  static Head HeadOf(RunReader& reader) {
    return {GetBigEndian64(reader.Current()), reader.Current(), &reader};
  }
  // The keys are at least eight bytes, and no two are equal (the record number ends each).
  bool Less(const Head& x, const Head& y) const {
    if (x.first != y.first) return x.first < y.first;
    return std::memcmp(x.key + 8, y.key + 8, width_ - 8) < 0;
  }

  std::size_t width_;
  std::vector<Head> heads_;
};

// The workers of a sort: one for each kRecordsPerWorker records of the list, at most
// kMostWorkers, none for a list of fewer than two workers' shares. Threads cost a sort about
// 8 ms of CPU whatever their number (fresh pages filled on one core and read on another,
// the hand-overs): one worker beside the waiting caller buys nothing, and each costs its
// share of that. A million records by zip,last: one core 75 ms of CPU; 2 workers 59 ms
// wall for 85 ms, 4 workers 44 ms for 84 ms (1.12x), 6 workers 44 ms for 92 ms (1.22x).
constexpr int kMostWorkers = 4;
constexpr std::int64_t kRecordsPerWorker = 200000;
int SortWorkers(std::int64_t records) {
  const auto shares =
      static_cast<int>(std::min<std::int64_t>(records / kRecordsPerWorker, kMostWorkers));
  return shares < 2 ? 0 : parallel::WorkersFor(shares);
}
// Records a worker reads and encodes at a time (240 KB of the list).
constexpr std::int64_t kChunkRecords = 2048;
// Record numbers handed out at a time.
constexpr std::size_t kEmitBlock = 16384;

// The keys of a chunk of records, encoded into their places in a run's tables; one per
// worker, with a read buffer and a note of the key bytes seen of its own.
class KeyFiller {
 public:
  struct Run {
    std::int64_t first;  // record number of the run's first record
    std::int64_t count;
    Entry* entries;
    std::uint8_t* suffixes;
  };
  KeyFiller(const RecordFile& mail, const KeyEncoder& encoder, std::size_t prefixBytes,
            std::size_t suffixBytes, const Run& run)
      : mail_(mail),
        encoder_(encoder),
        prefixBytes_(prefixBytes),
        suffixBytes_(suffixBytes),
        run_(run),
        buffer_(static_cast<std::size_t>(kChunkRecords) * MailRecord::kSize) {}

  // Chunk `index` of the run: its records read with one call, their keys encoded.
  void Fill(std::int64_t index) {
    const std::int64_t at = index * kChunkRecords;
    const std::int64_t count = std::min(kChunkRecords, run_.count - at);
    if (mail_.ReadBlock(run_.first + at, count, buffer_) != count) {
      throw FileError(mail_.path(), EIO, "short read of");
    }
    std::array<std::uint8_t, KeyEncoder::kMaxWidth> key{};
    for (std::int64_t i = 0; i < count; ++i) {
      const auto place = static_cast<std::uint32_t>(at + i);
      encoder_.Encode(&buffer_[static_cast<std::size_t>(i) * MailRecord::kSize],
                      static_cast<std::uint32_t>(run_.first) + place, key.data());
      for (std::size_t j = 0; j < noted_; ++j) seen_.at[j][key[j]] = 1;
      PutEntry(key.data(), place, run_.entries, run_.suffixes, suffixBytes_);
    }
  }
  const Seen& seen() const { return seen_; }

 private:
  const RecordFile& mail_;
  const KeyEncoder& encoder_;
  std::size_t prefixBytes_;
  std::size_t suffixBytes_;
  Run run_;
  std::size_t noted_ = std::min(kLook, prefixBytes_);  // the key bytes noted in seen_
  std::vector<std::uint8_t> buffer_;
  Seen seen_;
};

// A whole key at which a part of the sort's keys begins, its first eight bytes as a number.
struct Splitter {
  std::uint64_t first;
  std::vector<std::uint8_t> key;
};
// The most parts a list is split into, and what is read of each part at a time.
constexpr std::int64_t kMostParts = 256;
constexpr std::size_t kPartBlock = std::size_t{256} << 10;
// The sample the parts' boundaries come from: runs of records spread over the list.
constexpr std::int64_t kSampleRun = 8;
constexpr std::int64_t kSampleRuns = 1024;

// Keys of a part in a temporary file: where they are and how many.
struct PartBlock {
  const TempFile* file;
  std::int64_t offset;
  std::int64_t count;
};

// A chunk's whole keys (record numbers included) and the part each belongs to, handed to
// the caller to append in list order.
struct KeyPiece {
  std::vector<std::uint8_t> keys;
  std::vector<std::uint16_t> part;
  std::int64_t records = 0;
};

// The keys of a chunk of records and their parts; one per worker, with a read buffer.
// A key longer than an entry's prefix goes whole into the chunk's piece, for the caller to
// append in list order. A key that fits is made its entry, its index the record number
// (which orders equal keys whatever their places), and appended by the filler itself to
// a block of its own for the part, appended to a temporary file of its own when full: no
// key crosses to another thread, and no two threads write one file (they would wait for
// each other on its lock).
class PartFiller {
 public:
  struct Own {
    std::vector<std::uint8_t> buffer;
    std::vector<PartBlock> blocks;
    std::int64_t count = 0;
    Seen seen;  // of the entries' first kLook bytes
  };
  // `whole`: the entries kept by the filler (else keys in the pieces), put in blocks of
  // `blockBytes`; `noted`: the key bytes noted in each part's Seen.
  PartFiller(const RecordFile& mail, const KeyEncoder& encoder,
             const std::vector<Splitter>& splitters, std::int64_t total, bool whole,
             std::size_t blockBytes, std::size_t noted)
      : mail_(mail),
        encoder_(encoder),
        splitters_(splitters),
        total_(total),
        blockBytes_(blockBytes),
        noted_(noted),
        file_(whole ? std::make_unique<TempFile>() : nullptr),
        own_(whole ? splitters.size() + 1 : 0),
        buffer_(static_cast<std::size_t>(kChunkRecords) * MailRecord::kSize) {}

  // What is left in the blocks put in the file, and the buffers let go. On the caller's
  // thread, after the fills; the file lives as long as the filler.
  std::vector<Own>& Finish() {
    for (Own& own : own_) {
      Put(own);
      own.buffer = std::vector<std::uint8_t>();
    }
    buffer_ = std::vector<std::uint8_t>();
    return own_;
  }

  void Fill(std::int64_t index, KeyPiece& piece) {
    const std::int64_t first = 1 + index * kChunkRecords;
    const std::int64_t count = std::min(kChunkRecords, total_ - first + 1);
    if (mail_.ReadBlock(first, count, buffer_) != count) {
      throw FileError(mail_.path(), EIO, "short read of");
    }
    const std::size_t width = encoder_.width();
    const std::size_t keyBytes = encoder_.keyBytes();
    const auto n = static_cast<std::size_t>(count);
    piece.records = count;
    if (!file_) {
      piece.part.resize(n);
      piece.keys.assign(n * width, 0);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* key = &piece.keys[i * width];
        const auto number = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(i);
        encoder_.Encode(&buffer_[i * MailRecord::kSize], number, key);
        PutBigEndian(key + keyBytes, number, false);
        piece.part[i] = PartOf(key, width);
      }
      return;
    }
    std::array<std::uint8_t, kPrefix + 8> key{};  // zeros after the key
    for (std::size_t i = 0; i < n; ++i) {
      const auto number = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(i);
      encoder_.Encode(&buffer_[i * MailRecord::kSize], number, key.data());
      PutBigEndian(&key[keyBytes], number, false);
      Own& own = own_[PartOf(key.data(), width)];
      std::memset(&key[keyBytes], 0, 4);
      for (std::size_t j = 0; j < noted_; ++j) own.seen.at[j][key[j]] = 1;
      Entry entry;
      for (std::size_t w = 0; w < kPrefixWords; ++w) entry.words[w] = GetBigEndian64(&key[8 * w]);
      entry.last = GetBigEndian(&key[8 * kPrefixWords]);
      entry.index = number;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry);
      own.buffer.insert(own.buffer.end(), bytes, bytes + sizeof(Entry));
      ++own.count;
      if (own.buffer.size() >= blockBytes_) Put(own);
    }
  }

 private:
  // The number of boundaries at or below `key`: the first eight bytes against every
  // boundary's (few, and no branch to mispredict), the rest only where those are equal.
  std::uint16_t PartOf(const std::uint8_t* key, std::size_t width) const {
    const std::uint64_t first = GetBigEndian64(key);
    std::size_t part = 0;
    bool tie = false;
    for (const Splitter& s : splitters_) {
      part += first > s.first ? 1 : 0;
      tie |= first == s.first;
    }
    if (tie) {
      for (const Splitter& s : splitters_) {
        if (first == s.first && std::memcmp(key + 8, s.key.data() + 8, width - 8) >= 0) ++part;
      }
    }
    return static_cast<std::uint16_t>(part);
  }

  const RecordFile& mail_;
  const KeyEncoder& encoder_;
  const std::vector<Splitter>& splitters_;
  void Put(Own& own) {
    if (own.buffer.empty()) return;
    own.blocks.push_back({file_.get(), file_->written(),
                          static_cast<std::int64_t>(own.buffer.size() / sizeof(Entry))});
    file_->Append(own.buffer.data(), own.buffer.size());
    own.buffer.clear();
  }

  std::int64_t total_;
  std::size_t blockBytes_;
  std::size_t noted_;
  std::unique_ptr<TempFile> file_;
  std::vector<Own> own_;
  std::vector<std::uint8_t> buffer_;
};

// The keys of blocks of a part read back from the temporary file into their places in
// the run's tables; one per worker, with a read buffer and a note of the key bytes seen
// of its own.
class PartLoader {
 public:
  struct Tables {
    Entry* entries;
    std::uint8_t* suffixes;
    std::uint32_t* recnos;
  };
  // `digit` (with `entries`, or nullptr): the first digit of the sort, each entry's noted
  // in `digits` and counted.
  PartLoader(const KeyEncoder& encoder, std::size_t prefixBytes, std::size_t suffixBytes,
             bool entries, const std::vector<PartBlock>& blocks,
             const std::vector<std::uint32_t>& places, const Tables& tables, const Digit* digit,
             std::uint16_t* digits)
      : digit_(digit),
        digits_(digits),
        counts_(digit != nullptr ? digit->values : 0),
        encoder_(encoder),
        prefixBytes_(prefixBytes),
        suffixBytes_(suffixBytes),
        entries_(entries),
        blocks_(blocks),
        places_(places),
        tables_(tables) {}

  // Block `index`: its keys into places places[index] on.
  void Load(std::int64_t index) {
    const auto b = static_cast<std::size_t>(index);
    const std::size_t width = encoder_.width();
    const std::size_t keyBytes = encoder_.keyBytes();
    const PartBlock& block = blocks_[b];
    const auto count = static_cast<std::size_t>(block.count);
    if (entries_) {
      // Stored as they sort: read straight into their places.
      auto* to = reinterpret_cast<std::uint8_t*>(tables_.entries + places_[b]);
      if (block.file->Read(block.offset, to, count * sizeof(Entry)) != count * sizeof(Entry)) {
        throw FileError("temporary sort file", EIO, "short read of");
      }
      if (digit_ != nullptr) {
        // While the entries are in this processor's cache.
        for (std::uint32_t place = places_[b]; place < places_[b] + count; ++place) {
          const std::uint32_t d = digit_->Of(tables_.entries[place]);
          digits_[place] = static_cast<std::uint16_t>(d);
          ++counts_[d];
        }
      }
      return;
    }
    buffer_.resize(count * width);
    if (block.file->Read(block.offset, buffer_.data(), buffer_.size()) != buffer_.size()) {
      throw FileError("temporary sort file", EIO, "short read of");
    }
    const std::size_t noted = std::min(kLook, prefixBytes_);
    std::array<std::uint8_t, KeyEncoder::kMaxWidth + 8> key{};
    std::uint32_t place = places_[b];
    for (std::size_t i = 0; i < count; ++i, ++place) {
      const std::uint8_t* stored = &buffer_[i * width];
      std::memcpy(key.data(), stored, keyBytes);
      for (std::size_t j = 0; j < noted; ++j) seen_.at[j][key[j]] = 1;
      PutEntry(key.data(), place, tables_.entries, tables_.suffixes, suffixBytes_);
      tables_.recnos[place] = KeyEncoder::RecordNumberAt(stored, keyBytes);
    }
  }
  const Seen& seen() const { return seen_; }
  const std::vector<std::uint32_t>& counts() const { return counts_; }

 private:
  const Digit* digit_;
  std::uint16_t* digits_;
  std::vector<std::uint32_t> counts_;
  const KeyEncoder& encoder_;
  std::size_t prefixBytes_;
  std::size_t suffixBytes_;
  bool entries_;
  const std::vector<PartBlock>& blocks_;
  const std::vector<std::uint32_t>& places_;
  Tables tables_;
  std::vector<std::uint8_t> buffer_;
  Seen seen_;
};

// Works out the order; Emit then hands out the record numbers in order.
class Sorter {
 public:
  Sorter(const RecordFile& mail, const std::vector<SortKey>& keys, const SortProgress& progress,
         std::size_t budget, int workers = -1)
      : mail_(mail), encoder_(keys), progress_(progress), total_(mail.RecordCount()) {
    if (total_ > (1 << 24)) {
      throw std::length_error("a sorted order holds at most 16,777,216 records");
    }
    budget_ = budget == 0 ? kBudget : budget;
    suffixBytes_ = encoder_.keyBytes() > kPrefix ? encoder_.keyBytes() - kPrefix : 0;
    prefixBytes_ = encoder_.keyBytes() - suffixBytes_;
    runRecords_ = std::max<std::int64_t>(
        1024, static_cast<std::int64_t>(budget_ / (sizeof(Entry) + suffixBytes_)));
    if (workers < 0) {
      workers_ = SortWorkers(total_);
    } else {
      workers_ = workers == 0 ? 0 : parallel::WorkersFor(workers);
    }
    if (total_ <= runRecords_ || !Partition()) ReadRuns();
  }

  // Calls out(numbers) with the record numbers in order, a block at a time.
  template <class Out>
  void Emit(Out&& out) {
    std::array<std::uint32_t, kEmitBlock> block{};
    std::size_t filled = 0;
    std::int64_t done = 0;
    const auto put = [&](std::uint32_t number) {
      block[filled] = number;
      if (++filled < kEmitBlock) return;
      out(std::span<const std::uint32_t>(block.data(), filled));
      Tick(done, static_cast<std::int64_t>(filled));
      filled = 0;
    };
    if (!parts_.empty()) {
      for (std::size_t p = 0; p < parts_.size(); ++p) {
        LoadPart(p);
        SortRun();
        for (std::int64_t i = 0; i < entryCount_; ++i) put(numbers_[static_cast<std::size_t>(i)]);
      }
    } else if (!temp_) {
      for (std::int64_t i = 0; i < entryCount_; ++i) put(numbers_[static_cast<std::size_t>(i)]);
    } else {
      std::vector<RunReader> readers;
      const std::size_t blockBytes = std::max<std::size_t>(64 << 10, budget_ / (runs_.size() + 1));
      for (const auto& [offset, count] : runs_) {
        readers.emplace_back(*temp_, offset, count, encoder_.width(), blockBytes);
      }
      MergeHeap heap(encoder_.width());
      for (RunReader& reader : readers) {
        reader.Start();
        heap.Add(reader);
      }
      const std::size_t keyBytes = encoder_.keyBytes();
      while (!heap.empty()) {
        RunReader& reader = heap.Top();
        put(KeyEncoder::RecordNumberAt(reader.Current(), keyBytes));
        reader.Advance();
        heap.TopMoved();
      }
    }
    if (filled > 0) out(std::span<const std::uint32_t>(block.data(), filled));
    if (progress_) progress_(2 * total_, 2 * total_);
  }

 private:
  // Reports progress each time `done` passes a step (the second half: the writing).
  void Tick(std::int64_t& done, std::int64_t more) {
    const std::int64_t before = done;
    done += more;
    if (progress_ && before / kProgressStep != done / kProgressStep) {
      progress_(total_ + done, 2 * total_);
    }
  }

  // Reads the keys of records first .. first+count-1 into the tables, chunks of them on
  // the workers (in place: a chunk's entries have their own places).
  void ReadRun(std::int64_t first, std::int64_t count, std::int64_t& read) {
    const KeyFiller::Run run{first, count, entries_.get(), suffixes_.get()};
    std::vector<std::shared_ptr<KeyFiller>> fillers;
    struct Piece {};
    {
      parallel::ChunkPipeline<Piece> pipeline(
          (count + kChunkRecords - 1) / kChunkRecords, workers_, [&] {
            auto filler =
                std::make_shared<KeyFiller>(mail_, encoder_, prefixBytes_, suffixBytes_, run);
            fillers.push_back(filler);
            return [filler](Piece&, std::int64_t index) { filler->Fill(index); };
          });
      while (pipeline.Next() != nullptr) {
        if (const std::exception_ptr failure = pipeline.failure()) std::rethrow_exception(failure);
        const std::int64_t before = read;
        read = std::min(read + kChunkRecords, first - 1 + count);
        if (progress_ && before / kProgressStep != read / kProgressStep) {
          progress_(read, 2 * total_);
        }
      }
    }
    entryCount_ = count;
    seen_ = Seen();
    for (const auto& filler : fillers) seen_.Add(filler->seen());
  }

  // Sorts the run's entries: by their prefix (and place), then each group of equal
  // prefixes by the rest of the key, where there is more. The groups are few and small,
  // so the suffixes are read at random only for them.
  void SortRun() {
    Entry* const begin = entries_.get();
    Entry* const end = begin + entryCount_;
    const std::uint8_t* suffixes = suffixes_.get();
    const std::size_t length = suffixBytes_;
    const auto less = [suffixes, length](const Entry& x, const Entry& y) {
      const int c = std::memcmp(suffixes + std::size_t{x.index} * length,
                                suffixes + std::size_t{y.index} * length, length);
      return c < 0 || (c == 0 && x.index < y.index);
    };
    // Each group once sorted, while it is in the cache: its ties by the rest of the key,
    // and (for a list of one run) its record numbers in their places.
    const auto finish = [&](Entry* groupBegin, Entry* groupEnd, std::size_t at) {
      if (length > 0) {
        for (Entry* group = groupBegin; group != groupEnd;) {
          Entry* next = group + 1;
          while (next != groupEnd && SamePrefix(*group, *next)) ++next;
          if (next - group > 1) std::sort(group, next, less);
          group = next;
        }
      }
      if (numbers_) {
        std::uint32_t* out = &numbers_[at];
        if (wholeEntries_) {
          for (const Entry* e = groupBegin; e != groupEnd; ++e) *out++ = e->index;
        } else if (recnos_) {
          for (const Entry* e = groupBegin; e != groupEnd; ++e) *out++ = recnos_[e->index];
        } else {
          for (const Entry* e = groupBegin; e != groupEnd; ++e) *out++ = e->index + 1;
        }
      }
    };
    // A list of one run needs only the record numbers in order: its entries may be
    // sorted a group at a time out of their places, into the order's own table.
    sorter_.Sort(begin, end, seen_, workers_, finish, numbers_.get(),
                 counted_ ? &*counted_ : nullptr);
  }

  // The run's keys, whole and in order, appended to the temporary file.
  void WriteRun(std::uint32_t runFirst) {
    if (!temp_) temp_ = std::make_unique<TempFile>();
    const std::size_t width = encoder_.width();
    const std::size_t keyBytes = encoder_.keyBytes();
    constexpr std::size_t kBlockKeys = 1 << 14;
    constexpr std::size_t kAhead = 16;
    std::vector<std::uint8_t> out(kBlockKeys * width, 0);
    std::array<std::uint8_t, kPrefix + 8> prefix{};
    const std::int64_t offset = temp_->written();
    const auto n = static_cast<std::size_t>(entryCount_);
    std::size_t inBlock = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (suffixBytes_ > 0 && i + kAhead < n) {
        __builtin_prefetch(&suffixes_[std::size_t{entries_[i + kAhead].index} * suffixBytes_]);
      }
      const Entry& e = entries_[i];
      std::uint8_t* key = &out[inBlock * width];
      for (std::size_t w = 0; w < kPrefixWords; ++w) PutBigEndian64(&prefix[8 * w], e.words[w]);
      PutBigEndian(&prefix[8 * kPrefixWords], e.last, false);
      std::memcpy(key, prefix.data(), std::min(keyBytes, kPrefix));
      if (suffixBytes_ > 0) {
        std::memcpy(key + kPrefix, &suffixes_[std::size_t{e.index} * suffixBytes_], suffixBytes_);
      }
      PutBigEndian(key + keyBytes, runFirst + e.index, false);
      if (++inBlock == kBlockKeys) {
        temp_->Append(out.data(), inBlock * width);
        inBlock = 0;
      }
    }
    temp_->Append(out.data(), inBlock * width);
    runs_.emplace_back(offset, entryCount_);
  }

  // A list of more than one run, split by key into parts that each fit in memory, so that
  // the parts sorted one after another give the order and no merge is needed: part
  // boundaries (whole keys, the record number included, so each is exact) from a sample
  // of the list's keys; each record's key, whole, appended in list order to its part in
  // the temporary file. False (and nothing kept) when a part came out too large for
  // memory, the sample having misjudged the keys: the caller then sorts in runs.
  bool Partition() {
    const std::size_t width = encoder_.width();
    const std::size_t keyBytes = encoder_.keyBytes();
    // Parts of three quarters of what memory holds, so that a sample's error of a few
    // percent leaves every part within it.
    const std::int64_t target = std::max<std::int64_t>(1, runRecords_ * 3 / 4);
    const std::int64_t parts = (total_ + target - 1) / target;
    if (parts > kMostParts) return false;
    // The sample: kSampleRuns runs of kSampleRun records spread evenly over the list.
    std::vector<std::uint8_t> sample;
    {
      std::vector<std::uint8_t> records(kSampleRun * MailRecord::kSize);
      const std::int64_t places = std::min<std::int64_t>(kSampleRuns, total_ / kSampleRun);
      for (std::int64_t j = 0; j < places; ++j) {
        const std::int64_t first = 1 + j * (total_ / places);
        if (mail_.ReadBlock(first, kSampleRun, records) != kSampleRun) {
          throw FileError(mail_.path(), EIO, "short read of");
        }
        for (std::int64_t i = 0; i < kSampleRun; ++i) {
          const std::size_t at = sample.size();
          sample.resize(at + width, 0);
          const auto number = static_cast<std::uint32_t>(first + i);
          encoder_.Encode(&records[static_cast<std::size_t>(i) * MailRecord::kSize], number,
                          &sample[at]);
          PutBigEndian(&sample[at + keyBytes], number, false);
        }
      }
    }
    const std::size_t sampled = sample.size() / width;
    std::vector<std::uint32_t> ranks(sampled);
    for (std::uint32_t i = 0; i < sampled; ++i) ranks[i] = i;
    std::sort(ranks.begin(), ranks.end(), [&](std::uint32_t x, std::uint32_t y) {
      return std::memcmp(&sample[x * width], &sample[y * width], width) < 0;
    });
    splitters_.clear();
    for (std::int64_t p = 1; p < parts; ++p) {
      const std::size_t rank =
          ranks[static_cast<std::size_t>(p) * sampled / static_cast<std::size_t>(parts)];
      const std::uint8_t* key = &sample[rank * width];
      splitters_.push_back({GetBigEndian64(key), std::vector<std::uint8_t>(key, key + width)});
    }
    // The keys appended to their parts, a block of each part's at a time. A key that fits
    // an entry's prefix is stored as its entry (the index its record number), by the
    // filler that made it, and read back as it is; a longer one whole, by the caller to
    // the one temporary file, its rest then to a table of its own.
    wholeEntries_ = suffixBytes_ == 0;
    if (!wholeEntries_) temp_ = std::make_unique<TempFile>();
    parts_.assign(static_cast<std::size_t>(parts), Part{});
    const std::size_t fillers = static_cast<std::size_t>(std::max(workers_, 1));
    const std::size_t blockBytes = std::clamp<std::size_t>(
        budget_ / 8 / static_cast<std::size_t>(parts) / fillers, 64 * sizeof(Entry), kPartBlock);
    const std::size_t blockKeys = std::max<std::size_t>(64, blockBytes / width);
    for (Part& part : parts_) part.buffer.reserve(wholeEntries_ ? 0 : blockKeys * width);
    const auto flush = [&](Part& part) {
      if (part.buffer.empty()) return;
      part.blocks.push_back(
          {temp_.get(), temp_->written(), static_cast<std::int64_t>(part.buffer.size() / width)});
      temp_->Append(part.buffer.data(), part.buffer.size());
      part.buffer.clear();
    };
    partFillers_.clear();
    std::int64_t read = 0;
    {
      parallel::ChunkPipeline<KeyPiece> pipeline(
          (total_ + kChunkRecords - 1) / kChunkRecords, workers_, [&] {
            auto filler =
                std::make_shared<PartFiller>(mail_, encoder_, splitters_, total_, wholeEntries_,
                                             blockBytes, std::min(kLook, prefixBytes_));
            partFillers_.push_back(filler);
            return [filler](KeyPiece& piece, std::int64_t index) { filler->Fill(index, piece); };
          });
      while (const KeyPiece* piece = pipeline.Next()) {
        if (const std::exception_ptr failure = pipeline.failure()) std::rethrow_exception(failure);
        if (!wholeEntries_) {
          for (std::size_t i = 0; i < piece->part.size(); ++i) {
            Part& part = parts_[piece->part[i]];
            const std::uint8_t* key = &piece->keys[i * width];
            part.buffer.insert(part.buffer.end(), key, key + width);
            if (++part.count > runRecords_) {
              pipeline.Stop();
              parts_.clear();
              partFillers_.clear();
              temp_.reset();
              return false;
            }
            if (part.buffer.size() >= blockKeys * width) flush(part);
          }
        }
        const std::int64_t before = read;
        read += piece->records;
        if (progress_ && before / kProgressStep != read / kProgressStep) {
          progress_(read, 2 * total_);
        }
      }
    }
    for (const auto& filler : partFillers_) {
      std::vector<PartFiller::Own>& own = filler->Finish();
      for (std::size_t p = 0; p < own.size(); ++p) {
        Part& part = parts_[p];
        part.blocks.insert(part.blocks.end(), own[p].blocks.begin(), own[p].blocks.end());
        part.count += own[p].count;
        part.seen.Add(own[p].seen);
      }
    }
    for (const Part& part : parts_) {
      if (part.count > runRecords_) {
        parts_.clear();
        partFillers_.clear();
        temp_.reset();
        return false;
      }
    }
    std::int64_t most = 1;
    for (Part& part : parts_) {
      flush(part);
      part.buffer = std::vector<std::uint8_t>();
      most = std::max(most, part.count);
    }
    const auto n = static_cast<std::size_t>(most);
    entries_ = BigArray<Entry>(n);
    numbers_ = BigArray<std::uint32_t>(n);
    if (!wholeEntries_) recnos_ = BigArray<std::uint32_t>(n);
    suffixes_ = std::make_unique_for_overwrite<std::uint8_t[]>(n * suffixBytes_);
    return true;
  }

  // Part p's keys read back into the run's tables, in the order they were appended: its
  // blocks on the workers, each into its own places.
  void LoadPart(std::size_t p) {
    const auto& blocks = parts_[p].blocks;
    std::vector<std::uint32_t> places{0};
    for (const auto& block : blocks) {
      places.push_back(places.back() + static_cast<std::uint32_t>(block.count));
    }
    const PartLoader::Tables tables{entries_.get(), suffixes_.get(), recnos_.get()};
    // The sort's first digit counted as the entries are read, where it is known now: from
    // the part's key bytes noted as its entries were made.
    counted_.reset();
    if (wholeEntries_ && places.back() > 0) {
      RadixSorter::Counted counted;
      if (MakeDigit(parts_[p].seen, 0, kLook, RadixSorter::kTopBuckets, counted.digit)) {
        counted_ = std::move(counted);
      }
    }
    const Digit* digit = counted_ ? &counted_->digit : nullptr;
    std::uint16_t* digits = sorter_.Digits(places.back());
    std::vector<std::shared_ptr<PartLoader>> loaders;
    struct Loaded {};
    {
      parallel::ChunkPipeline<Loaded> pipeline(
          static_cast<std::int64_t>(blocks.size()), workers_, [&] {
            auto loader =
                std::make_shared<PartLoader>(encoder_, prefixBytes_, suffixBytes_, wholeEntries_,
                                             blocks, places, tables, digit, digits);
            loaders.push_back(loader);
            return [loader](Loaded&, std::int64_t index) { loader->Load(index); };
          });
      while (pipeline.Next() != nullptr) {
        if (const std::exception_ptr failure = pipeline.failure()) std::rethrow_exception(failure);
      }
    }
    seen_ = parts_[p].seen;
    for (const auto& loader : loaders) seen_.Add(loader->seen());
    entryCount_ = places.back();
    if (counted_) {
      counted_->start.assign(counted_->digit.values + 1, 0);
      for (const auto& loader : loaders) {
        for (std::uint32_t d = 0; d < counted_->digit.values; ++d) {
          counted_->start[d + 1] += loader->counts()[d];
        }
      }
      for (std::uint32_t d = 0; d < counted_->digit.values; ++d) {
        counted_->start[d + 1] += counted_->start[d];
      }
    }
  }

  void ReadRuns() {
    const auto first = static_cast<std::size_t>(std::min(total_, runRecords_));
    entries_ = BigArray<Entry>(first);
    // One run, read from record 1 on: a record's number is its place in it plus one.
    if (total_ <= runRecords_) numbers_ = BigArray<std::uint32_t>(first);
    suffixes_ = std::make_unique_for_overwrite<std::uint8_t[]>(first * suffixBytes_);
    std::int64_t read = 0;
    for (std::int64_t runFirst = 1; runFirst <= total_; runFirst += runRecords_) {
      ReadRun(runFirst, std::min(runRecords_, total_ - runFirst + 1), read);
      SortRun();
      if (temp_ || runFirst + runRecords_ <= total_) WriteRun(static_cast<std::uint32_t>(runFirst));
    }
    if (temp_) {
      // Let go of the run's memory before the merge takes its buffers.
      entries_.reset();
      suffixes_.reset();
    }
  }

  const RecordFile& mail_;
  KeyEncoder encoder_;
  SortProgress progress_;
  std::int64_t total_;
  std::size_t budget_ = 0;
  std::size_t suffixBytes_ = 0;
  std::size_t prefixBytes_ = 0;
  std::int64_t runRecords_ = 0;
  int workers_ = 0;
  Seen seen_;                // of the run's keys' first kLook bytes
  BigArray<Entry> entries_;  // the run's, entryCount_ of them
  std::int64_t entryCount_ = 0;
  std::unique_ptr<std::uint8_t[]> suffixes_;
  BigArray<std::uint32_t> numbers_;  // the order, when the list is one run (or of a part)
  BigArray<std::uint32_t> recnos_;   // the record numbers of a part's entries
  struct Part {
    std::int64_t count = 0;
    std::vector<PartBlock> blocks;
    std::vector<std::uint8_t> buffer;
    Seen seen;  // of its entries' first kLook bytes, when they are stored whole
  };
  std::vector<Part> parts_;                               // of a list split by key, in key order
  std::vector<std::shared_ptr<PartFiller>> partFillers_;  // and their files
  RadixSorter sorter_;                                    // its digits kept from part to part
  std::optional<RadixSorter::Counted> counted_;           // the first digit of a part
  bool wholeEntries_ = false;                             // the parts' keys stored as their entries
  std::vector<Splitter> splitters_;
  std::unique_ptr<TempFile> temp_;
  std::vector<std::pair<std::int64_t, std::int64_t>> runs_;
};

// The MBF bytes of a record number (1 to 2^24, exact): MbfSingle::FromWhole without the
// floating point, for the millions a sort writes.
std::array<std::uint8_t, 4> MbfOfRecordNumber(std::uint32_t n) {
  const int e = std::bit_width(n);  // n = 1.m * 2^(e-1)
  const std::uint32_t m = (n << (24 - e)) & 0x7FFFFF;
  return {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
          static_cast<std::uint8_t>(m >> 16), static_cast<std::uint8_t>(e + 128)};
}

}  // namespace

std::string_view SortFieldName(SortField field) { return Info(field).name; }

std::string SortFieldHelp() {
  std::string text;
  for (const FieldInfo& f : kFields) {
    // Names are padded to 10 columns. A name longer than 10 would make the unsigned subtraction
    // wrap.
    text += "  " + std::string(f.name) + std::string(10 - f.name.size(), ' ') +
            std::string(f.meaning) + "\n";
  }
  return text;
}

// "-zip,last" gives a descending ZIP key, then an ascending last-name key; the first listed weighs
// most. Names match in either case.
std::vector<SortKey> ParseSortKeys(std::string_view text) {
  std::vector<SortKey> keys;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    std::string_view part =
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    SortKey key;
    if (!part.empty() && part.front() == '-') {
      key.descending = true;
      part.remove_prefix(1);
    } else if (!part.empty() && part.front() == '+') {
      part.remove_prefix(1);
    }
    const std::string name = UpperAscii(part);
    const auto found = std::find_if(kFields.begin(), kFields.end(),
                                    [&](const FieldInfo& f) { return UpperAscii(f.name) == name; });
    // Catches an empty text, a lone sign and a trailing comma, as in "zip,", where the last round
    // sees an empty part.
    if (part.empty())
      throw std::invalid_argument("an empty sort key in \"" + std::string(text) + "\"");
    if (found == kFields.end()) {
      std::string names;
      for (const FieldInfo& f : kFields) names += (names.empty() ? "" : ", ") + std::string(f.name);
      throw std::invalid_argument("unknown sort key \"" + std::string(part) + "\" (keys: " + names +
                                  ")");
    }
    key.field = found->field;
    // A repeated field could never change the order, so it is refused, even with the other
    // direction.
    if (std::any_of(keys.begin(), keys.end(),
                    [&](const SortKey& k) { return k.field == key.field; })) {
      throw std::invalid_argument("the sort key " + std::string(found->name) + " is given twice");
    }
    keys.push_back(key);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return keys;
}

std::string FormatSortKeys(const std::vector<SortKey>& keys) {
  std::string text;
  for (const SortKey& key : keys) {
    text += (text.empty() ? "" : ",") + std::string(key.descending ? "-" : "") +
            std::string(SortFieldName(key.field));
  }
  return text;
}

std::vector<std::uint32_t> SortedRecordNumbers(const RecordFile& mail,
                                               const std::vector<SortKey>& keys,
                                               const SortProgress& progress,
                                               std::size_t memoryBudget, int workers) {
  Sorter sorter(mail, keys, progress, memoryBudget, workers);
  std::vector<std::uint32_t> numbers;
  numbers.reserve(static_cast<std::size_t>(mail.RecordCount()));
  sorter.Emit([&](std::span<const std::uint32_t> block) {
    numbers.insert(numbers.end(), block.begin(), block.end());
  });
  return numbers;
}

namespace {

// The file the new order is written to, empty and locked, never through a link: new, or
// the one a stopped sort left (refused while another sort writes it).
RecordFile OpenPartial(const FileSystem& files, const std::string& partial) {
  try {
    return files.OpenRecordsLocked(partial, 4, FileSystem::Access::kCreateNew);
  } catch (const FileInUseError&) {
    throw;
  } catch (const FileError& e) {
    if (e.errorNumber() != EEXIST) throw;
  }
  RecordFile left = files.OpenRecordsLocked(partial, 4, FileSystem::Access::kUpdate);
  left.TruncateTo(0);
  return left;
}

}  // namespace

std::int64_t WriteSortedOrder(const FileSystem& files, const RecordFile& mail,
                              std::string_view sortName, const std::vector<SortKey>& keys,
                              const SortProgress& progress, std::size_t memoryBudget) {
  Sorter sorter(mail, keys, progress, memoryBudget);
  // Beside the old file (a rename stays in its folder). A sort stopped by a kill leaves
  // it; the next one writes it again. (Names, resolved by `files` as it opens them.)
  const std::string partial = std::string(sortName) + "-new";
  struct Removal {
    const FileSystem& files;
    const std::string& name;
    bool done = false;
    ~Removal() {
      if (done) return;
      try {
        files.Remove(name);
      } catch (const FileError&) {
        // Nothing was made, or it is gone already.
      }
    }
  } removal{files, partial};
  RecordFile out = OpenPartial(files, partial);
  std::int64_t written = 0;
  {
    std::vector<std::uint8_t> bytes;
    sorter.Emit([&](std::span<const std::uint32_t> block) {
      bytes.resize(4 * block.size());
      std::uint8_t* to = bytes.data();
      for (const std::uint32_t n : block) {
        const auto mbf = MbfOfRecordNumber(n);
        std::memcpy(to, mbf.data(), 4);
        to += 4;
      }
      out.WriteBlock(written + 1, bytes);
      written += static_cast<std::int64_t>(block.size());
    });
  }
  out.Sync();
  files.Rename(partial, sortName);
  removal.done = true;
  out.Close();
  files.SyncFolder(sortName);
  return written;
}

ListSort::ListSort(const FileSystem& files, Opener open, std::string listName, std::string sortName)
    : files_(files),
      open_(std::move(open)),
      listName_(std::move(listName)),
      sortName_(std::move(sortName)) {
  if (files_.Exists(sortName_) && !files_.IsLink(sortName_)) {
    held_.emplace(open_(sortName_, 4, OpenMode::kLocked, listName_));
  }
}

std::int64_t ListSort::Run(const RecordFile& mail, const std::vector<SortKey>& keys,
                           const SortProgress& progress) {
  const std::int64_t written = WriteSortedOrder(files_, mail, sortName_, keys, progress);
  held_.reset();
  RememberSortKeys(open_, listName_, keys);
  return written;
}

}  // namespace brightpost::lists
