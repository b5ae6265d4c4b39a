#include "common/files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "common/files/descriptor.h"
#include "common/files/fault_plan.h"
#include "common/files/file_copy.h"
#include "common/files/name_resolution.h"

namespace brightpost {

namespace {

const FaultPlan* PlanFor(const FaultPlan* plan, const std::string& path) {
  return (plan != nullptr && plan->Applies(path)) ? plan : nullptr;
}

}  // namespace

FileSystem::FileSystem(std::string root) : root_(std::move(root)) {
  if (root_.empty()) root_ = ".";
}

std::string FileSystem::Resolve(std::string_view name) const {
  return ResolveIgnoringCase(root_, name);
}

bool FileSystem::Exists(std::string_view name) const { return PathExists(Resolve(name)); }

bool FileSystem::IsDirectory(std::string_view name) const {
  struct stat st;
  return ::stat(Resolve(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

RecordFile FileSystem::OpenRecords(std::string_view name, std::size_t recordLength,
                                   OpenMode mode) const {
  const std::string path = Resolve(name);
  if (recordLength == 0) throw FileError(path, EINVAL, "no record length for");
  const FaultPlan* plan = PlanFor(faults_, path);
  const bool exclusive = mode == OpenMode::kLocked;
  FdGuard fd = posix::Open(path, O_RDWR | O_CREAT, plan);
  if (!fd.valid() && !exclusive && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    // A reader of a file it may not write (an installed dictionary) still gets it.
    fd = posix::Open(path, O_RDONLY, plan);
  }
  if (!fd.valid()) throw FileError(path, errno, "cannot open");
  posix::Lock(fd.get(), exclusive, path, plan);
  return RecordFile(std::move(fd), path, recordLength, plan);
}

TextWriter FileSystem::CreateText(std::string_view name) const {
  const std::string path = Resolve(name);
  const FaultPlan* plan = PlanFor(faults_, path);
  // No O_TRUNC: a file held elsewhere must be refused before anything of it is lost.
  FdGuard fd = posix::OpenLocked(path, O_RDWR | O_CREAT, true, plan);
  posix::Truncate(fd.get(), 0, path);
  return TextWriter(std::move(fd), path, 0, plan);
}

TextWriter FileSystem::AppendText(std::string_view name) const {
  const std::string path = Resolve(name);
  const FaultPlan* plan = PlanFor(faults_, path);
  FdGuard fd = posix::OpenLocked(path, O_RDWR | O_CREAT, true, plan);
  const std::int64_t length = posix::Size(fd.get(), path);
  return TextWriter(std::move(fd), path, length, plan);
}

TextReader FileSystem::OpenText(std::string_view name) const {
  const std::string path = Resolve(name);
  const FaultPlan* plan = PlanFor(faults_, path);
  return TextReader(posix::OpenLocked(path, O_RDONLY, false, plan), path, plan);
}

void FileSystem::CopyFile(std::string_view from, std::string_view to) const {
  const std::string source = Resolve(from);
  const std::string target = Resolve(to);
  CopyWholeFile(source, target, PlanFor(faults_, source), PlanFor(faults_, target));
}

void FileSystem::Remove(std::string_view name) const { RemoveFile(Resolve(name)); }

}  // namespace brightpost
