#include "combine/merge.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/files/background_write_back.h"
#include "common/files/local_path.h"

namespace brightpost::combine {
namespace {

constexpr char kTableFile[] = "mfnames.mai";
constexpr char kCurrentFile[] = "current.mai";
constexpr std::size_t kPointerSize = 4;

bool IsActive(const std::uint8_t* record) { return !IsDeletedStatus(record[kStatusOffset]); }

bool HasUserFieldPointer(const std::uint8_t* record) {
  const std::uint8_t* p = record + kUserFieldsRecNoOffset;
  return (p[0] | p[1] | p[2] | p[3]) != 0;
}

// Records are read and written in blocks of this many, each block changed in place: one
// read and one write system call a block and no copy in between. A block of 480 KiB stays
// in the processor's cache from its read to its write.
constexpr std::int64_t kBlockRecords = 2048;
// Each time kWriteBackBytes more have been written, the disk is set to writing them
// (from a thread of its own), so that it writes while the rest is read and a later flush
// finds little left to do.

// Appends to `to` the records of `from` that `make` keeps: it is given each record in turn
// and the place its result goes (the same place or one before it in the block, as earlier
// records were dropped), writes the record to append there and returns true, or returns
// false to leave it out. Returns how many were appended. On a failure `to` ends on a
// whole record (RecordFile::WriteBlock).
template <typename Make>
std::int64_t AppendMadeRecords(const RecordFile& from, RecordFile& to, Make make) {
  constexpr std::size_t kSize = MailRecord::kSize;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockRecords) * kSize);
  const std::int64_t count = from.RecordCount();
  std::int64_t next = to.RecordCount() + 1;
  std::int64_t made = 0;
  std::size_t notWrittenBack = 0;
  BackgroundWriteBack writeBack;
  for (std::int64_t n = 1; n <= count;) {
    const std::int64_t got = from.ReadBlock(n, std::min(kBlockRecords, count - n + 1), block);
    if (got == 0) break;  // the file became shorter meanwhile
    n += got;
    std::uint8_t* out = block.data();
    const std::uint8_t* const end = block.data() + static_cast<std::size_t>(got) * kSize;
    for (std::uint8_t* record = block.data(); record != end; record += kSize) {
      if (make(record, out)) out += kSize;
    }
    const auto kept = static_cast<std::size_t>(out - block.data());
    to.WriteBlock(next, std::span<const std::uint8_t>(block.data(), kept));
    next += static_cast<std::int64_t>(kept / kSize);
    made += static_cast<std::int64_t>(kept / kSize);
    notWrittenBack += kept;
    if (notWrittenBack >= static_cast<std::size_t>(kWriteBackBytes)) {
      writeBack.Queue(to.path());
      notWrittenBack = 0;
    }
  }
  return made;
}

}  // namespace

std::string DirectoryPrefix(std::string_view tablePath) {
  while (!tablePath.empty() && tablePath.back() == ' ') tablePath.remove_suffix(1);
  return LocalPath(tablePath);
}

namespace {

// MakeAppendedRecord from `source` into `out`, which is `source` or lies wholly before it.
void MakeAppendedRecordAt(const std::uint8_t* source, std::uint8_t* out) {
  if (out != source) std::memmove(out, source, MailRecord::kSize);
  out[kStatusOffset] = ' ';
  std::memset(out + kUserFieldsRecNoOffset, 0, kPointerSize);
  std::memset(out + kIndexWordsOffset, 0, MailRecord::kSize - kIndexWordsOffset);
}

}  // namespace

void MakeAppendedRecord(std::span<const std::uint8_t> source,
                        std::span<std::uint8_t, MailRecord::kSize> out) {
  std::memcpy(out.data(), source.data(), MailRecord::kSize);
  MakeAppendedRecordAt(out.data(), out.data());
}

std::int64_t AppendFirstListRecords(const RecordFile& from, RecordFile& to) {
  std::int64_t cleared = 0;
  AppendMadeRecords(from, to, [&](std::uint8_t* record, std::uint8_t*) {
    // Every record is kept, in its place.
    if (IsActive(record) && HasUserFieldPointer(record)) {
      std::memset(record + kUserFieldsRecNoOffset, 0, kPointerSize);
      ++cleared;
    }
    return true;
  });
  return cleared;
}

std::int64_t AppendActiveRecords(const RecordFile& from, RecordFile& to) {
  return AppendMadeRecords(from, to, [](const std::uint8_t* record, std::uint8_t* out) {
    if (!IsActive(record)) return false;
    MakeAppendedRecordAt(record, out);
    return true;
  });
}

bool CopyFirstList(Session& session, const MergeRequest& request) {
  FileSystem& files = session.files();
  bool firstHasData = false;
  for (const std::string_view extension : kCopiedExtensions) {
    const std::string from = request.firstPath + request.firstName + std::string(extension);
    const std::string to = request.newName + std::string(extension);
    if (!files.Exists(from)) {
      // A list without a data file is an empty list, as everywhere in the suite; but a
      // list whose folder is gone cannot be opened at all, and is not merged as empty.
      if (extension == kCopiedExtensions[0] && !request.firstPath.empty() &&
          !files.IsDirectory(request.firstPath)) {
        throw FileError(files.Resolve(from), ENOENT, "cannot open");
      }
      continue;  // a companion the first list does not have is not copied
    }
    if (extension == kCopiedExtensions[0]) {
      // The data file is written by MergeRecords, in the same pass as its pointers are
      // cleared.
      firstHasData = true;
      continue;
    }
    const std::string target = files.Resolve(to);
    session.Retrying([&] {
      session.context().openLabel = request.firstName;
      try {
        files.CopyFile(from, to);
      } catch (const FileInUseError& refused) {
        // The dialogue names the file that is held: the first list's or the new one.
        if (refused.path() == target) session.context().openLabel = request.newName;
        throw;
      }
    });
  }
  return firstHasData;
}

std::int64_t MergeRecords(Session& session, const MergeRequest& request, bool firstHasData) {
  RecordFile merged =
      session.Open(request.newName + ".m", MailRecord::kSize, OpenMode::kLocked, request.newName);
  // The new list starts empty, whatever a file of its name held (a file that is empty
  // already, as a just-created one, is left as it is).
  merged.TruncateTo(0);
  if (firstHasData) {
    const RecordFile first = session.Open(request.firstPath + request.firstName + ".m",
                                          MailRecord::kSize, OpenMode::kShared, request.firstName);
    AppendFirstListRecords(first, merged);
  }
  const RecordFile second = session.Open(request.secondPath + request.secondName + ".m",
                                         MailRecord::kSize, OpenMode::kLocked, request.secondName);
  return AppendActiveRecords(second, merged);
}

void RegisterAndMakeCurrent(Session& session, const MergeRequest& request) {
  const TextField<8> name = NormaliseListName(request.newName);
  // current.mai is opened for writing first: one that cannot be written (write-protected,
  // a read-only disk) stops the merge before the table is touched.
  RecordFile current = OpenCurrentFileForWriting(session);
  // Held locked while the entry is read and appended, so that two merges finishing at
  // once cannot write their entries over each other.
  RecordFile table = session.Open(kTableFile, FileTableEntry::kSize, OpenMode::kLocked, "MFNAMES");
  std::array<std::uint8_t, FileTableEntry::kSize> bytes{};
  table.Read(request.firstEntryRecord, bytes);
  FileTableEntry entry = FileTableEntry::Decode(bytes);
  entry.name = name;
  entry.path = TextField<30>();
  const std::int64_t entries = table.RecordCount();
  table.Write(entries + 1, entry.Encode());
  try {
    current.Write(
        1, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.bytes.data()),
                                         kCurrentNameSize));
  } catch (const FileError&) {
    try {
      table.TruncateTo(entries);  // the table as it was: no list registered half-way
    } catch (const FileError&) {
      // The first failure is the one the user is told about.
    }
    throw;
  }
}

RecordFile OpenCurrentFileForWriting(Session& session) {
  return session.Open(kCurrentFile, kCurrentNameSize, OpenMode::kLocked, "CURRENT");
}

}  // namespace brightpost::combine
