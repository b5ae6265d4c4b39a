/*
 * Checks the folder a command runs in and opens its record files, waiting for locks that another
 * program holds. Opens go through Open, which undoes an interrupted rewrite and makes each attempt
 * through OpenWaiting; opener_ wraps the same path for the shared list code. A list is reached by
 * resolving its name against the table, then opening its mail file.
 */
#include "cli/workspace.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/files/rollback_journal.h"
#include "common/install/data_dir.h"

namespace brightpost::cli {
namespace fs = std::filesystem;

// --wait beyond a year is taken as a year (the deadline must stay a representable time).
constexpr double kLongestWait = 366.0 * 24 * 3600;

Workspace::Workspace(const Context& context, Need need)
    : files_(context.dir), waitSeconds_(context.waitSeconds) {
  // With an error code, a folder that cannot be examined counts as missing and gives a
  // CommandError, not a filesystem exception.
  std::error_code error;
  if (!fs::is_directory(context.dir, error)) {
    throw CommandError(kExitFailure, context.dir, "no such folder (brightpost init makes one)");
  }
  if (need == Need::kWorkspace && !files_.Exists(lists::kTableFile)) {
    throw CommandError(
        kExitFailure, context.dir,
        "not a workspace, no " + std::string(lists::kTableFile) + " (brightpost init makes one)");
  }
  // The lambda holds this object's address, so opener_ is valid only while this Workspace lives
  // and stays in place.
  opener_ = [this](std::string_view name, std::size_t recordLength, OpenMode mode,
                   std::string_view) { return Open(name, recordLength, mode); };
}

RecordFile Workspace::Open(std::string_view name, std::size_t recordLength, OpenMode mode) const {
  // A rewrite of the file stopped part-way (a kill, a power loss) is undone first.
  return OpenRollingBack(files_, mode,
                         [&](OpenMode how) { return OpenWaiting(name, recordLength, how); });
}

RecordFile Workspace::OpenWaiting(std::string_view name, std::size_t recordLength,
                                  OpenMode mode) const {
  // The cap comes before the cast, since a huge --wait would overflow the clock's integer ticks.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::min(waitSeconds_, kLongestWait)));
  for (;;) {
    try {
      return files_.OpenRecords(name, recordLength, mode);
    } catch (const FileInUseError&) {
      // Checked only after a refused try, so a wait of 0 still tries once. With 0.12, tries fall
      // at about 0, 50, 100 and 150 ms, and the last refusal is thrown on.
      if (std::chrono::steady_clock::now() >= deadline) throw;
    }
    // A signal may cut the pause short; that only brings the next try forward, as the deadline is
    // fixed.
    const timespec pause{0, 50'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

std::vector<lists::ListEntry> Workspace::Table() const {
  if (!files_.Exists(lists::kTableFile)) return {};
  return lists::ReadTable(opener_);
}

std::string Workspace::CurrentName() const {
  if (!files_.Exists(lists::kCurrentFile)) return "";
  return lists::ReadCurrentName(opener_);
}

lists::ListEntry Workspace::FindList(std::string_view name) const {
  std::string wanted(name);
  if (wanted.empty()) {
    // A current name that is not in the table fails below with the same error as a mistyped one.
    wanted = CurrentName();
    if (wanted.empty()) {
      throw CommandError(kExitFailure, lists::kCurrentFile,
                         "no list is current (name one, or make one current with "
                         "'brightpost use NAME')");
    }
  }
  const auto table = Table();
  if (auto found = lists::FindList(table, wanted)) return *found;
  const std::string known = table.empty() ? "none" : lists::JoinNames(table);
  throw CommandError(kExitFailure, lists::kTableFile,
                     "no list named " + UpperAscii(wanted) + " (registered: " + known + ")");
}

OpenedList Workspace::OpenList(std::string_view name, OpenMode mode) const {
  return OpenList(FindList(name), mode);
}

OpenedList Workspace::OpenList(const lists::ListEntry& list, OpenMode mode) const {
  const std::string mailName = list.FileName(".m");
  // Tested before the open so that the error can name the list.
  if (!files_.Exists(mailName)) {
    throw CommandError(kExitFailure, mailName,
                       "the mail file of list " + list.Name() + " is missing");
  }
  RecordFile mail = Open(mailName, MailRecord::kSize, mode);
  return {list, std::move(mail)};
}

std::string InstalledDataFile(std::string_view name) { return FindDataFile(name).string(); }

}  // namespace brightpost::cli
