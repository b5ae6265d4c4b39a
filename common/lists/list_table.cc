/*
 * Reads the table of lists and reads or replaces the current name, with every file access going
 * through the caller's Opener. Names are normalised before they are compared or stored, so lookup
 * and storage follow the same rule.
 */
#include "common/lists/list_table.h"

#include <array>

#include "common/files/local_path.h"

namespace brightpost::lists {

// The lambda holds `files` by reference, so that object must outlive the Opener. The label is
// ignored, as nothing is shown here.
Opener DirectOpener(const FileSystem& files) {
  return [&files](std::string_view name, std::size_t recordLength, OpenMode mode,
                  std::string_view) { return files.OpenRecords(name, recordLength, mode); };
}

std::string ListEntry::FileName(std::string_view extension) const {
  return LocalPath(entry.path.Trimmed()) + entry.name.Trimmed() + std::string(extension);
}

std::vector<ListEntry> ReadTable(const RecordFile& file) {
  std::vector<ListEntry> table;
  RecordScanner scanner(file);
  // An empty span marks the end. The file must have been opened with records of at least
  // FileTableEntry::kSize bytes for first<> to be valid.
  for (auto bytes = scanner.Next(); !bytes.empty(); bytes = scanner.Next()) {
    table.push_back(
        {scanner.recordNumber(), FileTableEntry::Decode(bytes.first<FileTableEntry::kSize>())});
  }
  return table;
}

std::vector<ListEntry> ReadTable(const Opener& open) {
  // The named handle keeps the file open until the whole table has been read.
  const RecordFile file = open(kTableFile, FileTableEntry::kSize, OpenMode::kShared, "MFNAMES");
  return ReadTable(file);
}

std::optional<ListEntry> FindList(const std::vector<ListEntry>& table, std::string_view name) {
  const TextField<8> wanted = NormaliseListName(name);
  for (const ListEntry& list : table) {
    if (list.entry.name == wanted) return list;
  }
  return std::nullopt;
}

std::string ReadCurrentName(const Opener& open) {
  RecordFile current = open(kCurrentFile, kCurrentNameSize, OpenMode::kShared, "CURRENT");
  // A file without a whole record has no name to read, so record 1 is not asked for.
  if (current.RecordCount() < 1) return "";
  std::array<std::uint8_t, kCurrentNameSize> bytes{};
  current.Read(1, bytes);
  std::string name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return UpperAscii(name);
}

void WriteCurrentName(const Opener& open, std::string_view name) {
  const TextField<8> stored = NormaliseListName(name);
  RecordFile current = open(kCurrentFile, kCurrentNameSize, OpenMode::kLocked, "CURRENT");
  current.Write(
      1, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stored.bytes.data()),
                                       kCurrentNameSize));
}

std::string JoinNames(const std::vector<ListEntry>& table) {
  std::string names;
  for (const ListEntry& list : table) {
    if (!names.empty()) names += ", ";
    names += list.Name();
  }
  return names;
}

}  // namespace brightpost::lists
