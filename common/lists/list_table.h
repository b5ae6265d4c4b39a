#pragma once
// The table of lists (mfnames.mai) and the current list (current.mai) as the suite
// keeps them, for the programs, the brightpost command and the menus. Every open goes through an
// Opener, so each caller answers a refused lock its own way: the command waits for
// --wait seconds and then gives up, the menus show the file-in-use dialogue.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_system.h"
#include "common/format/mail_record.h"

namespace brightpost::lists {

inline constexpr char kSetupFile[] = "setup.mai";
inline constexpr char kCurrentFile[] = "current.mai";
inline constexpr char kTableFile[] = "mfnames.mai";
inline constexpr char kCityFile[] = "city.mai";

// Opens a record file of the workspace; `label` is the name a file-in-use message shows.
// Throws FileInUseError when the caller gives up on a refused lock, FileError otherwise.
using Opener = std::function<RecordFile(std::string_view name, std::size_t recordLength,
                                        OpenMode mode, std::string_view label)>;

// An Opener that opens at once through `files` (a refused lock is thrown straight away).
Opener DirectOpener(const FileSystem& files);

// One entry of the table of lists.
struct ListEntry {
  std::int64_t tableRecord = 0;  // record number in mfnames.mai
  FileTableEntry entry;
  std::string Name() const { return entry.name.Trimmed(); }
  // The name of one of the list's files: the entry's path (as written on DOS, mapped as
  // the programs map it) + name + extension (".m", ".um", ".srt", ".sel").
  std::string FileName(std::string_view extension) const;
};

// Every whole entry of an open mfnames.mai, in table order: the one reading of the table.
std::vector<ListEntry> ReadTable(const RecordFile& table);
// Every entry of mfnames.mai, in table order (read under a shared lock).
std::vector<ListEntry> ReadTable(const Opener& open);

// The first entry whose name matches `name` ignoring a-z case and padded or cut to 8
// characters, as the programs look lists up.
std::optional<ListEntry> FindList(const std::vector<ListEntry>& table, std::string_view name);

// The name current.mai holds, upper case without trailing blanks; "" when it names no
// list (an empty or missing file, or eight blanks).
std::string ReadCurrentName(const Opener& open);

// Makes `name` the current list: record 1 of current.mai, the name upper-cased and padded
// to 8 characters, written under the file's write lock.
void WriteCurrentName(const Opener& open, std::string_view name);

// The names of the table, in table order, for messages ("SMITH, JONES").
std::string JoinNames(const std::vector<ListEntry>& table);

}  // namespace brightpost::lists
