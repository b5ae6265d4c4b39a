// The store's saves against kills: a child process saves a record and is killed after
// some number of bytes written (inside the journal's writes and the record's), for many
// numbers; the next open finds the record entirely old or entirely new.

#include "records/record_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/files/testing/fault_plan.h"
#include "common/testing/headless_platform.h"
#include "common/testing/list_workspace.h"
#include "records/records.h"

namespace brightpost::records {
namespace {

using test_support::HeadlessPlatform;

MailRecord Named(std::string_view last) {
  MailRecord r;
  r.lastName = last;
  r.company = "Company of " + std::string(last);
  r.city = "Dayton";
  r.indexWords[2] = MbfSingle::FromWhole(12);
  return r;
}

std::string Bytes(const MailRecord& r) {
  const auto bytes = r.Encode();
  return {bytes.begin(), bytes.end()};
}

// Runs body(store) on a session of the current list in a child process whose file
// writes to the list (and its journal) stop with a kill after `limit` bytes; returns
// true when the child was killed, false when it finished.
bool RunKilledAfter(HeadlessPlatform& p, std::int64_t limit,
                    const std::function<void(RecordStore&)>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    FaultPlan plan;
    plan.pathContains = "SMITH.";
    plan.writeLimit = limit;
    plan.killAtWriteLimit = true;
    p.files.SetFaultPlan(&plan);
    try {
      Session session(p.platform, kRecordsProfile);
      session.Start();
      RecordStore store(session);
      body(store);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << "status " << status;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(RecordStore, AKillAnywhereInASaveLeavesTheRecordOldOrNew) {
  int kills = 0;
  // Every 11th byte: a few dozen places in the journal's writes and in the record's.
  for (std::int64_t limit = 0;; limit += 11) {
    SCOPED_TRACE("killed after " + std::to_string(limit) + " bytes");
    HeadlessPlatform p;
    test_support::RegisterList(
        p.dir, {.name = "SMITH", .records = {Named("Adams"), Named("Baker"), Named("Clark")}});
    test_support::MakeCurrent(p.dir, "SMITH");
    const std::string before = p.dir.Read("SMITH.m");
    MailRecord changed = Named("Bakerson");
    changed.address1 = "9 New Road";
    const bool killed = RunKilledAfter(p, limit, [&](RecordStore& store) {
      const RecordImage base = store.Read(2);
      RecordImage wanted = base;
      changed.Encode(wanted.mail);
      ASSERT_FALSE(store.Save(base, wanted).has_value());
    });
    // The next start rolls back what the kill left.
    {
      Session session(p.platform, kRecordsProfile);
      session.Start();
      RecordStore store(session);
      EXPECT_EQ(store.RecordCount(), 3);
    }
    const std::string now = p.dir.Read("SMITH.m");
    ASSERT_EQ(now.size(), before.size());
    EXPECT_EQ(now.substr(0, 240), before.substr(0, 240));
    EXPECT_EQ(now.substr(480), before.substr(480));
    const std::string record = now.substr(240, 240);
    const bool isOld = record == before.substr(240, 240);
    const bool isNew = record == Bytes(changed);
    EXPECT_TRUE(isOld || isNew) << "a torn record";
    EXPECT_FALSE(p.dir.Exists("SMITH.m-journal"));
    if (!killed) {
      EXPECT_TRUE(isNew);
      break;
    }
    ++kills;
    ASSERT_LT(limit, 4096) << "the save never finished";
  }
  EXPECT_GT(kills, 240 / 11);  // inside the journal's writes and inside the record's
}

TEST(RecordStore, AKillDuringAnAppendLeavesNoPartRecord) {
  for (std::int64_t limit = 0;; limit += 7) {
    SCOPED_TRACE("killed after " + std::to_string(limit) + " bytes");
    HeadlessPlatform p;
    test_support::RegisterList(p.dir, {.name = "SMITH", .records = {Named("Adams")}});
    test_support::MakeCurrent(p.dir, "SMITH");
    const bool killed = RunKilledAfter(p, limit, [&](RecordStore& store) {
      MailBytes bytes{};
      Named("Zed").Encode(bytes);
      EXPECT_EQ(store.Append(bytes, {}), 2);
    });
    Session session(p.platform, kRecordsProfile);
    session.Start();
    RecordStore store(session);
    const std::int64_t count = store.RecordCount();
    EXPECT_EQ(count, killed ? 1 : 2);
    if (count == 2) {
      EXPECT_EQ(p.dir.Read("SMITH.m").substr(240), Bytes(Named("Zed")));
    }
    // A part record left by the kill is no record, and the next add writes over it.
    if (killed) {
      MailBytes bytes{};
      Named("Young").Encode(bytes);
      EXPECT_EQ(store.Append(bytes, {}), 2);
      EXPECT_EQ(p.dir.Read("SMITH.m").size(), 480u);
    }
    if (!killed) break;
  }
}

}  // namespace
}  // namespace brightpost::records
