#pragma once
// The suite's files, everything rooted at one directory (the working directory in the
// programs, a temporary directory in tests): record files opened shared or locked
// (open-file-description locks; a lock that cannot be had at once is a refused open),
// buffered text files, whole-file copy and removal, and names resolved without regard
// to letter case.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/files/file_error.h"
#include "common/files/record_file.h"
#include "common/files/text_file.h"

namespace brightpost {

struct FaultPlan;  // test support: see common/files/fault_plan.h

class FileSystem {
 public:
  // All relative names are taken relative to root (an absolute or relative directory).
  explicit FileSystem(std::string root = ".");
  const std::string& root() const { return root_; }

  // The path of `name` (relative to root, or absolute; '/' separates folders) with each
  // component resolved without regard to letter case: the exact name if it exists,
  // else the one entry equal to it ignoring case, else the name as formed. Should several
  // entries differ only in case, the first in byte order is taken.
  std::string Resolve(std::string_view name) const;
  bool Exists(std::string_view name) const;
  bool IsDirectory(std::string_view name) const;

  // Opens (creating it empty when missing) a record file read-write, close-on-exec, and
  // takes its lock without waiting. Throws FileInUseError when the lock is refused,
  // FileError on any other failure. A shared open of an existing file that may not be
  // written (a read-only installed city.mai) falls back to read-only; writes then fail.
  RecordFile OpenRecords(std::string_view name, std::size_t recordLength, OpenMode mode) const;
  // Creates or empties a text file for writing: the write lock is taken before the file
  // is emptied, so a file held elsewhere is refused (FileInUseError) and left intact.
  TextWriter CreateText(std::string_view name) const;
  // Opens a text file for appending (created when missing), locked as CreateText.
  TextWriter AppendText(std::string_view name) const;
  // Opens an existing text file for reading under a read lock (FileInUseError while
  // another open holds it locked). Throws FileError when it is missing.
  TextReader OpenText(std::string_view name) const;
  // Copies a whole file, replacing the target (the platform's fastest copy). The source is
  // read under a read lock, the target locked before it is emptied (FileInUseError when
  // either is held). Copying a file onto itself is refused. Throws FileError; a failed
  // copy leaves the target empty.
  void CopyFile(std::string_view from, std::string_view to) const;
  // Removes a file. Throws FileError (a missing file is an error).
  void Remove(std::string_view name) const;

  // Test support: file operations consult the plan to fail on purpose (full disk, I/O error).
  void SetFaultPlan(const FaultPlan* plan) { faults_ = plan; }

 private:
  std::string root_;
  const FaultPlan* faults_ = nullptr;
};

}  // namespace brightpost
