/*
 * Clears away temporary files in two ways: while the process is being ended by a signal, and later
 * by a sweep of folders. The sweep reads a process number from the end of each file name, then
 * deletes the file if that process is gone and its lock can be taken. The signal side keeps paths
 * in fixed global slots, which are filled and freed by ordinary code and read by the handler. A
 * path must be registered before a signal arrives to be covered, and forgotten once the file is to
 * stay.
 */
#include "cli/leftovers.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>

#include "cli/workspace.h"
#include "common/files/descriptor.h"
#include "common/files/local_path.h"
#include "common/format/printable.h"

namespace brightpost::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kImportMark = ".import-";

}  // namespace

std::optional<pid_t> TemporaryPid(std::string_view name, std::string_view mark) {
  const std::size_t at = name.rfind(mark);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = name.substr(at + mark.size());
  // Nine digits at most keep the sum within a 32-bit pid_t, since 999999999 is below 2147483647.
  // "a.pdf.partial-4711" with the mark ".partial-" gives 4711.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  pid_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  // Zero must not get through: kill() takes 0 to mean the caller's whole process group, which
  // would look alive.
  if (pid <= 0) return std::nullopt;
  return pid;
}

namespace {

// No one holds a lock on the file at `path` (an import keeps its temporaries locked).
bool Unlocked(const std::string& path) {
  // An exclusive lock needs a descriptor open for writing, hence O_RDWR. A symbolic link isn't
  // followed, and a file that can't be opened counts as locked, so it is left in place. The trial
  // lock ends when the guard closes the descriptor.
  const FdGuard fd = posix::Open(path, O_RDWR | O_NOFOLLOW);
  return fd.valid() && posix::Lock(fd.get(), /*exclusive=*/true) == 0;
}

}  // namespace

std::optional<pid_t> ImportTemporaryPid(std::string_view fileName) {
  const std::size_t at = fileName.rfind(kImportMark);
  if (at == std::string_view::npos) return std::nullopt;
  // The list file's extension is looked for in front of the mark: "club.um.import-12" leaves
  // "club.um", then ".UM". A name that is nothing but an extension is refused.
  std::string extension(fileName.substr(0, at));
  const std::size_t dot = extension.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  extension = UpperAscii(extension.substr(dot));
  if (extension != ".M" && extension != ".UM") return std::nullopt;
  return TemporaryPid(fileName, kImportMark);
}

// Signal 0 delivers nothing and only tests whether the process can be reached. EPERM means that it
// exists but belongs to someone else.
bool ProcessIsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::vector<std::string> RemoveDeadTemporaries(
    const std::string& folder, const std::function<std::optional<pid_t>(std::string_view)>& pidOf) {
  std::vector<std::string> removed;
  std::error_code error;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto pid = pidOf(name);
    if (!pid || *pid == ::getpid() || ProcessIsAlive(*pid)) continue;
    const std::string path = it->path().string();
    // This error code is separate from the loop's, so a file whose type can't be read is skipped
    // without ending the sweep.
    std::error_code kind;
    if (!it->is_regular_file(kind) || !Unlocked(path)) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

namespace {

// The paths the signal handler removes: a slot is written while it is not in use and
// marked in use after; the handler reads only slots in use.
constexpr int kSignalSlots = 8;
constexpr std::size_t kSignalPathBytes = 4096;
// The storage is fixed because a signal handler must not allocate memory or touch a std::string
// that other code may be changing.
char gSignalPaths[kSignalSlots][kSignalPathBytes];
std::atomic<bool> gSignalSlotUsed[kSignalSlots];
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only calls permitted in a signal handler are used. The raised signal is blocked while the
// handler runs and takes its default action on return, so the parent sees a death by that signal.
void RemoveAndEnd(int sig) {
  for (int i = 0; i < kSignalSlots; ++i) {
    if (gSignalSlotUsed[i].load()) ::unlink(gSignalPaths[i]);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallOnce() {
  static const bool kInstalled = [] {
    for (const int sig : kCleanedSignals) {
      struct sigaction action {};
      action.sa_handler = RemoveAndEnd;
      sigemptyset(&action.sa_mask);
      // Blocking all four signals during the handler keeps a second one from ending the process
      // with files still to be removed.
      for (const int other : kCleanedSignals) sigaddset(&action.sa_mask, other);
      struct sigaction previous {};
      // A signal ignored when the command started (nohup) stays ignored.
      if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &action, nullptr);
    }
    return true;
  }();
  (void)kInstalled;
}

}  // namespace

void RemoveOnSignal(const std::string& path) {
  // The slot must also hold the closing null, so 4095 bytes is the longest path accepted.
  if (path.size() >= kSignalPathBytes) return;
  InstallOnce();
  for (int i = 0; i < kSignalSlots; ++i) {
    if (gSignalSlotUsed[i].load()) continue;
    std::memcpy(gSignalPaths[i], path.c_str(), path.size() + 1);
    gSignalSlotUsed[i].store(true);
    return;
  }
}

void ForgetOnSignal(const std::string& path) {
  for (int i = 0; i < kSignalSlots; ++i) {
    if (gSignalSlotUsed[i].load() && path == gSignalPaths[i]) gSignalSlotUsed[i].store(false);
  }
}

void RemoveImportLeftovers(const Workspace& workspace, const std::vector<lists::ListEntry>& table,
                           const std::string& extraFolder, std::ostream& err) {
  const FileSystem& files = workspace.files();
  // Different spellings of one folder are made equal, so that the set holds it once: "/a/./b/"
  // becomes "/a/b". The root "/" keeps its slash.
  const auto normal = [](const std::string& path) {
    std::string folder = fs::path(path).lexically_normal().string();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  };
  std::set<std::string> folders = {normal(files.root())};
  if (!extraFolder.empty()) folders.insert(normal(files.Resolve(extraFolder)));
  for (const lists::ListEntry& list : table) {
    const std::string folder = LocalPath(list.entry.path.Trimmed());
    if (!folder.empty()) folders.insert(normal(files.Resolve(folder)));
  }
  for (const std::string& folder : folders) {
    for (const std::string& path : RemoveDeadTemporaries(folder, ImportTemporaryPid)) {
      err << "brightpost: removed " << PrintableText(path)
          << ", left by an import that did not finish (process "
          << *ImportTemporaryPid(fs::path(path).filename().string()) << ")\n";
    }
  }
}

}  // namespace brightpost::cli
