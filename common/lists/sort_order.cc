#include "common/lists/sort_order.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
// number last of all makes the order stable.
class KeyEncoder {
 public:
  explicit KeyEncoder(const std::vector<SortKey>& keys) : keys_(keys) {
    for (const SortKey& key : keys_) {
      const FieldInfo& info = Info(key.field);
      width_ += info.width == 0 ? 4 : info.width + 1;
    }
    tieOffset_ = width_;
    width_ = std::max<std::size_t>(width_ + 4, 8);
  }
  std::size_t width() const { return width_; }
  std::uint32_t RecordNumber(const std::uint8_t* key) const {
    return GetBigEndian(key + tieOffset_);
  }

  void Encode(const std::uint8_t* record, std::uint32_t number, std::uint8_t* out) const {
    std::memset(out, 0, width_);
    std::uint8_t* p = out;
    for (const SortKey& key : keys_) {
      const FieldInfo& info = Info(key.field);
      if (info.width == 0) {
        PutBigEndian(p, number, key.descending);
        p += 4;
        continue;
      }
      const std::uint8_t* field = record + info.offset;
      const bool blank =
          std::all_of(field, field + info.width, [](std::uint8_t b) { return b == ' ' || b == 0; });
      *p++ = blank ? 1 : 0;
      if (!blank) {
        const std::uint8_t flip = key.descending ? 0xFF : 0x00;
        for (std::size_t i = 0; i < info.width; ++i) p[i] = kFold[field[i]] ^ flip;
      }
      p += info.width;
    }
    PutBigEndian(out + tieOffset_, number, false);
  }

 private:
  std::vector<SortKey> keys_;
  std::size_t width_ = 0;
  std::size_t tieOffset_ = 0;
};

// An unnamed temporary file for the runs of a large sort (removed when closed).
class TempFile {
 public:
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/brightpost-sort-XXXXXX";
    fd_ = ::mkstemp(pattern.data());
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

constexpr std::size_t kBaseBudget = 40u << 20;
constexpr std::size_t kBudgetPerRecord = 12;
constexpr std::int64_t kProgressStep = 1 << 16;

struct Entry {
  std::uint64_t prefix;  // the key's first 8 bytes, big-endian
  std::uint32_t index;   // of the key in the run's buffer
};

// Works out the order; Emit then hands out the record numbers in order.
class Sorter {
 public:
  Sorter(const RecordFile& mail, const std::vector<SortKey>& keys, const SortProgress& progress,
         std::size_t budget)
      : mail_(mail), encoder_(keys), progress_(progress), total_(mail.RecordCount()) {
    if (total_ > (1 << 24)) {
      throw std::length_error("a sorted order holds at most 16,777,216 records");
    }
    if (budget == 0) budget = kBaseBudget + kBudgetPerRecord * static_cast<std::size_t>(total_);
    const std::size_t perKey = encoder_.width() + sizeof(Entry);
    runRecords_ = std::max<std::size_t>(1024, budget / perKey);
    budget_ = budget;
    ReadRuns();
  }

  template <class Out>
  void Emit(Out&& out) {
    std::int64_t done = 0;
    const auto tick = [&] {
      if (progress_ && ++done % kProgressStep == 0) progress_(total_ + done, 2 * total_);
    };
    if (!temp_) {
      for (const Entry& e : entries_) {
        out(encoder_.RecordNumber(&keys_[e.index * encoder_.width()]));
        tick();
      }
    } else {
      std::vector<RunReader> readers;
      const std::size_t block = std::max<std::size_t>(64 << 10, budget_ / (runs_.size() + 1));
      for (const auto& [offset, count] : runs_) {
        readers.emplace_back(*temp_, offset, count, encoder_.width(), block);
      }
      const std::size_t width = encoder_.width();
      const auto later = [&](std::size_t a, std::size_t b) {
        const int c = std::memcmp(readers[a].Current(), readers[b].Current(), width);
        return c > 0;
      };
      std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
      for (std::size_t r = 0; r < readers.size(); ++r) {
        readers[r].Start();
        if (readers[r].Current() != nullptr) heap.push(r);
      }
      while (!heap.empty()) {
        const std::size_t r = heap.top();
        heap.pop();
        out(encoder_.RecordNumber(readers[r].Current()));
        tick();
        readers[r].Advance();
        if (readers[r].Current() != nullptr) heap.push(r);
      }
    }
    if (progress_) progress_(2 * total_, 2 * total_);
  }

 private:
  void SortRun(std::size_t count) {
    const std::size_t width = encoder_.width();
    entries_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* k = &keys_[i * width];
      std::uint64_t prefix = 0;
      for (int b = 0; b < 8; ++b) prefix = prefix << 8 | k[b];
      entries_[i] = {prefix, static_cast<std::uint32_t>(i)};
    }
    const std::uint8_t* keys = keys_.data();
    std::sort(entries_.begin(), entries_.end(), [keys, width](const Entry& a, const Entry& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return std::memcmp(keys + a.index * width + 8, keys + b.index * width + 8, width - 8) < 0;
    });
  }

  void WriteRun(std::size_t count) {
    if (!temp_) temp_ = std::make_unique<TempFile>();
    const std::size_t width = encoder_.width();
    std::vector<std::uint8_t> out;
    out.reserve(std::min<std::size_t>(count, 1 << 16) * width);
    const std::int64_t offset = temp_->written();
    for (const Entry& e : entries_) {
      out.insert(out.end(), &keys_[e.index * width], &keys_[e.index * width] + width);
      if (out.size() >= (1 << 16) * width) {
        temp_->Append(out.data(), out.size());
        out.clear();
      }
    }
    temp_->Append(out.data(), out.size());
    runs_.emplace_back(offset, static_cast<std::int64_t>(count));
  }

  void ReadRuns() {
    const std::size_t width = encoder_.width();
    const std::size_t first = static_cast<std::size_t>(
        std::min<std::int64_t>(total_, static_cast<std::int64_t>(runRecords_)));
    keys_.resize(first * width);
    entries_.reserve(first);
    RecordScanner scanner(mail_);
    std::size_t inRun = 0;
    std::int64_t read = 0;
    for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
      if (inRun == runRecords_) {
        SortRun(inRun);
        WriteRun(inRun);
        inRun = 0;
      }
      encoder_.Encode(bytes.data(), static_cast<std::uint32_t>(scanner.recordNumber()),
                      &keys_[inRun * width]);
      ++inRun;
      if (progress_ && ++read % kProgressStep == 0) progress_(read, 2 * total_);
    }
    SortRun(inRun);
    if (temp_) {
      WriteRun(inRun);
      // Let go of the run's memory before the merge takes its buffers (assigning {}
      // would keep the capacity).
      std::vector<Entry>().swap(entries_);
      std::vector<std::uint8_t>().swap(keys_);
    }
  }

  const RecordFile& mail_;
  KeyEncoder encoder_;
  SortProgress progress_;
  std::int64_t total_;
  std::size_t runRecords_ = 0;
  std::size_t budget_ = 0;
  std::vector<std::uint8_t> keys_;
  std::vector<Entry> entries_;
  std::unique_ptr<TempFile> temp_;
  std::vector<std::pair<std::int64_t, std::int64_t>> runs_;
};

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

std::vector<std::uint32_t> SortedRecordNumbers(const RecordFile& mail,
                                               const std::vector<SortKey>& keys,
                                               const SortProgress& progress) {
  Sorter sorter(mail, keys, progress, 0);
  std::vector<std::uint32_t> numbers;
  numbers.reserve(static_cast<std::size_t>(mail.RecordCount()));
  sorter.Emit([&](std::uint32_t n) { numbers.push_back(n); });
  return numbers;
}

std::int64_t WriteSortedOrder(const RecordFile& mail, RecordFile& sortFile,
                              const std::vector<SortKey>& keys, const SortProgress& progress,
                              std::size_t memoryBudget) {
  Sorter sorter(mail, keys, progress, memoryBudget);
  sortFile.TruncateTo(0);
  std::int64_t written = 0;
  {
    RecordAppender appender(sortFile);
    sorter.Emit([&](std::uint32_t n) {
      appender.Append(MbfSingle::FromWhole(static_cast<std::int32_t>(n)).bytes);
      ++written;
    });
    appender.Flush();
  }
  return written;
}

}  // namespace brightpost::lists
