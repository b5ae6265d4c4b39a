/*
 * Checks which positions a start, step and direction give, which record a sorted entry names, and
 * what a status letter does to a bulk mail walk. A walk is read through its count and At, so a
 * wrong length fails as well as a wrong position. Positions and records count from 1, and a record
 * of 0 means none.
 */
#include "selection/walk_positions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace brightpost::selection {
namespace {

std::vector<std::int64_t> AllPositions(const WalkPositions& walk) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = 0; i < walk.count; ++i) out.push_back(walk.At(i));
  return out;
}

struct PlanCase {
  const char* name;
  std::int64_t start;
  std::int64_t step;
  bool reverse;
  std::int64_t records;
  std::vector<std::int64_t> positions;
};

TEST(WalkPositions, PositionsOfStartStepAndDirection) {
  const std::vector<PlanCase> cases = {
      {"forward every third", 1, 3, false, 10, {1, 4, 7, 10}},
      {"forward from 4", 4, 1, false, 6, {4, 5, 6}},
      {"forward from the last", 6, 5, false, 6, {6}},
      {"forward start beyond the list", 7, 1, false, 6, {}},
      {"forward start 0 begins at 1", 0, 2, false, 5, {1, 3, 5}},
      {"reverse from 1 begins at the last", 1, 1, true, 5, {5, 4, 3, 2, 1}},
      {"reverse from 0 begins at the last", 0, 2, true, 5, {5, 3, 1}},
      {"reverse from 5 by 2", 5, 2, true, 10, {5, 3, 1}},
      {"reverse from 6 by 4", 6, 4, true, 10, {6, 2}},
      {"a step of 0 is 1", 2, 0, false, 4, {2, 3, 4}},
      {"a negative step is 1", 3, -2, true, 4, {3, 2, 1}},
      {"an empty list", 1, 1, false, 0, {}},
      {"an empty list backwards", 1, 1, true, 0, {}},
  };
  for (const PlanCase& c : cases) {
    const WalkPositions walk = PlanWalk(c.start, c.step, c.reverse, c.records);
    EXPECT_EQ(AllPositions(walk), c.positions) << c.name;
    EXPECT_EQ(walk.forward(), !c.reverse) << c.name;
  }
}

TEST(WalkPositions, FiveHundredBackwardsEndsAtOne) {
  const WalkPositions walk = PlanWalk(1, 1, true, 500);
  ASSERT_EQ(walk.count, 500);
  EXPECT_EQ(walk.At(0), 500);
  EXPECT_EQ(walk.At(499), 1);
}

// The result views the caller's storage, so storage must outlive it, and the next call with the
// same storage changes what an earlier view shows.
Bytes EntryOf(const MbfSingle& value, std::array<std::uint8_t, 4>& storage) {
  storage = value.bytes;
  return Bytes(storage);
}

TEST(WalkPositions, SortedEntriesNameRecordsOrNone) {
  std::array<std::uint8_t, 4> storage{};
  EXPECT_EQ(SortedEntryRecord(EntryOf(MbfSingle::FromWhole(7), storage)), 7);
  EXPECT_EQ(SortedEntryRecord(EntryOf(MbfSingle::FromWhole(0), storage)), 0);
  EXPECT_EQ(SortedEntryRecord(EntryOf(MbfSingle::FromWhole(-3), storage)), 0);
  // 2.6 names record 3, so a fraction is rounded to the nearest whole number, not cut to 2.
  EXPECT_EQ(SortedEntryRecord(EntryOf(*MbfSingle::FromDouble(2.6), storage)), 3);
  EXPECT_EQ(SortedEntryRecord(Bytes(storage).first(3)), 0) << "a short entry";
  EXPECT_EQ(SortedEntryRecord(Bytes()), 0) << "no entry: a position beyond .srt";

  // Unsorted, the position is the record and the entry is ignored; sorted, only the entry counts,
  // so position 9 gives record 4, or 0 when its entry is missing.
  EXPECT_EQ(RecordAtPosition(9, false, Bytes()), 9);
  EXPECT_EQ(RecordAtPosition(9, true, EntryOf(MbfSingle::FromWhole(4), storage)), 4);
  EXPECT_EQ(RecordAtPosition(9, true, Bytes()), 0);
}

TEST(WalkPositions, BulkMailOrderStopsForwardsAndPassesBackwards) {
  struct Case {
    char status;
    bool forward;
    BulkStep step;
  };
  // Letter case matters: 'D' and 'n' end a forward walk, while 'd' and 'N' are taken. Backwards,
  // 'D' and 'n' are only passed over.
  const std::vector<Case> cases = {
      {' ', true, BulkStep::kTake},  {'A', true, BulkStep::kTake},  {'N', true, BulkStep::kTake},
      {'d', true, BulkStep::kTake},  {'D', true, BulkStep::kStop},  {'n', true, BulkStep::kStop},
      {'D', false, BulkStep::kPass}, {'n', false, BulkStep::kPass}, {' ', false, BulkStep::kTake},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BulkMailStep(c.status, c.forward), c.step)
        << "status '" << c.status << "' " << (c.forward ? "forwards" : "backwards");
  }
}

}  // namespace
}  // namespace brightpost::selection
