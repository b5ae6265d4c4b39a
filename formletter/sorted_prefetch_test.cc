#include "formletter/sorted_prefetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files/local_file_system.h"
#include "common/files/testing/fault_injecting_file_system.h"
#include "common/files/testing/fault_plan.h"
#include "common/testing/headless_platform.h"

namespace brightpost::formletter {
namespace {

constexpr std::size_t kMail = 240;
constexpr std::size_t kUser = 6;
constexpr std::int64_t kRecords = 5000;  // several chunks of positions, read by threads

std::string Mbf(std::int64_t whole) {
  const MbfSingle value = MbfSingle::FromWhole(static_cast<std::int32_t>(whole));
  return std::string(value.bytes.begin(), value.bytes.end());
}

// Mail record n: its number in the company field; a user record (n / 2) for even n, a
// pointer past the end of the user file for n divisible by 7.
std::string MailRecordBytes(std::int64_t n) {
  std::string r(kMail, ' ');
  const std::string number = std::to_string(n);
  r.replace(1, number.size(), number);
  std::string pointer = std::string(4, '\0');
  if (n % 7 == 0) {
    pointer = Mbf(kRecords);
  } else if (n % 2 == 0) {
    pointer = Mbf(n / 2);
  }
  r.replace(189, 4, pointer);
  return r;
}

struct Lists {
  test_support::TempDir dir;
  std::vector<std::int64_t> order;  // what each position of the sorted-order file names

  Lists() {
    std::string mail;
    std::string user;
    std::string sorted;
    for (std::int64_t n = 1; n <= kRecords; ++n) mail += MailRecordBytes(n);
    for (std::int64_t u = 1; u <= kRecords / 2; ++u) {
      std::string text = "U" + std::to_string(u);
      text.resize(kUser, ' ');
      user += text;
    }
    // A shuffle of every record, with entries that name no record mixed in.
    for (std::int64_t i = 0; i < kRecords; ++i) order.push_back((i * 2654435761) % kRecords + 1);
    order[10] = 0;
    order[2000] = kRecords + 3;
    for (std::int64_t r : order) sorted += Mbf(r);
    sorted += "xy";  // a partial entry at the end is no position
    dir.Write("L.m", mail);
    dir.Write("L.um", user);
    dir.Write("L.srt", sorted);
  }
};

// Every position in order, both ways and in steps, against what the files hold; through
// the disk's files (read ahead by threads) and through a test's files (read by the walk).
TEST(SortedPrefetch, EveryPositionNamesItsRecordAndUserRecord) {
  Lists lists;
  LocalFileSystem disk(lists.dir.path().string());
  FaultInjectingFileSystem injecting(disk);
  const struct {
    std::int64_t first, step, last;
    bool withUser;
  } walks[] = {
      {1, 1, kRecords, true},      {kRecords, -1, 1, true}, {3, 5, kRecords, false},
      {kRecords - 1, -3, 1, true}, {1, 40, kRecords, true},
  };
  for (const FileSystem* files :
       {static_cast<const FileSystem*>(&disk), static_cast<const FileSystem*>(&injecting)}) {
    const RecordFile mail = files->OpenRecords("L.m", kMail, OpenMode::kShared);
    const RecordFile sorted = files->OpenRecords("L.srt", 4, OpenMode::kShared);
    const RecordFile user = files->OpenRecords("L.um", kUser, OpenMode::kShared);
    for (const auto& w : walks) {
      SCOPED_TRACE(testing::Message() << w.first << " step " << w.step);
      SortedPrefetch prefetch({mail, sorted, user}, w.first, w.step, w.last, w.withUser);
      SortedPrefetch::Entry entry;
      std::int64_t seen = 0;
      for (std::int64_t p = w.first; w.step > 0 ? p <= w.last : p >= w.last; p += w.step) {
        ASSERT_TRUE(prefetch.Next(entry)) << p;
        ++seen;
        const std::int64_t r = lists.order[static_cast<std::size_t>(p - 1)];
        if (r < 1 || r > kRecords) {
          EXPECT_TRUE(entry.mail.empty());
          continue;
        }
        ASSERT_EQ(entry.recordNumber, r);
        ASSERT_EQ(std::string(entry.mail.begin(), entry.mail.end()), MailRecordBytes(r));
        const bool hasUser = w.withUser && r % 2 == 0 && r % 7 != 0;
        ASSERT_EQ(entry.user.empty(), !hasUser) << r;
        if (hasUser) {
          EXPECT_EQ(entry.userNumber, r / 2);
          std::string text = "U" + std::to_string(r / 2);
          text.resize(kUser, ' ');
          EXPECT_EQ(std::string(entry.user.begin(), entry.user.end()), text);
        }
      }
      EXPECT_FALSE(prefetch.Next(entry));
      EXPECT_GT(seen, 0);
    }
    // Stopping early (Esc) leaves the readers to be stopped by the destructor.
    SortedPrefetch early({mail, sorted, user}, 1, 1, kRecords, true);
    SortedPrefetch::Entry entry;
    EXPECT_TRUE(early.Next(entry));
  }
}

// A read that fails is the walk's error when it reaches that position's chunk.
TEST(SortedPrefetch, AFailedReadIsReported) {
  Lists lists;
  LocalFileSystem disk(lists.dir.path().string());
  FaultInjectingFileSystem files(disk);
  FaultPlan plan;
  plan.pathContains = "L.m";
  plan.readLimit = 100 * kMail;
  plan.readError = EIO;
  files.SetFaultPlan(&plan);
  const RecordFile mail = files.OpenRecords("L.m", kMail, OpenMode::kShared);
  const RecordFile sorted = files.OpenRecords("L.srt", 4, OpenMode::kShared);
  const RecordFile user = files.OpenRecords("L.um", kUser, OpenMode::kShared);
  SortedPrefetch prefetch({mail, sorted, user}, 1, 1, kRecords, false);
  SortedPrefetch::Entry entry;
  EXPECT_THROW(
      {
        while (prefetch.Next(entry)) {
        }
      },
      FileError);
}

}  // namespace
}  // namespace brightpost::formletter
