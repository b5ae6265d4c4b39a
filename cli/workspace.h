#pragma once
// The workspace the brightpost command works in: the folder of setup.mai, current.mai,
// mfnames.mai and the lists (-C DIR or the working directory), its files opened with the
// suite's locks, a refused lock retried for --wait seconds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "common/files/local_file_system.h"
#include "common/lists/list_table.h"

namespace brightpost::cli {

// A registered list opened for a job: its table entry and its mail file (.m).
struct OpenedList {
  lists::ListEntry list;
  RecordFile mail;
};

// What a command needs of its folder. A workspace is a folder that holds mfnames.mai (in
// any letter case, empty or not): 'brightpost init' makes one, and the commands that make
// lists (import, sample) create the table when they register the first one.
enum class Need {
  kFolder,     // any folder: the command makes what it needs (init, import, sample)
  kWorkspace,  // a workspace: the command reads or changes its registered lists
};

class Workspace {
 public:
  // Throws CommandError (status 4) when the folder is missing, or, for kWorkspace, when it
  // holds no mfnames.mai ("not a workspace"); nothing is created then.
  explicit Workspace(const Context& context, Need need = Need::kFolder);

  const FileSystem& files() const { return files_; }
  // Opens a record file of the workspace with the suite's locks (shared to read, locked to
  // write). A refused lock is retried every 50 ms for --wait seconds; then FileInUseError.
  // A rewrite of the file stopped part-way is rolled back first (its journal).
  RecordFile Open(std::string_view name, std::size_t recordLength, OpenMode mode) const;
  // Open as a lists::Opener, for the jobs shared with the menus.
  const lists::Opener& opener() const { return opener_; }

  // The table of lists (mfnames.mai) and the name of the current list ("" when none). A
  // missing file is read as empty and not created: reading never changes the folder.
  std::vector<lists::ListEntry> Table() const;
  std::string CurrentName() const;

  // The registered list `name`, or the current list when `name` is empty. Throws
  // CommandError (status 4) when the name is not registered (the message lists the known
  // names) or when no list is current, or when current.mai names an unregistered list.
  lists::ListEntry FindList(std::string_view name) const;

  // Opens the list `name` (or the current list) for a job: the one place the command
  // opens a list. The mail file is opened shared to read it, locked to rewrite it or its
  // companion files; a missing mail file is an error, not an empty list.
  OpenedList OpenList(std::string_view name, OpenMode mode) const;
  // The same for a table entry already found.
  OpenedList OpenList(const lists::ListEntry& list, OpenMode mode) const;

 private:
  RecordFile OpenWaiting(std::string_view name, std::size_t recordLength, OpenMode mode) const;
  LocalFileSystem files_;
  double waitSeconds_;
  lists::Opener opener_;
};

// The full path of a file of the data the suite installs (city.mai, zip-cities.csv):
// where common/install's FindDataFile looks (beside the running program's install, the
// build tree, the configured install prefix). "" when none has it.
std::string InstalledDataFile(std::string_view name);

}  // namespace brightpost::cli
