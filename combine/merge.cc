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

std::int64_t ClearUserFieldPointers(RecordFile& file, std::size_t blockBytes) {
  constexpr std::size_t kLength = MailRecord::kSize;
  const std::int64_t count = file.RecordCount();
  const auto perBlock = static_cast<std::int64_t>(std::max<std::size_t>(blockBytes / kLength, 1));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(perBlock) * kLength);
  std::int64_t changed = 0;
  for (std::int64_t first = 1; first <= count;) {
    const std::int64_t got = file.ReadBlock(first, std::min(perBlock, count - first + 1), block);
    if (got == 0) break;  // the file is ours and locked; a shorter file ends the pass all the same
    std::int64_t low = -1;
    std::int64_t high = -1;
    for (std::int64_t i = 0; i < got; ++i) {
      std::uint8_t* record = block.data() + static_cast<std::size_t>(i) * kLength;
      if (!IsActive(record) || !HasUserFieldPointer(record)) continue;
      std::memset(record + kUserFieldsRecNoOffset, 0, kPointerSize);
      if (low < 0) low = i;
      high = i;
      ++changed;
    }
    // One write per block, from its first changed record to its last: the records in
    // between go back with their own bytes.
    if (low >= 0) {
      file.WriteBlock(first + low, std::span<const std::uint8_t>(block).subspan(
                                       static_cast<std::size_t>(low) * kLength,
                                       static_cast<std::size_t>(high - low + 1) * kLength));
    }
    first += got;
  }
  return changed;
}

std::int64_t AppendActiveRecords(const RecordFile& from, RecordFile& to) {
  RecordScanner scanner(from);
  RecordAppender appender(to);
  std::array<std::uint8_t, MailRecord::kSize> record{};
  std::int64_t appended = 0;
  for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
    if (!IsActive(bytes.data())) continue;
    MakeAppendedRecord(bytes, record);
    appender.Append(record);
    ++appended;
  }
  appender.Flush();
  return appended;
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
    if (extension == kCopiedExtensions[0]) firstHasData = true;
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
  // Without a first data file the new list starts empty, whatever a file of its name held.
  if (!firstHasData) merged.TruncateTo(0);
  const RecordFile second = session.Open(request.secondPath + request.secondName + ".m",
                                         MailRecord::kSize, OpenMode::kLocked, request.secondName);
  ClearUserFieldPointers(merged);
  return AppendActiveRecords(second, merged);
}

void RegisterAndMakeCurrent(Session& session, const MergeRequest& request) {
  const TextField<8> name = NormaliseListName(request.newName);
  {
    // Held locked while the entry is read and appended, so that two merges finishing at
    // once cannot write their entries over each other.
    RecordFile table =
        session.Open(kTableFile, FileTableEntry::kSize, OpenMode::kLocked, "MFNAMES");
    std::array<std::uint8_t, FileTableEntry::kSize> bytes{};
    table.Read(request.firstEntryRecord, bytes);
    FileTableEntry entry = FileTableEntry::Decode(bytes);
    entry.name = name;
    entry.path = TextField<30>();
    table.Write(table.RecordCount() + 1, entry.Encode());
  }
  RecordFile current = session.Open(kCurrentFile, kCurrentNameSize, OpenMode::kShared, "CURRENT");
  current.Write(1, std::span<const std::uint8_t>(
                       reinterpret_cast<const std::uint8_t*>(name.bytes.data()), kCurrentNameSize));
}

}  // namespace brightpost::combine
