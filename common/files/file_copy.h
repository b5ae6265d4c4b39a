#pragma once
// Whole-file copy and removal, on resolved paths (FileSystem::CopyFile and
// FileSystem::Remove resolve the names and call these).

#include <string>

namespace brightpost {

struct FaultPlan;  // test support: see common/files/fault_plan.h

// Copies a whole file, replacing the target (the kernel's copy where it can, else plain
// reads and writes). The source is read under a read lock, the target locked before it
// is emptied (FileInUseError when either is held). Copying a file onto itself is
// refused. Throws FileError; a failed copy leaves the target empty. A fault plan of
// either file makes the copy go through reads and writes the plan can see.
void CopyWholeFile(const std::string& source, const std::string& target,
                   const FaultPlan* sourcePlan, const FaultPlan* targetPlan);

// Removes a file. Throws FileError (a missing file is an error).
void RemoveFile(const std::string& path);

}  // namespace brightpost
