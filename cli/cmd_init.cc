// brightpost init [DIR]: a workspace the programs can start in.

#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "cli/workspace.h"
#include "common/format/setup_record.h"

namespace brightpost::cli {
namespace {

namespace fs = std::filesystem;

// Prepares a folder as a workspace, making only what is absent. RunInit creates the folder first,
// then the empty files, the drive folders and finally the city dictionary, each step relying on
// the folder from the first. A failure throws and leaves the earlier steps done, and a later run
// finds them and carries on from there. SetupInit only connects the command line to it.
int RunInit(Context& context, const std::string& dirArgument) {
  // Joining with an absolute argument yields that argument alone; a relative one such as spring
  // lands below the -C folder.
  const std::string dir =
      dirArgument.empty() ? context.dir : (fs::path(context.dir) / dirArgument).string();
  std::error_code error;
  if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
    throw CommandError(kExitFailure, dir, "exists and is not a folder");
  }
  if (!fs::exists(dir, error)) {
    if (!fs::create_directories(dir, error)) {
      throw CommandError(kExitFailure, dir, "cannot make the folder: " + error.message());
    }
    *context.out << "made the folder " << dir << '\n';
  }
  // A copy is redirected to the new folder, so the caller's context keeps its own.
  Context inside = context;
  inside.dir = dir;
  const Workspace workspace(inside);
  const FileSystem& files = workspace.files();

  // The three files every program opens, created empty as the programs create them when
  // missing; an existing one is opened and left as it is.
  const struct {
    const char* name;
    std::size_t recordLength;
  } kEmptyFiles[] = {{lists::kSetupFile, SetupRecord::kSize},
                     {lists::kCurrentFile, kCurrentNameSize},
                     {lists::kTableFile, FileTableEntry::kSize}};
  for (const auto& file : kEmptyFiles) {
    // Asked before opening, because Open creates a missing file and the answer would afterwards be
    // yes in every case.
    const bool existed = files.Exists(file.name);
    // The returned file is not kept, so it is closed at the end of this statement.
    workspace.Open(file.name, file.recordLength, OpenMode::kShared);
    if (!existed) *context.out << "made an empty " << file.name << '\n';
  }
  // The diskette drive folders, A and B (in either letter case).
  for (const char* drive : {"A", "B"}) {
    if (files.IsDirectory(drive)) continue;
    const std::string path = files.Resolve(drive);
    // Anything that exists here is not a folder, since folders were skipped above.
    if (files.Exists(drive)) throw CommandError(kExitFailure, path, "exists and is not a folder");
    if (!fs::create_directory(path, error)) {
      throw CommandError(kExitFailure, path, "cannot make the folder: " + error.message());
    }
    *context.out << "made the drive folder " << drive << '\n';
  }
  // The city dictionary placenorm reads: copied when missing or empty, never replaced.
  {
    // With a record length of 1 the count is the size in bytes, so a single byte is enough to keep
    // the file. The block closes it before the copy below writes to the same name.
    const RecordFile city = workspace.Open(lists::kCityFile, 1, OpenMode::kShared);
    if (city.RecordCount() > 0) return kExitOk;
  }
  const std::string installed = InstalledDataFile(lists::kCityFile);
  if (installed.empty()) {
    // Reported last, when the rest of the workspace is already in place and usable.
    throw CommandError(kExitFailure, lists::kCityFile,
                       "the installed city dictionary was not found; the workspace has no "
                       "dictionary for placenorm");
  }
  // Made absolute against the process's current folder, so the source does not depend on which
  // workspace is being prepared.
  files.CopyFile(fs::absolute(installed).string(), lists::kCityFile);
  *context.out << "copied the city dictionary from " << installed << '\n';
  return kExitOk;
}

}  // namespace

RunFunction SetupInit(CLI::App& sub) {
  // Stays empty when DIR is not given, which RunInit takes as the -C folder. The returned function
  // shares it, as the parser fills it later.
  auto dir = std::make_shared<std::string>();
  sub.footer(
      "Makes DIR (default: the workspace, -C) ready for the programs: creates the folder,\n"
      "the empty setup.mai, current.mai and mfnames.mai as the programs would, the\n"
      "diskette drive folders A and B, and copies the installed city dictionary to\n"
      "city.mai when the folder has none or an empty one. A non-empty file is never\n"
      "overwritten, so running it again is safe.");
  sub.add_option("dir", *dir, "the workspace folder (relative to -C)")->type_name("DIR");
  return [dir](Context& context) { return RunInit(context, *dir); };
}

}  // namespace brightpost::cli
