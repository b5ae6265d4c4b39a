#pragma once
// Whether the file locks of a folder's file system hold between machines. The suite's
// locks (open-file-description locks) keep two workstations from rewriting one list at
// once only where the file system carries them to the server: NFS does unless mounted
// nolock or with local locks, SMB does unless mounted nobrl, FUSE and 9p mounts keep
// them on the machine that took them.

#include <optional>
#include <string>
#include <string_view>

namespace brightpost::cli {

// One line of /proc/self/mountinfo, the fields that matter here.
struct MountEntry {
  std::string mountPoint;  // unescaped (\040 is a blank)
  std::string type;        // "nfs4", "cifs", "fuse.sshfs", "ext4"...
  std::string source;
  std::string options;  // the mount's options and the file system's, comma-separated
};

// The fields of a mountinfo line, or nullopt for a line not of that form.
std::optional<MountEntry> ParseMountLine(std::string_view line);

// The mount that holds `path` (absolute, links resolved): the last listed of those whose
// mount point is `path` or a folder above it. nullopt when none is (an empty text).
std::optional<MountEntry> MountHolding(std::string_view mountinfo, std::string_view path);

// Why the locks on `mount` do not reach the other machines that share it, as a phrase
// ("an NFS mount with nolock"); "" when they do or the file system is a local one.
std::string UntrustedLocks(const MountEntry& mount);

// The same for a folder of this machine, read from /proc/self/mountinfo ("" when the
// table cannot be read or the locks hold), with the mount point before it: "MOUNT: WHY".
std::string UntrustedLocksOf(const std::string& folder);

}  // namespace brightpost::cli
