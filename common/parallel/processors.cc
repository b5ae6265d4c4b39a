/*
 * Derives the processor count from three limits: the hardware count, the affinity mask and the
 * cgroup v2 quota. A readable mask replaces the hardware count, and the quota can only lower the
 * result. Worker counts follow from that number, which is worked out afresh on each call.
 */
#include "common/parallel/processors.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>

namespace brightpost::parallel {
namespace {

// A file that cannot be opened gives an empty line, which ProcessorsOfQuota reads as no cap.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The smallest cap of the process's cgroup v2 and of those above it; 0 when none caps it.
int CgroupCap() {
  std::ifstream self("/proc/self/cgroup");
  std::string line;
  std::string group;
  while (std::getline(self, line)) {
    if (line.rfind("0::", 0) == 0) group = line.substr(3);  // the v2 hierarchy
  }
  if (group.empty() || group[0] != '/') return 0;
  int cap = 0;
  for (;;) {
    const int here = ProcessorsOfQuota(FirstLine("/sys/fs/cgroup" + group + "/cpu.max"));
    if (here > 0) cap = cap == 0 ? here : std::min(cap, here);
    if (group == "/" || group.empty()) break;
    const std::size_t slash = group.rfind('/');
    // From /a/b the walk reads /a/b, /a and then /, where it ends; a slash at position 0 means the
    // parent is the root.
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
  return cap;
}

}  // namespace

int ProcessorsOfQuota(std::string_view cpuMax) {
  const std::size_t blank = cpuMax.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::string_view quotaText = cpuMax.substr(0, blank);
  std::string_view periodText = cpuMax.substr(blank + 1);
  while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' ')) {
    periodText.remove_suffix(1);
  }
  long long quota = 0;
  long long period = 0;
  const auto q = std::from_chars(quotaText.data(), quotaText.data() + quotaText.size(), quota);
  const auto p = std::from_chars(periodText.data(), periodText.data() + periodText.size(), period);
  // from_chars stops at the first character that is no digit, so the end pointers must be compared
  // too: "100000x" would otherwise pass as 100000.
  if (q.ec != std::errc() || q.ptr != quotaText.data() + quotaText.size() || p.ec != std::errc() ||
      p.ptr != periodText.data() + periodText.size() || quota <= 0 || period <= 0) {
    return 0;
  }
  // Rounds up: 150000 over 100000 becomes 249999 / 100000, which is 2.
  const long long processors = (quota + period - 1) / period;
  return static_cast<int>(std::min<long long>(processors, 1 << 20));
}

int UsableProcessors() {
  int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) processors = std::max(1, CPU_COUNT(&set));
  const int cap = CgroupCap();
  if (cap > 0) processors = std::min(processors, cap);
  return processors;
}

int WorkersFor(int most) {
  const int processors = UsableProcessors();
  if (processors <= 1) return 0;
  return std::min(std::max(most, 1), processors);
}

}  // namespace brightpost::parallel
