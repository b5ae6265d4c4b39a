#include "common/files/rollback_journal.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace brightpost {
namespace {

// The journal's layout (docs/file_formats.md): a 512-byte header, then the entries, each
// the offset (8 bytes) and length (4 bytes) of a run of the file's bytes followed by the
// run's old bytes. All numbers little-endian. A header of zeros is void.
constexpr std::size_t kHeaderSize = 512;
constexpr std::array<std::uint8_t, 8> kMagic = {0x89, 'B', 'P', 'J', 'R', 'N', 'L', '\n'};
constexpr std::uint32_t kVersion = 1;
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
constexpr std::size_t kEntryHead = 12;
// Far above what a batch writes (twice its bytes at worst); a larger claim is not ours.
constexpr std::uint64_t kMaxPayload = std::uint64_t{1} << 30;
// Unchanged bytes between two changed runs closer than this go into one entry: an entry's
// head costs as much as that many bytes.
constexpr std::size_t kJoinGap = kEntryHead;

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

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

// Flushes a folder, so that a file created or removed in it stays so after a power loss.
void SyncFolder(const std::string& filePath) {
  const std::string folder = FolderOf(filePath);
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError(folder, errno, "cannot open the folder");
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (result != 0) throw FileError(folder, error, "cannot flush the folder");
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

enum class JournalState {
  kVoid,       // a void header, or nothing complete: stopped before the file was touched
  kOtherFile,  // complete, but it names another file
  kComplete,
};

struct ParsedJournal {
  JournalState state = JournalState::kVoid;
  std::uint32_t recordLength = 0;
  std::uint64_t recordCount = 0;
  std::vector<std::uint8_t> payload;
  std::vector<Entry> entries;
};

ParsedJournal Parse(const RecordFile& journal, const std::string& listName) {
  ParsedJournal parsed;
  std::array<std::uint8_t, kHeaderSize> header{};
  if (journal.ReadBlock(1, kHeaderSize, header) != static_cast<std::int64_t>(kHeaderSize)) {
    return parsed;
  }
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin())) return parsed;
  if (Get(&header[kHeaderChecksumAt], 8) != XXH3_64bits(header.data(), kHeaderChecksumAt)) {
    return parsed;
  }
  const auto nameLength = static_cast<std::size_t>(Get(&header[kNameLengthAt], 2));
  if (Get(&header[kVersionAt], 4) != kVersion || nameLength > kMaxName) return parsed;
  const std::string name(reinterpret_cast<const char*>(&header[kNameAt]), nameLength);
  if (name != listName) {
    parsed.state = JournalState::kOtherFile;
    return parsed;
  }
  const std::uint64_t payloadBytes = Get(&header[kPayloadBytesAt], 8);
  if (payloadBytes > kMaxPayload) return parsed;
  parsed.payload.resize(static_cast<std::size_t>(payloadBytes));
  if (journal.ReadBlock(kHeaderSize + 1, static_cast<std::int64_t>(payloadBytes), parsed.payload) !=
      static_cast<std::int64_t>(payloadBytes)) {
    return parsed;  // cut short: the journal was being written
  }
  if (XXH3_64bits_withSeed(parsed.payload.data(), parsed.payload.size(),
                           Get(&header[kNonceAt], 8)) != Get(&header[kPayloadChecksumAt], 8)) {
    return parsed;  // part old, part new: the journal was being written
  }
  parsed.recordLength = static_cast<std::uint32_t>(Get(&header[kRecordLengthAt], 4));
  parsed.recordCount = Get(&header[kRecordCountAt], 8);
  const std::uint64_t entryCount = Get(&header[kEntryCountAt], 8);
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < entryCount; ++i) {
    if (parsed.payload.size() - at < kEntryHead) return parsed;
    const std::uint64_t offset = Get(&parsed.payload[at], 8);
    const auto length = static_cast<std::size_t>(Get(&parsed.payload[at + 8], 4));
    at += kEntryHead;
    if (parsed.payload.size() - at < length) return parsed;
    parsed.entries.push_back({offset, std::span(parsed.payload).subspan(at, length)});
    at += length;
  }
  if (at != parsed.payload.size()) return parsed;
  parsed.state = JournalState::kComplete;
  return parsed;
}

void RemoveQuietly(const FileSystem& files, const std::string& path) {
  try {
    files.Remove(path);
    SyncFolder(path);
  } catch (const FileError&) {
    // A void journal that cannot be removed (a read-only folder) is harmless.
  }
}

// Writes the journal's old bytes back over the list, a run at a time (a run may start and
// end inside records: the records around it are read, patched and written whole).
void RollBack(RecordFile& list, const ParsedJournal& parsed, const std::string& journalPath) {
  const std::size_t length = list.recordLength();
  const auto end = static_cast<std::uint64_t>(list.RecordCount()) * length;
  for (const Entry& entry : parsed.entries) {
    if (entry.offset > end || entry.bytes.size() > end - entry.offset) {
      throw FileError(journalPath, 0, "a journal that does not fit its list:");
    }
  }
  std::vector<std::uint8_t> records;
  try {
    // Last to first: should a run have been kept twice, its oldest bytes win.
    for (auto it = parsed.entries.rbegin(); it != parsed.entries.rend(); ++it) {
      const Entry& entry = *it;
      if (entry.bytes.empty()) continue;
      const std::uint64_t first = entry.offset / length;
      const std::uint64_t last = (entry.offset + entry.bytes.size() - 1) / length;
      const auto count = static_cast<std::int64_t>(last - first + 1);
      records.resize(static_cast<std::size_t>(count) * length);
      const auto n = static_cast<std::int64_t>(first) + 1;
      if (list.ReadBlock(n, count, records) != count) {
        throw FileError(list.path(), 0, "cannot read record " + std::to_string(n) + " of");
      }
      std::copy(entry.bytes.begin(), entry.bytes.end(),
                records.begin() + static_cast<std::ptrdiff_t>(entry.offset - first * length));
      list.WriteBlock(n, records);
    }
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
    journal.emplace(files.OpenRecords(wanted, 1, OpenMode::kLocked));
  } catch (const FileInUseError&) {
    // Held by a running rewrite: with the list locked by us, it is another list's.
    return JournalRecovery::kNone;
  }
  const std::string path = journal->path();
  const ParsedJournal parsed = Parse(*journal, FileNameOf(list.path()));
  switch (parsed.state) {
    case JournalState::kOtherFile:
      return JournalRecovery::kNone;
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
  RollBack(list, parsed, path);
  // The list is whole again. The journal goes; where it cannot (a read-only folder), it
  // is made void, so that it is never rolled back twice.
  try {
    files.Remove(path);
  } catch (const FileError&) {
    const std::array<std::uint8_t, kHeaderSize> zeros{};
    journal->WriteBlock(1, zeros);
    journal->Sync();
    return JournalRecovery::kRolledBack;
  }
  SyncFolder(path);
  return JournalRecovery::kRolledBack;
}

RollbackJournal::RollbackJournal(const FileSystem& files, RecordFile& list)
    : files_(files), list_(list), path_(Absolute(JournalPathFor(list.path()))) {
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
  // What recovery left (another list's journal under a name differing only in case) is
  // not written over.
  if (files_.Exists(path_)) {
    throw FileError(files_.Resolve(path_), EEXIST, "cannot make the journal");
  }
  journal_.emplace(files_.OpenRecords(path_, 1, OpenMode::kLocked));
  path_ = journal_->path();
  try {
    SyncFolder(path_);  // the journal's name is on the disk before the list is touched
  } catch (const FileError&) {
    Discard();
    throw;
  }
}

void RollbackJournal::Discard() {
  journal_.reset();
  RemoveQuietly(files_, path_);
}

void RollbackJournal::Keep(std::uint64_t offset, std::span<const std::uint8_t> old) {
  if (old.empty()) return;
  if (buffer_.empty()) buffer_.assign(kHeaderSize, 0);
  const std::size_t head = buffer_.size();
  buffer_.resize(head + kEntryHead);
  Put(&buffer_[head], offset, 8);
  Put(&buffer_[head + 8], old.size(), 4);
  buffer_.insert(buffer_.end(), old.begin(), old.end());
  ++entries_;
  keptFrom_ = std::min(keptFrom_, offset);
  keptTo_ = std::max(keptTo_, offset + old.size());
}

void RollbackJournal::KeepChanges(std::uint64_t offset, std::span<const std::uint8_t> before,
                                  std::span<const std::uint8_t> after) {
  // The runs of bytes that change, each kept with its old bytes; runs closer than an
  // entry's head go into one entry.
  const std::size_t end = std::min(before.size(), after.size());
  std::size_t at = 0;
  while (at < end) {
    while (at < end && before[at] == after[at]) ++at;
    if (at == end) break;
    std::size_t last = at + 1;  // one past the last changed byte of the run
    for (std::size_t i = last; i < end && i - last < kJoinGap; ++i) {
      if (before[i] != after[i]) last = i + 1;
    }
    Keep(offset + at, before.subspan(at, last - at));
    at = last;
  }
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
  if (keep_) {
    ForgetKept();
    throw FileError(list_.path(), 0, "an undone rewrite stops the rewriting of");
  }
  if (entries_ == 0) return;  // nothing changes
  const std::uint64_t entries = entries_;
  ForgetKept();  // the buffer stays: it is written now

  const std::string name = FileNameOf(list_.path());
  if (name.size() > kMaxName) throw FileError(list_.path(), ENAMETOOLONG, "cannot journal");
  const std::uint64_t nonce = NewNonce();
  std::uint8_t* header = buffer_.data();
  std::copy(kMagic.begin(), kMagic.end(), header);
  Put(header + kVersionAt, kVersion, 4);
  Put(header + kRecordLengthAt, length, 4);
  Put(header + kRecordCountAt, static_cast<std::uint64_t>(list_.RecordCount()), 8);
  Put(header + kNonceAt, nonce, 8);
  Put(header + kEntryCountAt, entries, 8);
  const std::size_t payload = buffer_.size() - kHeaderSize;
  Put(header + kPayloadBytesAt, payload, 8);
  Put(header + kPayloadChecksumAt,
      XXH3_64bits_withSeed(buffer_.data() + kHeaderSize, payload, nonce), 8);
  Put(header + kNameLengthAt, name.size(), 2);
  std::copy(name.begin(), name.end(), header + kNameAt);
  Put(header + kHeaderChecksumAt, XXH3_64bits(header, kHeaderChecksumAt), 8);

  // 0. The last batch is on the disk before its journal is written over.
  SyncPending();
  // 1. The journal, whole, on the disk. A failure here leaves the list untouched.
  const std::size_t written = buffer_.size();
  if (!journal_) {
    try {
      Open();
    } catch (const FileError&) {
      buffer_.clear();
      throw;
    }
  }
  try {
    journal_->WriteBlock(1, buffer_);
    journal_->Sync();
  } catch (const FileError&) {
    buffer_.clear();
    Discard();
    throw;
  }
  buffer_.clear();
  // 2. The batch, over the list. Should it fail, the old bytes go back at once. It goes
  // to the disk while the next batch is made; the next batch (step 0), Settle or Close
  // waits for it. Until then a stop rolls this batch back: the list's bytes may not all
  // be on the disk.
  try {
    list_.WriteBlock(first, after);
    list_.StartWriteBack();
    pending_ = true;
  } catch (const FileError&) {
    // The journal on the disk has the old bytes.
    try {
      const ParsedJournal parsed = Parse(*journal_, FileNameOf(list_.path()));
      if (parsed.state != JournalState::kComplete) throw FileError(path_, 0, "unreadable");
      RollBack(list_, parsed, path_);
    } catch (const FileError&) {
      keep_ = true;  // the next start rolls the journal back
    }
    throw;
  }
  ++batches_;
  journalBytes_ += static_cast<std::int64_t>(written);
}

void RollbackJournal::ForgetKept() {
  entries_ = 0;
  keptFrom_ = UINT64_MAX;
  keptTo_ = 0;
}

void RollbackJournal::SyncPending() {
  if (!pending_) return;
  try {
    list_.Sync();
  } catch (const FileError&) {
    keep_ = true;  // the last batch may not be on the disk: its journal stays
    throw;
  }
  pending_ = false;
}

void RollbackJournal::Settle() {
  if (!journal_ || !pending_) return;
  SyncPending();
  const std::array<std::uint8_t, kHeaderSize> zeros{};
  journal_->WriteBlock(1, zeros);
  journal_->Sync();
}

void RollbackJournal::Close() {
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
  try {
    files_.Remove(path_);
  } catch (const FileError&) {
    // A folder the journal cannot be removed from (read-only, holding a journal file
    // from before): it is made void instead.
    const std::array<std::uint8_t, kHeaderSize> zeros{};
    try {
      journal_->WriteBlock(1, zeros);
      journal_->Sync();
    } catch (const FileError&) {
      journal_.reset();
      throw;
    }
    journal_.reset();
    return;
  }
  journal_.reset();
  SyncFolder(path_);
}

}  // namespace brightpost
