/*
 * Finds the mount a folder lies on and judges from its type and options whether file locks reach
 * other machines. The folder is resolved to a real path, the kernel's mount table is read whole,
 * and the deepest, latest mount above the path is picked. Parsing and judging work on plain text,
 * so they run without real mounts. An empty result covers both locks that hold and a table or
 * folder that couldn't be read.
 */
#include "cli/mounts.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace brightpost::cli {
namespace {

// Empty parts are kept: "a,,b" gives three, and an empty text gives one. The parts are views into
// `text`, which has to outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The kernel writes a blank, tab, newline and backslash in a path as \ and three octal
// digits.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto octal = [](char c) { return c >= '0' && c <= '7'; };
      if (octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
        // The three digits are read in base 8: \040 gives 0*64 + 4*8 + 0 = 32, a blank. A
        // backslash without three octal digits after it is copied as it stands.
        out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                 (field[i + 3] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Whole options are compared, so "nolock" isn't found inside a longer word such as "nolockd".
bool HasOption(std::string_view options, std::string_view name) {
  for (std::string_view option : Split(options, ',')) {
    if (option == name) return true;
  }
  return false;
}

// The value of option `name=VALUE`, or nullopt.
std::optional<std::string_view> OptionValue(std::string_view options, std::string_view name) {
  for (std::string_view option : Split(options, ',')) {
    // The length test comes first so that the character after the name exists. For
    // "local_lock=all" the name takes 10 characters, the eleventh is "=", and "all" is returned.
    if (option.size() > name.size() && option.substr(0, name.size()) == name &&
        option[name.size()] == '=') {
      return option.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

bool Under(std::string_view path, std::string_view mountPoint) {
  // The root is a case of its own because it ends in the slash that the general test expects after
  // the mount point. That test keeps "/srv2" from counting as under "/srv".
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  return path.substr(0, mountPoint.size()) == mountPoint &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::optional<MountEntry> ParseMountLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (std::string_view field : Split(line, ' ')) {
    if (!field.empty()) fields.push_back(field);
  }
  // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // Without a "-" the search runs to the end, and the second test then refuses the line. Type and
  // source must both follow the dash.
  if (fields.size() < 7 || dash + 2 >= fields.size()) return std::nullopt;
  MountEntry entry;
  entry.mountPoint = Unescape(fields[4]);
  entry.type = Unescape(fields[dash + 1]);
  entry.source = Unescape(fields[dash + 2]);
  // Options of the mount and of the file system are joined into one list, so a lock option is
  // found in whichever half it stands.
  entry.options = std::string(fields[5]);
  if (dash + 3 < fields.size()) entry.options += "," + std::string(fields[dash + 3]);
  return entry;
}

std::optional<MountEntry> MountHolding(std::string_view mountinfo, std::string_view path) {
  std::optional<MountEntry> holding;
  for (std::string_view line : Split(mountinfo, '\n')) {
    std::optional<MountEntry> entry = ParseMountLine(line);
    // A later mount over the same place or one below it hides the earlier.
    if (entry && Under(path, entry->mountPoint) &&
        (!holding || entry->mountPoint.size() >= holding->mountPoint.size())) {
      holding = std::move(entry);
    }
  }
  return holding;
}

std::string UntrustedLocks(const MountEntry& mount) {
  const std::string& type = mount.type;
  const std::string_view options = mount.options;
  if (type == "nfs" || type == "nfs4") {
    // This comes before local_lock, so a mount with both options is reported by nolock.
    if (HasOption(options, "nolock")) return "an NFS mount with nolock";
    // local_lock=flock keeps only flock() locks local; the suite's are the other kind.
    const auto local = OptionValue(options, "local_lock");
    if (local && (*local == "posix" || *local == "all")) {
      return "an NFS mount with local_lock=" + std::string(*local);
    }
    return "";
  }
  if (type == "cifs" || type == "smb3") {
    if (HasOption(options, "nobrl")) return "an SMB mount with nobrl";
    return "";
  }
  if (type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0) {
    return "a FUSE mount (" + type + ")";
  }
  if (type == "9p") return "a 9p mount";
  return "";
}

std::string UntrustedLocksOf(const std::string& folder) {
  std::error_code error;
  // Mount points are listed as real paths, so links and ".." must be resolved before comparing.
  const std::filesystem::path real = std::filesystem::canonical(folder, error);
  if (error) return "";
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  const std::optional<MountEntry> mount = MountHolding(text.str(), real.string());
  if (!mount) return "";
  const std::string why = UntrustedLocks(*mount);
  return why.empty() ? "" : mount->mountPoint + ": " + why;
}

}  // namespace brightpost::cli
