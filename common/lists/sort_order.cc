#include "common/lists/sort_order.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>
#include <stdexcept>

#include "common/format/case_fold.h"
#include "common/format/codec.h"
#include "common/format/mail_record.h"

namespace brightpost::lists {
namespace {

struct FieldInfo {
  SortField field;
  std::string_view name;
  std::string_view meaning;
  std::size_t offset;  // in the 240-byte mail record; width 0: the record number
  std::size_t width;
};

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

const FieldInfo& Info(SortField field) {
  return *std::find_if(kFields.begin(), kFields.end(),
                       [field](const FieldInfo& f) { return f.field == field; });
}

constexpr const std::array<std::uint8_t, 256>& kFold = kCaseFold;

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
  void Encode(const std::uint8_t* record, std::uint32_t number, std::uint8_t* out) const {
    std::uint8_t* p = out;
    for (const Part& part : parts_) {
      if (part.width == 0) {
        PutBigEndian(p, number, part.descending);
        p += 4;
        continue;
      }
      const std::uint8_t* field = record + part.offset;
      bool blank = true;
      for (std::size_t i = 0; i < part.width; ++i) blank = blank && (field[i] | 0x20) == 0x20;
      if (blank) {
        *p = 1;
        std::memset(p + 1, 0, part.width);
      } else {
        *p = 0;
        const std::uint8_t flip = part.descending ? 0xFF : 0x00;
        for (std::size_t i = 0; i < part.width; ++i) p[1 + i] = kFold[field[i]] ^ flip;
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
    while (size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw FileError(path_, n < 0 ? errno : ENOSPC, "cannot write");
      bytes += n;
      size -= static_cast<std::size_t>(n);
      written_ += n;
    }
  }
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
  std::int64_t written_ = 0;
};

// One sorted run in the temporary file, read back a block at a time.
class RunReader {
 public:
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
  void Advance() {
    if (++pos_ < got_ || left_ == 0) return;
    const std::size_t keys = static_cast<std::size_t>(std::min<std::int64_t>(left_, blockKeys_));
    if (file_.Read(next_, buffer_.data(), keys * width_) != keys * width_) {
      throw FileError("temporary sort file", EIO, "short read of");
    }
    next_ += static_cast<std::int64_t>(keys * width_);
    left_ -= static_cast<std::int64_t>(keys);
    got_ = keys;
    pos_ = 0;
  }
  void Start() {
    pos_ = 0;
    got_ = 0;
    Advance();
  }

 private:
  const TempFile& file_;
  std::int64_t next_;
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

// The first kPrefix bytes of a record's key, as three big-endian words compared in
// order, and the record's place in its run: what the sort moves. The rest of the key
// (the suffix) stays in a table of its own, read only to order records whose first 20
// key bytes are equal.
constexpr std::size_t kPrefix = 20;
struct Entry {
  std::uint64_t a;
  std::uint64_t b;
  std::uint32_t c;
  std::uint32_t index;
};
static_assert(sizeof(Entry) == 24);

// A type of its own, so that the sort inlines it.
struct PrefixLess {
  bool operator()(const Entry& x, const Entry& y) const {
    if (x.a != y.a) return x.a < y.a;
    if (x.b != y.b) return x.b < y.b;
    if (x.c != y.c) return x.c < y.c;
    return x.index < y.index;
  }
};
bool SamePrefix(const Entry& x, const Entry& y) { return x.a == y.a && x.b == y.b && x.c == y.c; }

// Byte `at` (0 to kPrefix - 1) of an entry's prefix.
unsigned PrefixByte(const Entry& e, std::size_t at) {
  if (at < 8) return static_cast<unsigned>(e.a >> (56 - 8 * at)) & 0xFF;
  if (at < 16) return static_cast<unsigned>(e.b >> (56 - 8 * (at - 8))) & 0xFF;
  return (e.c >> (24 - 8 * (at - 16))) & 0xFF;
}

// Sorts entries by PrefixLess: in place, a byte of the prefix at a time from the first
// (bytes that all share are passed over), the small groups that remain by comparison.
// A few passes over the entries instead of the twenty-odd comparisons each of a
// comparison sort.
void RadixSort(Entry* begin, Entry* end, std::size_t at) {
  constexpr std::ptrdiff_t kSmall = 48;
  for (;;) {
    if (end - begin <= kSmall || at == kPrefix) {
      std::sort(begin, end, PrefixLess());
      return;
    }
    std::array<std::size_t, 256> count{};
    for (const Entry* e = begin; e != end; ++e) ++count[PrefixByte(*e, at)];
    if (count[PrefixByte(*begin, at)] == static_cast<std::size_t>(end - begin)) {
      ++at;  // every entry has this byte: on to the next
      continue;
    }
    std::array<std::size_t, 257> start{};
    for (std::size_t b = 0; b < 256; ++b) start[b + 1] = start[b] + count[b];
    std::array<std::size_t, 256> next{};
    std::copy_n(start.begin(), 256, next.begin());
    for (std::size_t b = 0; b < 256; ++b) {
      while (next[b] < start[b + 1]) {
        Entry moving = begin[next[b]];
        for (unsigned d = PrefixByte(moving, at); d != b; d = PrefixByte(moving, at)) {
          std::swap(moving, begin[next[d]++]);
        }
        begin[next[b]++] = moving;
      }
    }
    for (std::size_t b = 0; b < 256; ++b) {
      if (count[b] > 1) RadixSort(begin + start[b], begin + start[b + 1], at + 1);
    }
    return;
  }
}

std::uint64_t GetBigEndian64(const std::uint8_t* in) {
  return std::uint64_t{GetBigEndian(in)} << 32 | GetBigEndian(in + 4);
}
void PutBigEndian64(std::uint8_t* out, std::uint64_t value) {
  PutBigEndian(out, static_cast<std::uint32_t>(value >> 32), false);
  PutBigEndian(out + 4, static_cast<std::uint32_t>(value), false);
}

// Works out the order; Emit then hands out the record numbers in order.
class Sorter {
 public:
  Sorter(const RecordFile& mail, const std::vector<SortKey>& keys, const SortProgress& progress,
         std::size_t budget)
      : mail_(mail), encoder_(keys), progress_(progress), total_(mail.RecordCount()) {
    if (total_ > (1 << 24)) {
      throw std::length_error("a sorted order holds at most 16,777,216 records");
    }
    budget_ = budget == 0 ? kBudget : budget;
    suffixBytes_ = encoder_.keyBytes() > kPrefix ? encoder_.keyBytes() - kPrefix : 0;
    runRecords_ = std::max<std::size_t>(1024, budget_ / (sizeof(Entry) + suffixBytes_));
    ReadRuns();
  }

  template <class Out>
  void Emit(Out&& out) {
    std::int64_t done = 0;
    const auto tick = [&] {
      if (progress_ && ++done % kProgressStep == 0) progress_(total_ + done, 2 * total_);
    };
    if (!temp_) {
      // One run, read from record 1 on: a record's number is its place in it.
      for (const Entry& e : entries_) {
        out(e.index + 1);
        tick();
      }
    } else {
      std::vector<RunReader> readers;
      const std::size_t block = std::max<std::size_t>(64 << 10, budget_ / (runs_.size() + 1));
      for (const auto& [offset, count] : runs_) {
        readers.emplace_back(*temp_, offset, count, encoder_.width(), block);
      }
      const std::size_t width = encoder_.width();
      const std::size_t keyBytes = encoder_.keyBytes();
      const auto later = [&](std::size_t a, std::size_t b) {
        return std::memcmp(readers[a].Current(), readers[b].Current(), width) > 0;
      };
      std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
      for (std::size_t r = 0; r < readers.size(); ++r) {
        readers[r].Start();
        if (readers[r].Current() != nullptr) heap.push(r);
      }
      while (!heap.empty()) {
        const std::size_t r = heap.top();
        heap.pop();
        out(KeyEncoder::RecordNumberAt(readers[r].Current(), keyBytes));
        tick();
        readers[r].Advance();
        if (readers[r].Current() != nullptr) heap.push(r);
      }
    }
    if (progress_) progress_(2 * total_, 2 * total_);
  }

 private:
  // Sorts the run's entries: by their prefix (and place), then each group of equal
  // prefixes by the rest of the key. The groups are few and small, so the suffixes are
  // read at random only for them.
  void SortRun() {
    RadixSort(entries_.data(), entries_.data() + entries_.size(), 0);
    if (suffixBytes_ == 0) return;
    const std::uint8_t* suffixes = suffixes_.data();
    const std::size_t length = suffixBytes_;
    const auto less = [suffixes, length](const Entry& x, const Entry& y) {
      const int c = std::memcmp(suffixes + std::size_t{x.index} * length,
                                suffixes + std::size_t{y.index} * length, length);
      return c < 0 || (c == 0 && x.index < y.index);
    };
    for (auto group = entries_.begin(); group != entries_.end();) {
      auto end = group + 1;
      while (end != entries_.end() && SamePrefix(*group, *end)) ++end;
      if (end - group > 1) std::sort(group, end, less);
      group = end;
    }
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
    std::size_t inBlock = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (suffixBytes_ > 0 && i + kAhead < entries_.size()) {
        __builtin_prefetch(&suffixes_[std::size_t{entries_[i + kAhead].index} * suffixBytes_]);
      }
      const Entry& e = entries_[i];
      std::uint8_t* key = &out[inBlock * width];
      PutBigEndian64(prefix.data(), e.a);
      PutBigEndian64(prefix.data() + 8, e.b);
      PutBigEndian(prefix.data() + 16, e.c, false);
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
    runs_.emplace_back(offset, static_cast<std::int64_t>(entries_.size()));
  }

  void ReadRuns() {
    const std::size_t first = static_cast<std::size_t>(
        std::min<std::int64_t>(total_, static_cast<std::int64_t>(runRecords_)));
    entries_.reserve(first);
    suffixes_.resize(first * suffixBytes_);
    RecordScanner scanner(mail_);
    std::array<std::uint8_t, KeyEncoder::kMaxWidth> key{};
    std::uint32_t runFirst = 1;
    std::int64_t read = 0;
    for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
      if (entries_.size() == runRecords_) {
        SortRun();
        WriteRun(runFirst);
        runFirst += static_cast<std::uint32_t>(entries_.size());
        entries_.clear();
      }
      const auto number = static_cast<std::uint32_t>(scanner.recordNumber());
      encoder_.Encode(bytes.data(), number, key.data());
      const auto index = static_cast<std::uint32_t>(entries_.size());
      entries_.push_back({GetBigEndian64(key.data()), GetBigEndian64(key.data() + 8),
                          GetBigEndian(key.data() + 16), index});
      if (suffixBytes_ > 0) {
        std::memcpy(&suffixes_[std::size_t{index} * suffixBytes_], key.data() + kPrefix,
                    suffixBytes_);
      }
      if (progress_ && ++read % kProgressStep == 0) progress_(read, 2 * total_);
    }
    SortRun();
    if (temp_) {
      WriteRun(runFirst);
      // Let go of the run's memory before the merge takes its buffers (assigning {}
      // would keep the capacity).
      std::vector<Entry>().swap(entries_);
      std::vector<std::uint8_t>().swap(suffixes_);
    }
  }

  const RecordFile& mail_;
  KeyEncoder encoder_;
  SortProgress progress_;
  std::int64_t total_;
  std::size_t budget_ = 0;
  std::size_t suffixBytes_ = 0;
  std::size_t runRecords_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> suffixes_;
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
    text += "  " + std::string(f.name) + std::string(10 - f.name.size(), ' ') +
            std::string(f.meaning) + "\n";
  }
  return text;
}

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
    if (part.empty())
      throw std::invalid_argument("an empty sort key in \"" + std::string(text) + "\"");
    if (found == kFields.end()) {
      std::string names;
      for (const FieldInfo& f : kFields) names += (names.empty() ? "" : ", ") + std::string(f.name);
      throw std::invalid_argument("unknown sort key \"" + std::string(part) + "\" (keys: " + names +
                                  ")");
    }
    key.field = found->field;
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
                                               const SortProgress& progress) {
  Sorter sorter(mail, keys, progress, 0);
  std::vector<std::uint32_t> numbers;
  numbers.reserve(static_cast<std::size_t>(mail.RecordCount()));
  sorter.Emit([&](std::uint32_t n) { numbers.push_back(n); });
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
    RecordAppender appender(out);
    sorter.Emit([&](std::uint32_t n) {
      appender.Append(MbfOfRecordNumber(n));
      ++written;
    });
    appender.Flush();
  }
  out.Sync();
  files.Rename(partial, sortName);
  removal.done = true;
  out.Close();
  files.SyncFolder(sortName);
  return written;
}

}  // namespace brightpost::lists
