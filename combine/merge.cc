#include "combine/merge.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/files/local_path.h"

namespace brightpost::combine {
namespace {

constexpr char kTableFile[] = "mfnames.mai";
constexpr char kCurrentFile[] = "current.mai";
constexpr std::size_t kPointerSize = 4;

bool IsActive(const std::uint8_t* record) { return record[kStatusOffset] != 'D'; }

bool HasUserFieldPointer(const std::uint8_t* record) {
  const std::uint8_t* p = record + kUserFieldsRecNoOffset;
  return (p[0] | p[1] | p[2] | p[3]) != 0;
}

// Appends to `to` the records of `from` that `make` turns into a record to append (it
// fills the record to append and returns true), read and written in large blocks;
// returns how many.
template <typename Make>
std::int64_t AppendMadeRecords(const RecordFile& from, RecordFile& to, Make make) {
  RecordScanner scanner(from);
  RecordAppender appender(to);
  std::array<std::uint8_t, MailRecord::kSize> record{};
  std::int64_t made = 0;
  for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
    if (!make(bytes, record)) continue;
    appender.Append(record);
    ++made;
  }
  appender.Flush();
  return made;
}

}  // namespace

std::string DirectoryPrefix(std::string_view tablePath) {
  while (!tablePath.empty() && tablePath.back() == ' ') tablePath.remove_suffix(1);
  return LocalPath(tablePath);
}

void MakeAppendedRecord(std::span<const std::uint8_t> source,
                        std::span<std::uint8_t, MailRecord::kSize> out) {
  std::memcpy(out.data(), source.data(), MailRecord::kSize);
  out[kStatusOffset] = ' ';
  std::memset(out.data() + kUserFieldsRecNoOffset, 0, kPointerSize);
  std::memset(out.data() + kIndexWordsOffset, 0, MailRecord::kSize - kIndexWordsOffset);
}

std::int64_t AppendFirstListRecords(const RecordFile& from, RecordFile& to) {
  std::int64_t cleared = 0;
  AppendMadeRecords(from, to, [&](std::span<const std::uint8_t> bytes, auto& record) {
    std::memcpy(record.data(), bytes.data(), record.size());
    if (IsActive(record.data()) && HasUserFieldPointer(record.data())) {
      std::memset(record.data() + kUserFieldsRecNoOffset, 0, kPointerSize);
      ++cleared;
    }
    return true;
  });
  return cleared;
}

std::int64_t AppendActiveRecords(const RecordFile& from, RecordFile& to) {
  return AppendMadeRecords(from, to, [](std::span<const std::uint8_t> bytes, auto& record) {
    if (!IsActive(bytes.data())) return false;
    MakeAppendedRecord(bytes, record);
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
