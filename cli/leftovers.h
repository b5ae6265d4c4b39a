#pragma once
// Temporary files of a command that did not live to remove them (a kill -9, a power
// loss): NAME.m.import-PID and NAME.um.import-PID beside a list, OUTPUT.partial-PID
// beside an export's output. Found by their names and removed only when the process PID
// is not alive and no one holds a lock on the file, so another command's live work is
// never touched.

#include <sys/types.h>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lists/list_table.h"

namespace brightpost::cli {

class Workspace;

// The PID at the end of `fileName` after the last `mark` (".partial-"), or nullopt.
std::optional<pid_t> TemporaryPid(std::string_view fileName, std::string_view mark);

// The process that wrote the import temporary `fileName` (X.m.import-PID, X.um.import-PID,
// either case of m and um); nullopt for any other name.
std::optional<pid_t> ImportTemporaryPid(std::string_view fileName);

// Whether the process `pid` exists on this machine (one we may not signal counts).
bool ProcessIsAlive(pid_t pid);

// Removes in `folder` each file that `pidOf` names a writer for when that writer is dead
// and the file is not locked. Returns the paths removed; a file that cannot be removed is
// left and not returned.
std::vector<std::string> RemoveDeadTemporaries(
    const std::string& folder, const std::function<std::optional<pid_t>(std::string_view)>& pidOf);

// The import leftovers of the workspace folder, of `extraFolder` (relative to it; "" for
// none) and of the folders of the lists in `table`, removed, each told on `err` as
// "brightpost: removed FILE, left by an import that did not finish (process PID)".
void RemoveImportLeftovers(const Workspace& workspace, const std::vector<lists::ListEntry>& table,
                           const std::string& extraFolder, std::ostream& err);

// A temporary file removed should the process be ended by SIGINT, SIGTERM, SIGHUP or
// SIGQUIT before ForgetOnSignal(path): the handler removes it and lets the signal end the
// process as it would have. Up to 8 paths at once (more are left to the sweep above).
void RemoveOnSignal(const std::string& path);
void ForgetOnSignal(const std::string& path);

}  // namespace brightpost::cli
