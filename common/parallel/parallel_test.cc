#include <dirent.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel/chunk_pipeline.h"
#include "common/parallel/helper_thread.h"
#include "common/parallel/processors.h"
#include "common/parallel/start_thread.h"
#include "common/testing/one_processor.h"
#include "gtest/gtest.h"

namespace brightpost::parallel {
namespace {

using test_support::OneProcessor;

// The threads of this process, as the kernel counts them.
int ThreadsOfProcess() {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

// The threads of this process once those just joined are gone: the kernel lists a thread
// for a moment after the join returned.
int SettledThreads(int expected) {
  int now = ThreadsOfProcess();
  for (int i = 0; i < 200 && now > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now = ThreadsOfProcess();
  }
  return now;
}

// The threads of the process when none of ours runs: a thread is started and joined
// first, since a sanitizer's runtime starts a thread of its own with the first one.
int Baseline() {
  std::thread([] {}).join();
  return SettledThreads(ThreadsOfProcess() - 1);
}

TEST(ProcessorsTest, QuotaLines) {
  const struct {
    const char* line;
    int processors;
  } cases[] = {
      {"max 100000", 0},   {"100000 100000", 1},   {"150000 100000", 2},
      {"50000 100000", 1}, {"400000 100000\n", 4}, {"", 0},
      {"abc 100000", 0},   {"100000 0", 0},        {"-1 100000", 0},
      {"100000", 0},       {"100000 100000x", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcessorsOfQuota(c.line), c.processors) << '"' << c.line << '"';
  }
}

TEST(ProcessorsTest, OneProcessorStartsNoThread) {
  const OneProcessor one;
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(UsableProcessors(), 1);
  EXPECT_EQ(WorkersFor(8), 0);

  const int before = ThreadsOfProcess();
  int peak = before;
  ChunkPipeline<std::int64_t> pipeline(50, WorkersFor(8), [&] {
    return [&](std::int64_t& chunk, std::int64_t index) {
      peak = std::max(peak, ThreadsOfProcess());
      chunk = index;
    };
  });
  EXPECT_EQ(pipeline.threads(), 0);
  std::int64_t expected = 0;
  while (const std::int64_t* chunk = pipeline.Next()) EXPECT_EQ(*chunk, expected++);
  EXPECT_EQ(expected, 50);

  HelperThread helper;
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_EQ(helper.Run([] { return std::this_thread::get_id(); }).get(), caller);
  EXPECT_FALSE(helper.running());
  EXPECT_EQ(peak, before);
  EXPECT_EQ(ThreadsOfProcess(), before);
}

TEST(ProcessorsTest, WorkersWithinTheProcessors) {
  const int processors = UsableProcessors();
  ASSERT_GE(processors, 1);
  EXPECT_LE(WorkersFor(1000), processors);
  if (processors > 1) {
    EXPECT_EQ(WorkersFor(1), 1);
    EXPECT_EQ(WorkersFor(0), 1);
    EXPECT_EQ(WorkersFor(2), 2);
  }
}

// A chunk of the tests: the numbers the fill made, in order.
struct Numbers {
  std::vector<std::int64_t> values;
};

// Fills chunk i with 10i .. 10i+9 after a short pause that differs by chunk, so that
// workers finish out of order; throws after 10i+4 in the chunks `failing` names.
ChunkPipeline<Numbers>::MakeFill NumberFill(std::atomic<int>& made,
                                            std::vector<std::int64_t> failing = {}) {
  return [&made, failing] {
    ++made;
    return [failing](Numbers& chunk, std::int64_t index) {
      chunk.values.clear();
      std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 300));
      for (std::int64_t v = 10 * index; v < 10 * index + 10; ++v) {
        chunk.values.push_back(v);
        if (v == 10 * index + 4 &&
            std::find(failing.begin(), failing.end(), index) != failing.end()) {
          throw std::runtime_error("chunk " + std::to_string(index));
        }
      }
    };
  };
}

TEST(ChunkPipelineTest, ChunksComeBackInOrderWithTheirFailures) {
  for (const int workers : {0, 1, 3, 8}) {
    for (const std::int64_t chunks : {0, 1, 2, 37}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", chunks " + std::to_string(chunks));
      std::atomic<int> made = 0;
      ChunkPipeline<Numbers> pipeline(chunks, workers, NumberFill(made, {1, 5, 6, 36}));
      std::int64_t index = 0;
      while (Numbers* chunk = pipeline.Next()) {
        const bool fails = index == 1 || index == 5 || index == 6 || index == 36;
        ASSERT_EQ(chunk->values.size(), fails ? 5U : 10U) << "chunk " << index;
        for (std::size_t i = 0; i < chunk->values.size(); ++i) {
          ASSERT_EQ(chunk->values[i], 10 * index + static_cast<std::int64_t>(i));
        }
        if (fails) {
          ASSERT_TRUE(pipeline.failure());
          try {
            std::rethrow_exception(pipeline.failure());
          } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "chunk " + std::to_string(index));
          }
        } else {
          EXPECT_FALSE(pipeline.failure()) << "chunk " << index;
        }
        ++index;
      }
      EXPECT_EQ(index, chunks);
      EXPECT_EQ(pipeline.Next(), nullptr);
      // One filler per worker thread, or the caller's own.
      const int expectThreads = static_cast<int>(std::min<std::int64_t>(workers, chunks));
      EXPECT_EQ(pipeline.threads(), expectThreads);
      EXPECT_EQ(made.load(), chunks == 0 ? 0 : std::max(expectThreads, 1));
    }
  }
}

TEST(ChunkPipelineTest, FillsStayWithinTheRingAhead) {
  constexpr int kWorkers = 4;
  constexpr int kAhead = 2;
  std::atomic<std::int64_t> taken = -1;  // the chunk the caller holds
  std::atomic<std::int64_t> worstLead = 0;
  ChunkPipeline<std::int64_t> pipeline(
      400, kWorkers,
      [&] {
        return [&](std::int64_t& chunk, std::int64_t index) {
          std::int64_t lead = index - taken.load();
          std::int64_t worst = worstLead.load();
          while (lead > worst && !worstLead.compare_exchange_weak(worst, lead)) {
          }
          chunk = index;
        };
      },
      kAhead);
  std::int64_t expected = 0;
  while (const std::int64_t* chunk = pipeline.Next()) {
    taken = *chunk;
    ASSERT_EQ(*chunk, expected++);
    if (expected % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The ring holds kWorkers * kAhead + 1 chunks, the one the caller holds among them.
  EXPECT_LE(worstLead.load(), kWorkers * kAhead + 1);
}

TEST(ChunkPipelineTest, StopEndsEveryWorker) {
  for (const int workers : {0, 2, 6}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const int before = Baseline();
    std::atomic<std::int64_t> filled = 0;
    ChunkPipeline<std::int64_t> pipeline(1'000'000, workers, [&] {
      return [&](std::int64_t& chunk, std::int64_t index) {
        ++filled;
        chunk = index;
      };
    });
    ASSERT_NE(pipeline.Next(), nullptr);
    ASSERT_NE(pipeline.Next(), nullptr);
    pipeline.Stop();
    EXPECT_EQ(SettledThreads(before), before);
    EXPECT_EQ(pipeline.Next(), nullptr);
    // Nothing beyond the ring was filled.
    EXPECT_LE(filled.load(), 2 + 2 * workers + 1);
  }
}

TEST(ChunkPipelineTest, TheDestructorStopsAWalkLeftEarly) {
  const int before = Baseline();
  try {
    ChunkPipeline<std::int64_t> pipeline(
        100'000, 4, [] { return [](std::int64_t& chunk, std::int64_t index) { chunk = index; }; });
    while (const std::int64_t* chunk = pipeline.Next()) {
      if (*chunk == 10) throw std::runtime_error("the consumer gives up");
    }
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(SettledThreads(before), before);
}

// A chunk of the committing pipeline's tests: which chunk, and the thread that filled it.
struct Piece {
  std::int64_t index = -1;
  std::thread::id filler;
};

// Every chunk the caller gives back is committed once, in order, each on the thread that
// filled it (the caller's own without workers), however the walk ends: at the last chunk,
// part-way (Finish after the 10th: no later chunk is committed, though workers filled some),
// with a commit that fails (no later chunk is committed, Next ends, Finish throws it), or
// with Stop (nothing given back after is committed). The commits share a vector without a
// lock of their own: one at a time, in order, is what the pipeline promises (TSan checks).
TEST(ChunkPipelineTest, CommitsFollowInOrderOnTheFillersThreads) {
  enum class End { kLast, kFinishEarly, kFailure, kStop };
  constexpr std::int64_t kChunks = 200;
  const int before = Baseline();
  for (const int workers : {0, 1, 3, 6}) {
    for (const End end : {End::kLast, End::kFinishEarly, End::kFailure, End::kStop}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", end " +
                   std::to_string(static_cast<int>(end)));
      std::vector<std::int64_t> committed;
      bool wrongThread = false;
      const std::thread::id caller = std::this_thread::get_id();
      ChunkPipeline<Piece> pipeline(
          kChunks, workers,
          [] {
            return [](Piece& chunk, std::int64_t index) {
              chunk.index = index;
              chunk.filler = std::this_thread::get_id();
            };
          },
          2,
          [&](Piece& chunk, std::int64_t index) {
            if (chunk.index != index || chunk.filler != std::this_thread::get_id() ||
                (workers > 0) == (chunk.filler == caller)) {
              wrongThread = true;
            }
            if (end == End::kFailure && index == 57) throw std::runtime_error("full");
            committed.push_back(index);
          });
      std::int64_t taken = 0;
      while (const Piece* chunk = pipeline.Next()) {
        ASSERT_EQ(chunk->index, taken);
        ++taken;
        if (end == End::kFinishEarly && taken == 10) break;
        if (end == End::kStop && taken == 30) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          pipeline.Stop();
          break;
        }
      }
      std::string failure;
      try {
        pipeline.Finish();
      } catch (const std::runtime_error& e) {
        failure = e.what();
      }
      EXPECT_EQ(SettledThreads(before), before);
      EXPECT_FALSE(wrongThread);
      std::int64_t expect = kChunks;
      if (end == End::kFinishEarly) expect = 10;
      if (end == End::kFailure) expect = 57;
      if (end == End::kStop) {
        // Those committed before Stop; the 30th was given back only by Finish, after Stop.
        ASSERT_LE(committed.size(), 29U);
        expect = static_cast<std::int64_t>(committed.size());
      }
      ASSERT_EQ(static_cast<std::int64_t>(committed.size()), expect);
      for (std::int64_t i = 0; i < expect; ++i) ASSERT_EQ(committed[i], i);
      if (end == End::kFailure) {
        EXPECT_EQ(failure, "full");
        ASSERT_NE(pipeline.failedCommit(), nullptr);
        EXPECT_EQ(pipeline.failedCommit()->index, 57);
        EXPECT_LE(taken, 57 + 2 * workers + 2);  // the caller stopped soon after
        EXPECT_EQ(pipeline.Next(), nullptr);
      } else {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(pipeline.failedCommit(), nullptr);
      }
    }
  }
}

TEST(HelperThreadTest, JobsRunInOrderOffTheCallersThread) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "on the caller's thread");
    std::vector<int> order;  // written by the jobs only, read after they are done
    std::vector<std::future<std::thread::id>> ids;
    {
      HelperThread helper(threaded);
      for (int i = 0; i < 20; ++i) {
        ids.push_back(helper.Run([&order, i] {
          order.push_back(i);
          return std::this_thread::get_id();
        }));
      }
      std::future<int> failing = helper.Run([]() -> int { throw std::runtime_error("bad"); });
      EXPECT_THROW(failing.get(), std::runtime_error);
      EXPECT_EQ(helper.running(), threaded);
    }
    ASSERT_EQ(order.size(), 20U);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    for (auto& id : ids) {
      EXPECT_EQ(id.get() == std::this_thread::get_id(), !threaded);
    }
  }
}

TEST(HelperThreadTest, DestructorRunsQueuedJobsAndDropPendingDoesNot) {
  std::atomic<int> ran = 0;
  {
    HelperThread helper(true);
    for (int i = 0; i < 5; ++i) {
      helper.Run([&ran] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran.load(), 5);

  ran = 0;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> begun;
  HelperThread helper(true);
  std::future<void> first = helper.Run([gate, &ran, &begun] {
    begun.set_value();
    gate.wait();
    ++ran;
  });
  std::future<void> second = helper.Run([&ran] { ++ran; });
  begun.get_future().wait();
  std::thread opener([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  helper.DropPending();  // waits for the first, drops the second
  opener.join();
  first.get();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_THROW(second.get(), std::future_error);
}

TEST(StartThreadTest, ThreadsStartWithTheTerminalSignalsBlocked) {
  auto blocked = [] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGTSTP) == 1 && sigismember(&mask, SIGINT) == 1 &&
           sigismember(&mask, SIGWINCH) == 1;
  };
  ASSERT_FALSE(blocked());
  bool inThread = false;
  StartThread([&] { inThread = blocked(); }).join();
  EXPECT_TRUE(inThread);
  EXPECT_FALSE(blocked());  // the caller's mask is as it was
}

}  // namespace
}  // namespace brightpost::parallel
