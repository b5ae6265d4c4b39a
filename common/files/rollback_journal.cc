#include "common/files/rollback_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "common/parallel/processors.h"

namespace brightpost {
namespace {

// The journal's layout (docs/file_formats.md): a 512-byte header, then the first batch's
// entries, each where a run of the file's bytes begins (its distance from the end of the
// batch's entry before, 0 for the first) and its length, as short numbers (below), then
// the run's old bytes; then each later batch: a 40-byte head and its entries. Numbers
// of the header and heads little-endian. An empty journal, or one whose header is zeros,
// is void.
constexpr std::size_t kHeaderSize = 512;
constexpr std::array<std::uint8_t, 8> kMagic = {0x89, 'B', 'P', 'J', 'R', 'N', 'L', '\n'};
// Each later batch's head checked by a checksum of its own, nothing after the last batch
// but zeros (the journal is emptied before a new one is begun in it), and each entry's
// place and length as short numbers.
constexpr std::uint32_t kVersion = 4;
constexpr std::uint32_t kLongEntries = 3;     // older: each entry's place and length in 12 bytes
constexpr std::uint32_t kUncheckedHeads = 2;  // older still: 32-byte heads, old bytes may follow
constexpr std::uint32_t kOneBatch = 1;        // older still: the first batch only
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kRecordLengthAt = 12;
constexpr std::size_t kRecordCountAt = 16;
constexpr std::size_t kNonceAt = 24;
constexpr std::size_t kEntryCountAt = 32;
constexpr std::size_t kPayloadBytesAt = 40;
constexpr std::size_t kPayloadChecksumAt = 48;
constexpr std::size_t kNameLengthAt = 56;
constexpr std::size_t kNameAt = 58;
constexpr std::size_t kHeaderChecksumAt = kHeaderSize - 8;
constexpr std::size_t kMaxName = kHeaderChecksumAt - kNameAt;
constexpr std::size_t kLongEntryHead = 12;  // versions 1-3: offset (8 bytes), length (4)
// Version 4: a number in 7-bit groups, the lowest first, each byte but the last with its
// top bit set; a distance that may be negative (an entry before the one kept last): one
// not negative as twice itself, a negative one as twice its magnitude less one. Ten
// bytes at most.
constexpr std::size_t kMaxShortNumber = 10;
// A later batch's head: magic, number of entries, bytes of the entries, the XXH3-64 of
// the entries seeded with the nonce plus the batch's place (1 for the second batch), and
// the XXH3-64 of those 32 bytes with the same seed (version 3 only).
constexpr std::array<std::uint8_t, 8> kBatchMagic = {0x89, 'B', 'P', 'J', 'B', 'A', 'T', '\n'};
constexpr std::size_t kBatchHead = 40;
constexpr std::size_t kUncheckedHead = 32;  // version 2
constexpr std::size_t kHeadChecksumAt = 32;
// Far above what a batch writes; a larger claim is not ours.
constexpr std::uint64_t kMaxPayload = std::uint64_t{1} << 30;
// Unchanged bytes between two changed runs closer than this go into one entry: the head
// of an entry near the one before costs about that many bytes.
constexpr std::size_t kJoinGap = 3;
// Rolling back reads, patches and writes the file in windows of about this many bytes.
constexpr std::size_t kWindowBytes = std::size_t{1} << 20;

void Put(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t Get(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{at[i]} << (8 * i);
  return value;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The resolved path made absolute, so that handing it back to the FileSystem (rooted
// anywhere) names the same file.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::array<char, 4096> cwd{};
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
  std::string result = cwd.data();
  if (result.back() != '/') result += '/';
  return result + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

std::uint64_t NewNonce() {
  static std::mt19937_64 generator(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return generator();
}

// One run of old bytes read from a journal.
struct Entry {
  std::uint64_t offset;
  std::span<const std::uint8_t> bytes;
};

// Reads a short number at `at` of `bytes`, moving `at` past it; false when it runs past
// the end or beyond ten bytes.
bool GetShort(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (std::size_t i = 0; i < kMaxShortNumber && at < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[at++];
    value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

std::uint8_t* PutShort(std::uint8_t* at, std::uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<std::uint8_t>(value);
  return at;
}

// The entries of one batch of a journal of `version`; false when they are not `count`
// well-formed entries filling `payload` exactly.
bool ParseEntries(std::span<const std::uint8_t> payload, std::uint64_t count, std::uint64_t version,
                  std::vector<Entry>& entries) {
  entries.clear();
  std::size_t at = 0;
  std::uint64_t end = 0;  // of the entry before (version 4)
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (version >= kVersion) {
      std::uint64_t distance = 0;
      if (!GetShort(payload, at, distance) || !GetShort(payload, at, length)) return false;
      // Wrapping arithmetic: a distance back is the two's complement of its magnitude.
      offset = end + ((distance & 1) != 0 ? ~(distance >> 1) : distance >> 1);
    } else {
      if (payload.size() - at < kLongEntryHead) return false;
      offset = Get(&payload[at], 8);
      length = Get(&payload[at + 8], 4);
      at += kLongEntryHead;
    }
    if (payload.size() - at < length) return false;
    entries.push_back({offset, payload.subspan(at, static_cast<std::size_t>(length))});
    at += static_cast<std::size_t>(length);
    end = offset + length;
  }
  return at == payload.size();
}

enum class JournalState {
  kVoid,       // empty, a header of zeros, or nothing complete: stopped before the file
               // was touched
  kOtherFile,  // complete, but it names another file
  kComplete,
  kDamaged,     // a header or a batch head that fails its check, or a batch that fails
                // with more written after it: not cut short while written
  kNotJournal,  // a file that does not begin as a journal does
};

// Where a batch's entries are in the journal; each one found complete (checksum and form).
struct Batch {
  std::uint64_t at;
  std::uint64_t bytes;
  std::uint64_t count;
};

struct ParsedJournal {
  JournalState state = JournalState::kVoid;
  std::uint32_t recordLength = 0;
  std::uint64_t recordCount = 0;
  std::string name;  // of the file it was written for
  std::uint64_t version = 0;
  std::vector<Batch> batches;
};

enum class BatchState {
  kComplete,
  kShort,  // the journal ends before the batch does: cut short while it was written
  kFails,  // all there, but its checksum or its form fails
};

// Reads and checks the entries of a batch into `payload`.
BatchState ReadBatch(const RecordFile& journal, const Batch& batch, std::uint64_t version,
                     std::uint64_t seed, std::uint64_t checksum,
                     std::vector<std::uint8_t>& payload) {
  if (batch.bytes > kMaxPayload) return BatchState::kFails;
  payload.resize(static_cast<std::size_t>(batch.bytes));
  if (journal.ReadBlock(static_cast<std::int64_t>(batch.at) + 1,
                        static_cast<std::int64_t>(batch.bytes),
                        payload) != static_cast<std::int64_t>(batch.bytes)) {
    return BatchState::kShort;
  }
  if (XXH3_64bits_withSeed(payload.data(), payload.size(), seed) != checksum) {
    return BatchState::kFails;  // part old, part new (a power loss), or damaged since
  }
  std::vector<Entry> entries;
  return ParseEntries(payload, batch.count, version, entries) ? BatchState::kComplete
                                                              : BatchState::kFails;
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Whether anything but zeros follows `at` (a look at the next head's bytes is enough: a
// batch is only ever appended where the one before it ends).
bool WrittenAfter(const RecordFile& journal, std::uint64_t at) {
  std::array<std::uint8_t, kBatchHead> head{};
  const std::int64_t got = journal.ReadBlock(static_cast<std::int64_t>(at) + 1, kBatchHead, head);
  return got > 0 &&
         !AllZero(std::span<const std::uint8_t>(head).first(static_cast<std::size_t>(got)));
}

// Version 2: whether a complete batch (its head and its entries) is at `at`, `place`
// batches after the first.
bool CompleteUncheckedBatchAt(const RecordFile& journal, std::uint64_t at, std::uint64_t nonce,
                              std::uint64_t place, Batch& batch,
                              std::vector<std::uint8_t>& payload) {
  std::array<std::uint8_t, kUncheckedHead> head{};
  if (at > kMaxPayload * 4 ||
      journal.ReadBlock(static_cast<std::int64_t>(at) + 1, kUncheckedHead, head) !=
          static_cast<std::int64_t>(kUncheckedHead) ||
      !std::equal(kBatchMagic.begin(), kBatchMagic.end(), head.begin())) {
    return false;
  }
  batch = {at + kUncheckedHead, Get(&head[16], 8), Get(&head[8], 8)};
  return ReadBatch(journal, batch, kUncheckedHeads, nonce + place, Get(&head[24], 8), payload) ==
         BatchState::kComplete;
}

// Version 2: the later batches up to the first that is not complete (the one being
// written when the rewrite stopped, before the file was touched by it). A batch that is
// not complete with a complete one after it was damaged after it was written.
void ParseUncheckedBatches(const RecordFile& journal, std::uint64_t nonce, Batch batch,
                           std::vector<std::uint8_t>& payload, ParsedJournal& parsed) {
  for (std::uint64_t place = 1;; ++place) {
    const std::uint64_t at = batch.at + batch.bytes;
    if (!CompleteUncheckedBatchAt(journal, at, nonce, place, batch, payload)) {
      // A head that holds, with a complete batch after the one it describes.
      std::array<std::uint8_t, kUncheckedHead> head{};
      if (journal.ReadBlock(static_cast<std::int64_t>(at) + 1, kUncheckedHead, head) ==
              static_cast<std::int64_t>(kUncheckedHead) &&
          std::equal(kBatchMagic.begin(), kBatchMagic.end(), head.begin())) {
        batch = {at + kUncheckedHead, Get(&head[16], 8), Get(&head[8], 8)};
        Batch next;
        if (batch.bytes <= kMaxPayload &&
            CompleteUncheckedBatchAt(journal, batch.at + batch.bytes, nonce, place + 1, next,
                                     payload)) {
          parsed.state = JournalState::kDamaged;
        }
      }
      return;
    }
    parsed.batches.push_back(batch);
  }
}

// Version 3: the later batches. Nothing but zeros follows the last batch written, and a
// head is written whole with its batch, so the batches end where the journal ends (or
// zeros begin) or inside a batch still being written; a head that fails its check, or a
// batch that fails with more written after it, was damaged after it was written.
void ParseCheckedBatches(const RecordFile& journal, std::uint64_t nonce, Batch batch,
                         std::vector<std::uint8_t>& payload, ParsedJournal& parsed) {
  for (std::uint64_t place = 1;; ++place) {
    const std::uint64_t at = batch.at + batch.bytes;
    std::array<std::uint8_t, kBatchHead> head{};
    const std::int64_t got = journal.ReadBlock(static_cast<std::int64_t>(at) + 1, kBatchHead, head);
    if (got < static_cast<std::int64_t>(kBatchHead) || AllZero(head)) return;  // the end
    if (!std::equal(kBatchMagic.begin(), kBatchMagic.end(), head.begin()) ||
        Get(&head[kHeadChecksumAt], 8) !=
            XXH3_64bits_withSeed(head.data(), kHeadChecksumAt, nonce + place)) {
      parsed.state = JournalState::kDamaged;
      return;
    }
    batch = {at + kBatchHead, Get(&head[16], 8), Get(&head[8], 8)};
    switch (ReadBatch(journal, batch, parsed.version, nonce + place, Get(&head[24], 8), payload)) {
      case BatchState::kComplete:
        parsed.batches.push_back(batch);
        break;
      case BatchState::kShort:
        return;
      case BatchState::kFails:
        if (WrittenAfter(journal, batch.at + batch.bytes)) parsed.state = JournalState::kDamaged;
        return;
    }
  }
}

// The batches of a journal that are complete, in the order written: the first (described
// by the header) and the later ones up to the one being written when the rewrite stopped
// (before the file was touched by it). A journal whose header fails its check, or in
// which a batch or a head was damaged after it was written, is damaged: nothing of it is
// used.
ParsedJournal Parse(const RecordFile& journal, const std::string& listName) {
  ParsedJournal parsed;
  std::array<std::uint8_t, kHeaderSize> header{};
  const std::int64_t got = journal.ReadBlock(1, kHeaderSize, header);
  const auto present = std::span<const std::uint8_t>(header).first(static_cast<std::size_t>(got));
  if (AllZero(present)) return parsed;  // nothing written yet, or made void
  const std::size_t magicBytes = std::min(present.size(), kMagic.size());
  if (!std::equal(kMagic.begin(), kMagic.begin() + static_cast<std::ptrdiff_t>(magicBytes),
                  header.begin())) {
    parsed.state = JournalState::kNotJournal;
    return parsed;
  }
  if (present.size() < kHeaderSize) return parsed;  // cut short while the header was written
  const auto nameLength = static_cast<std::size_t>(Get(&header[kNameLengthAt], 2));
  const std::uint64_t version = Get(&header[kVersionAt], 4);
  if (Get(&header[kHeaderChecksumAt], 8) != XXH3_64bits(header.data(), kHeaderChecksumAt) ||
      version < kOneBatch || version > kVersion || nameLength > kMaxName) {
    // The header is written whole (it is one sector, the first of the journal's first
    // write, into an empty journal): one that fails was damaged since.
    parsed.state = JournalState::kDamaged;
    return parsed;
  }
  parsed.name.assign(reinterpret_cast<const char*>(&header[kNameAt]), nameLength);
  if (parsed.name != listName) {
    parsed.state = JournalState::kOtherFile;
    return parsed;
  }
  parsed.version = version;
  // Versions 3 and 4 differ only in their entries.
  const bool checkedHeads = version >= kLongEntries;
  const std::uint64_t nonce = Get(&header[kNonceAt], 8);
  std::vector<std::uint8_t> payload;
  const Batch first{kHeaderSize, Get(&header[kPayloadBytesAt], 8), Get(&header[kEntryCountAt], 8)};
  switch (ReadBatch(journal, first, version, nonce, Get(&header[kPayloadChecksumAt], 8), payload)) {
    case BatchState::kComplete:
      break;
    case BatchState::kShort:
      return parsed;  // cut short: the file was not touched
    case BatchState::kFails: {
      Batch next;
      const bool damaged =
          checkedHeads ? WrittenAfter(journal, first.at + first.bytes)
          : version == kUncheckedHeads
              ? CompleteUncheckedBatchAt(journal, first.at + first.bytes, nonce, 1, next, payload)
              : false;
      if (damaged) parsed.state = JournalState::kDamaged;
      return parsed;
    }
  }
  parsed.batches.push_back(first);
  parsed.state = JournalState::kComplete;
  // An older journal holds one batch; what follows it is left from earlier ones.
  if (checkedHeads) ParseCheckedBatches(journal, nonce, first, payload, parsed);
  if (version == kUncheckedHeads) ParseUncheckedBatches(journal, nonce, first, payload, parsed);
  if (parsed.state == JournalState::kDamaged) return parsed;
  parsed.recordLength = static_cast<std::uint32_t>(Get(&header[kRecordLengthAt], 4));
  parsed.recordCount = Get(&header[kRecordCountAt], 8);
  return parsed;
}

// The messages for what is in the way of a list's journal.
constexpr char kLinkInTheWay[] =
    "a symbolic link has the name of the list's journal (remove it); nothing was changed:";
constexpr char kNotAJournal[] =
    "a file that is not a journal has the name of the list's journal (move it away); nothing "
    "was changed:";

// Empties a journal and flushes it: an empty journal is void, and nothing of the batches
// it held is left to be read as part of the next.
void MakeVoid(RecordFile& journal) {
  journal.TruncateTo(0);
  journal.Sync();
}

void RemoveQuietly(const FileSystem& files, const std::string& path) {
  try {
    files.Remove(path);
    files.SyncFolder(path);
  } catch (const FileError&) {
    // A void journal that cannot be removed (a read-only folder) is harmless.
  }
}

// Puts runs of old bytes back over a file, a window of whole records at a time: the
// window around a run is read, patched and written back whole (the records around a run
// are held locked, so their bytes go back as they are).
class Patcher {
 public:
  explicit Patcher(RecordFile& list)
      : list_(list),
        length_(list.recordLength()),
        end_(static_cast<std::uint64_t>(list.RecordCount()) * length_),
        window_(std::max<std::size_t>(kWindowBytes / length_, 1) * length_) {}

  bool Fits(const Entry& entry) const {
    return entry.offset <= end_ && entry.bytes.size() <= end_ - entry.offset;
  }
  void Put(const Entry& entry) {
    if (entry.bytes.empty()) return;
    const std::uint64_t to = entry.offset + entry.bytes.size();
    if (entry.offset < from_ || to > to_) Load(entry.offset, to);
    std::copy(entry.bytes.begin(), entry.bytes.end(),
              buffer_.begin() + static_cast<std::ptrdiff_t>(entry.offset - from_));
    dirty_ = true;
  }
  void Flush() {
    if (dirty_) list_.WriteBlock(static_cast<std::int64_t>(from_ / length_) + 1, buffer_);
    dirty_ = false;
  }

 private:
  // A window of whole records holding [from, to), reaching down from there (the runs are
  // put back last first).
  void Load(std::uint64_t from, std::uint64_t to) {
    Flush();
    to_ = std::min(end_, (to + length_ - 1) / length_ * length_);
    from_ = from / length_ * length_;
    if (to_ - from_ < window_) from_ = to_ > window_ ? (to_ - window_) / length_ * length_ : 0;
    from_ = std::min(from_, from / length_ * length_);
    const auto count = static_cast<std::int64_t>((to_ - from_) / length_);
    buffer_.resize(static_cast<std::size_t>(to_ - from_));
    const auto n = static_cast<std::int64_t>(from_ / length_) + 1;
    if (list_.ReadBlock(n, count, buffer_) != count) {
      throw FileError(list_.path(), 0, "cannot read record " + std::to_string(n) + " of");
    }
  }

  RecordFile& list_;
  std::size_t length_;
  std::uint64_t end_;
  std::size_t window_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t from_ = 0;
  std::uint64_t to_ = 0;
  bool dirty_ = false;
};

// Writes the journal's old bytes back over the list, the last batch first and in each
// the last run first: should a run have been kept twice, its oldest bytes win.
void RollBack(RecordFile& list, const RecordFile& journal, const ParsedJournal& parsed,
              const std::string& journalPath) {
  Patcher patcher(list);
  std::vector<std::uint8_t> payload;
  std::vector<Entry> entries;
  const auto read = [&](const Batch& batch) {
    payload.resize(static_cast<std::size_t>(batch.bytes));
    if (journal.ReadBlock(static_cast<std::int64_t>(batch.at) + 1,
                          static_cast<std::int64_t>(batch.bytes),
                          payload) != static_cast<std::int64_t>(batch.bytes) ||
        !ParseEntries(payload, batch.count, parsed.version, entries)) {
      throw FileError(journalPath, 0, "cannot read the journal");
    }
  };
  for (const Batch& batch : parsed.batches) {
    read(batch);
    for (const Entry& entry : entries) {
      if (!patcher.Fits(entry)) {
        throw FileError(journalPath, 0, "a journal that does not fit its list:");
      }
    }
  }
  try {
    for (auto batch = parsed.batches.rbegin(); batch != parsed.batches.rend(); ++batch) {
      read(*batch);
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) patcher.Put(*it);
    }
    patcher.Flush();
    list.Sync();
  } catch (const FileError& error) {
    throw FileError(list.path(), error.errorNumber(),
                    "cannot undo the interrupted rewrite (" + std::string(error.what()) + ") of");
  }
}

}  // namespace

std::string JournalPathFor(const std::string& listPath) { return listPath + "-journal"; }

bool HasJournal(const FileSystem& files, const RecordFile& list) {
  return files.Exists(Absolute(JournalPathFor(list.path())));
}

JournalRecovery RecoverJournal(const FileSystem& files, RecordFile& list) {
  const std::string wanted = Absolute(JournalPathFor(list.path()));
  if (!files.Exists(wanted)) return JournalRecovery::kNone;
  std::optional<RecordFile> journal;
  try {
    // Never created here, nor opened through a symbolic link (whose target could be
    // anywhere).
    journal.emplace(files.OpenRecordsLocked(wanted, 1, FileSystem::Access::kUpdate));
  } catch (const FileInUseError&) {
    // Held by a running rewrite: with the list locked by us, it is another list's.
    return JournalRecovery::kNone;
  } catch (const FileError& error) {
    if (error.errorNumber() == ENOENT) return JournalRecovery::kNone;
    if (error.errorNumber() == ELOOP) throw FileError(error.path(), 0, kLinkInTheWay);
    if (error.errorNumber() == EINVAL || error.errorNumber() == EISDIR) {
      throw FileError(error.path(), 0, kNotAJournal);
    }
    throw;
  }
  const std::string path = journal->path();
  const ParsedJournal parsed = Parse(*journal, FileNameOf(list.path()));
  switch (parsed.state) {
    case JournalState::kOtherFile:
      return JournalRecovery::kNone;
    case JournalState::kDamaged:
      throw FileError(path, 0, "a damaged journal is beside the list; nothing was changed:");
    case JournalState::kNotJournal:
      throw FileError(path, 0, kNotAJournal);
    case JournalState::kVoid:
      journal.reset();
      RemoveQuietly(files, path);
      return JournalRecovery::kDiscarded;
    case JournalState::kComplete:
      break;
  }
  if (parsed.recordLength != list.recordLength()) {
    throw FileError(path, 0,
                    "a journal of records of " + std::to_string(parsed.recordLength) +
                        " bytes, not " + std::to_string(list.recordLength()) +
                        ", is beside the list; nothing was changed:");
  }
  if (parsed.recordCount != static_cast<std::uint64_t>(list.RecordCount())) {
    throw FileError(path, 0,
                    "a journal of a list of " + std::to_string(parsed.recordCount) +
                        " records, not " + std::to_string(list.RecordCount()) +
                        ", is beside the list; nothing was changed:");
  }
  RollBack(list, *journal, parsed, path);
  // The list is whole again. The journal goes; where it cannot (a read-only folder), it
  // is made void, so that it is never rolled back twice.
  try {
    files.Remove(path);
  } catch (const FileError&) {
    MakeVoid(*journal);
    return JournalRecovery::kRolledBack;
  }
  files.SyncFolder(path);
  return JournalRecovery::kRolledBack;
}

RollbackJournal::RollbackJournal(const FileSystem& files, RecordFile& list,
                                 std::uint64_t maxJournalBytes, bool threaded)
    : files_(files),
      list_(list),
      path_(Absolute(JournalPathFor(list.path()))),
      maxJournalBytes_(maxJournalBytes),
      threaded_(threaded && parallel::UsableProcessors() > 1),
      writer_(threaded_) {
  RecoverJournal(files_, list_);
}

RollbackJournal::~RollbackJournal() {
  try {
    Close();
  } catch (const FileError&) {
    // Documented: call Close() to see the error.
  }
}

void RollbackJournal::Open() {
  // Made here and now, never through a symbolic link nor over what is there (what
  // recovery left: another list's journal under a name differing only in case, or a file
  // that is not a journal).
  try {
    journal_.emplace(files_.OpenRecordsLocked(path_, 1, FileSystem::Access::kCreateNew));
  } catch (const FileInUseError&) {
    throw;
  } catch (const FileError& error) {
    if (error.errorNumber() != EEXIST && error.errorNumber() != ELOOP) throw;
    throw FileError(error.path(), 0, InTheWay(error.path()));
  }
  path_ = journal_->path();
  try {
    files_.SyncFolder(path_);  // the journal's name is on the disk before the list is touched
  } catch (const FileError&) {
    Discard();
    throw;
  }
}

std::string RollbackJournal::InTheWay(const std::string& path) const {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return kLinkInTheWay;
  try {
    const RecordFile other = files_.OpenRecordsLocked(path, 1, FileSystem::Access::kUpdate);
    const ParsedJournal parsed = Parse(other, FileNameOf(list_.path()));
    if (parsed.state == JournalState::kOtherFile) {
      return "the journal of " + parsed.name +
             " (a list whose name differs only in letter case) is beside the list: open that "
             "list first, which rolls it back; nothing was changed:";
    }
  } catch (const FileInUseError&) {
    return "the journal of another list, in use by another program, is beside the list; "
           "nothing was changed:";
  } catch (const FileError&) {
    // Not to be opened as a journal: not one.
  }
  return kNotAJournal;
}

void RollbackJournal::Discard() {
  journal_.reset();
  journalEnd_ = 0;
  RemoveQuietly(files_, path_);
}

void RollbackJournal::Keep(std::uint64_t offset, std::span<const std::uint8_t> old) {
  if (old.empty()) return;
  Append(offset, old.data(), old.size());
  keptFrom_ = std::min(keptFrom_, offset);
  keptTo_ = std::max(keptTo_, offset + old.size());
}

namespace {

// Copies `length` bytes; a run of a field or two (most are) with two overlapping loads
// and stores instead of a call.
inline void CopyRun(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
  if (length >= 8 && length <= 16) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + length - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + length - 8, &tail, 8);
  } else if (length >= 4 && length < 8) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + length - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + length - 4, &tail, 4);
  } else if (length < 4) {
    for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, length);
  }
}

}  // namespace

inline void RollbackJournal::Append(std::uint64_t offset, const std::uint8_t* old,
                                    std::size_t length) {
  // The buffer grows by doubling and is filled through `bufferUsed_`: an entry is two
  // short numbers and a copy, not insertions.
  const std::size_t at = bufferUsed_ == 0 ? kHeaderSize : bufferUsed_;  // room for a head
  const std::size_t most = at + 2 * kMaxShortNumber + length;
  if (most > buffer_.size()) buffer_.resize(std::max(most, buffer_.size() * 2));
  // The distance from the end of the entry before, negative as twice its magnitude
  // less one (wrapping arithmetic).
  const std::uint64_t distance = offset - keptEnd_;
  const std::uint64_t signedDistance =
      (distance >> 63) != 0 ? ((~distance) << 1) | 1 : distance << 1;
  std::uint8_t* entry = PutShort(buffer_.data() + at, signedDistance);
  entry = PutShort(entry, length);
  CopyRun(entry, old, length);
  bufferUsed_ = static_cast<std::size_t>(entry - buffer_.data()) + length;
  keptEnd_ = offset + length;
  ++entries_;
}

namespace {

// Bit i set: byte i of the 16 bytes at `a` and `b` differs.
inline std::uint32_t DifferenceMask16(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
#else
  std::uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) mask |= std::uint32_t{a[i] != b[i]} << i;
  return mask;
#endif
}

}  // namespace

void RollbackJournal::KeepChanges(std::uint64_t offset, std::span<const std::uint8_t> before,
                                  std::span<const std::uint8_t> after) {
  // The runs of bytes that change, each kept with its old bytes; runs closer than an
  // entry's head go into one entry. The bytes are compared 16 at a time into a mask of
  // the bytes that differ (most blocks of a record have none), whose runs of set bits are
  // the changed runs.
  const std::size_t end = std::min(before.size(), after.size());
  const std::uint8_t* a = before.data();
  const std::uint8_t* b = after.data();
  std::size_t runFirst = 0;
  std::size_t runEnd = 0;  // one past the run's last changed byte; 0: no run yet
  std::size_t keptFirst = 0;
  const auto runs = [&](std::size_t block, std::uint32_t mask) {
    while (mask != 0) {
      const int bit = std::countr_zero(mask);
      const int ones = std::countr_one(mask >> bit);
      const std::size_t first = block + static_cast<std::size_t>(bit);
      if (runEnd == 0) {
        keptFirst = first;
        runFirst = first;
      } else if (first - runEnd >= kJoinGap) {
        Append(offset + runFirst, a + runFirst, runEnd - runFirst);
        runFirst = first;
      }
      runEnd = first + static_cast<std::size_t>(ones);
      mask &= ~std::uint32_t{0} << (bit + ones);  // bit + ones is at most 16
    }
  };
  std::size_t block = 0;
  for (; block + 16 <= end; block += 16) {
    const std::uint32_t mask = DifferenceMask16(a + block, b + block);
    if (mask != 0) runs(block, mask);
  }
  std::uint32_t mask = 0;
  for (std::size_t i = block; i < end; ++i) mask |= std::uint32_t{a[i] != b[i]} << (i - block);
  runs(block, mask);
  if (runEnd == 0) return;
  Append(offset + runFirst, a + runFirst, runEnd - runFirst);
  // The runs ascend: the first begins the bytes kept, the last ends them.
  keptFrom_ = std::min(keptFrom_, offset + keptFirst);
  keptTo_ = std::max(keptTo_, offset + runEnd);
}

void RollbackJournal::Overwrite(std::int64_t first, std::span<const std::uint8_t> before,
                                std::span<const std::uint8_t> after) {
  const std::size_t length = list_.recordLength();
  if (first < 1 || before.size() != after.size()) {
    throw FileError(list_.path(), EINVAL, "cannot rewrite record " + std::to_string(first) + " of");
  }
  const std::uint64_t base = static_cast<std::uint64_t>(first - 1) * length;
  // Most records of a batch either keep all their bytes or change a few fields.
  for (std::size_t record = 0; record + length <= after.size(); record += length) {
    if (std::memcmp(&before[record], &after[record], length) == 0) continue;
    KeepChanges(base + record, before.subspan(record, length), after.subspan(record, length));
  }
  Write(first, after);
  Wait();
}

void RollbackJournal::Write(std::int64_t first, std::span<const std::uint8_t> after) {
  const std::size_t length = list_.recordLength();
  const std::uint64_t base =
      static_cast<std::uint64_t>(std::max<std::int64_t>(first - 1, 0)) * length;
  if (first < 1 || after.size() % length != 0 ||
      first - 1 + static_cast<std::int64_t>(after.size() / length) > list_.RecordCount() ||
      (entries_ > 0 && (keptFrom_ < base || keptTo_ > base + after.size()))) {
    ForgetKept();
    throw FileError(list_.path(), EINVAL, "cannot rewrite record " + std::to_string(first) + " of");
  }
  try {
    Wait();  // one batch at a time; a failure of the last one stops this one
  } catch (const FileError&) {
    ForgetKept();
    throw;
  }
  if (keep_) {
    ForgetKept();
    throw FileError(list_.path(), 0, "an undone rewrite stops the rewriting of");
  }
  if (entries_ == 0) return;  // nothing changes
  if (FileNameOf(list_.path()).size() > kMaxName) {
    ForgetKept();
    throw FileError(list_.path(), ENAMETOOLONG, "cannot journal");
  }
  const std::uint64_t count = entries_;
  buffer_.resize(bufferUsed_);
  std::swap(buffer_, writing_);
  ForgetKept();
  // The journal's flush and the file's write go on in the writer thread while the caller
  // makes the next batch (once the rewrite is large: WritesBehind); else here.
  const auto commit = [this, first, after, count] { Commit(first, after, writing_, count); };
  if (WritesBehind()) {
    job_ = writer_.Run(commit);
  } else {
    std::packaged_task<void()> task(commit);
    job_ = task.get_future();
    task();  // what it throws goes to job_, for the next call, as the thread's would
  }
}

bool RollbackJournal::WritesBehind() {
  // The writer thread pays where the caller would wait for the disk a long time: once the
  // journal has grown to half its bound, the list is to be flushed while the rewrite runs
  // (when the journal is begun again, and then at every bound), and the thread hides
  // those waits and takes the list's writes off the caller. A smaller rewrite waits only
  // for the journal's short flushes, and there the thread cost more processor time than
  // the time it bought: a million records of 240 bytes, every one changed (a journal of
  // 17.5 MB), took 15-25% less time with it for 1.2-1.4 times the processor time (the
  // batches' bytes crossing processors, the wake-ups); ten million took 40% less time
  // for 0.9-1.0 times the processor time. (journalEnd_ is read here only while no batch
  // is written behind: every batch before has been written on this thread.)
  if (!behind_ && threaded_ && journalEnd_ > maxJournalBytes_ / 2) behind_ = true;
  return behind_;
}

void RollbackJournal::WriteJournal(Entries& entries, std::uint64_t count) {
  const std::size_t payload = entries.size() - kHeaderSize;
  const bool fresh = journalEnd_ == 0 || journalEnd_ + kBatchHead + payload > maxJournalBytes_;
  // A journal grown large is begun again once every batch it undoes is on the disk, and
  // once it is void on the disk too: the new header is never written over a header that
  // still holds (a write torn there would leave a journal that seems damaged, or undo
  // batches of the old journal with the new one's bytes).
  if (fresh) SyncPending();
  if (fresh && journalEnd_ != 0) {
    journalEnd_ = 0;
    MakeVoid(*journal_);
  }
  std::uint8_t* header = entries.data();
  std::size_t from = 0;  // where the bytes written begin in `entries`
  std::uint64_t at = 0;  // and in the journal
  if (fresh) {
    nonce_ = NewNonce();
    const std::string name = FileNameOf(list_.path());
    std::fill_n(header, kHeaderSize, 0);
    std::copy(kMagic.begin(), kMagic.end(), header);
    Put(header + kVersionAt, kVersion, 4);
    Put(header + kRecordLengthAt, list_.recordLength(), 4);
    Put(header + kRecordCountAt, static_cast<std::uint64_t>(list_.RecordCount()), 8);
    Put(header + kNonceAt, nonce_, 8);
    Put(header + kEntryCountAt, count, 8);
    Put(header + kPayloadBytesAt, payload, 8);
    Put(header + kPayloadChecksumAt, XXH3_64bits_withSeed(header + kHeaderSize, payload, nonce_),
        8);
    Put(header + kNameLengthAt, name.size(), 2);
    std::copy(name.begin(), name.end(), header + kNameAt);
    Put(header + kHeaderChecksumAt, XXH3_64bits(header, kHeaderChecksumAt), 8);
    segments_ = 0;
  } else {
    from = kHeaderSize - kBatchHead;
    at = journalEnd_;
    std::uint8_t* head = header + from;
    std::copy(kBatchMagic.begin(), kBatchMagic.end(), head);
    Put(head + 8, count, 8);
    Put(head + 16, payload, 8);
    Put(head + 24, XXH3_64bits_withSeed(header + kHeaderSize, payload, nonce_ + segments_), 8);
    Put(head + kHeadChecksumAt, XXH3_64bits_withSeed(head, kHeadChecksumAt, nonce_ + segments_), 8);
  }
  const auto bytes = std::span<const std::uint8_t>(entries).subspan(from);
  journal_->WriteBlock(static_cast<std::int64_t>(at) + 1, bytes);
  journal_->Sync();
  journalEnd_ = at + bytes.size();
  ++segments_;
  journalBytes_ += static_cast<std::int64_t>(bytes.size());
}

void RollbackJournal::Commit(std::int64_t first, std::span<const std::uint8_t> after,
                             Entries& entries, std::uint64_t count) {
  // 1. The batch's old bytes, appended to the journal and on the disk. A failure here
  // leaves the file untouched by this batch; the batches before it are flushed and kept.
  if (!journal_) {
    try {
      Open();  // (a journal that cannot be made is not there to remove)
    } catch (const FileError&) {
      entries.clear();
      throw;
    }
  }
  try {
    WriteJournal(entries, count);
  } catch (const FileError&) {
    entries.clear();
    try {
      SyncPending();
    } catch (const FileError&) {
      journal_.reset();  // the batches before it may not all be on the disk: it stays
      throw;
    }
    Discard();
    throw;
  }
  // 2. The batch, over the list, handed to the disk without waiting: until the file is
  // flushed (Settle, Close, or a journal begun again), a stop rolls it back. Should the
  // write fail, its old bytes go back at once and the batches before it are kept.
  try {
    pending_ = true;
    list_.WriteBlock(first, after);
    list_.StartWriteBack();
  } catch (const FileError&) {
    try {
      std::vector<Entry> parsed;
      const auto payload = std::span<const std::uint8_t>(entries).subspan(kHeaderSize);
      if (!ParseEntries(payload, count, kVersion, parsed)) {
        throw FileError(path_, 0, "unreadable");
      }
      Patcher patcher(list_);
      for (auto it = parsed.rbegin(); it != parsed.rend(); ++it) patcher.Put(*it);
      patcher.Flush();
      SyncPending();
      Discard();
    } catch (const FileError&) {
      keep_ = true;  // the next start rolls the journal back
      journal_.reset();
    }
    entries.clear();
    throw;
  }
  entries.clear();
  ++batches_;
}

void RollbackJournal::Wait() {
  if (job_.valid()) job_.get();
}

void RollbackJournal::ForgetKept() {
  buffer_.clear();
  bufferUsed_ = 0;
  keptEnd_ = 0;
  entries_ = 0;
  keptFrom_ = UINT64_MAX;
  keptTo_ = 0;
}

void RollbackJournal::SyncPending() {
  if (!pending_) return;
  try {
    list_.Sync();
  } catch (const FileError&) {
    keep_ = true;  // the batches may not be on the disk: the journal stays
    throw;
  }
  pending_ = false;
}

void RollbackJournal::Settle() {
  Wait();
  if (!journal_ || !pending_) return;
  SyncPending();
  journalEnd_ = 0;
  MakeVoid(*journal_);
}

void RollbackJournal::Close() {
  Wait();
  if (!journal_) return;
  if (!keep_) {
    try {
      SyncPending();
    } catch (const FileError&) {
      journal_.reset();
      throw;
    }
  }
  if (keep_) {
    journal_.reset();  // left for the next start to roll back
    return;
  }
  journalEnd_ = 0;
  try {
    files_.Remove(path_);
  } catch (const FileError&) {
    // A folder the journal cannot be removed from (read-only, holding a journal file
    // from before): it is made void instead.
    try {
      MakeVoid(*journal_);
    } catch (const FileError&) {
      journal_.reset();
      throw;
    }
    journal_.reset();
    return;
  }
  journal_.reset();
  files_.SyncFolder(path_);
}

}  // namespace brightpost
