#include "formletter/merge_chunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace brightpost::formletter {
namespace {

// Each chunk holds its index as its bytes, with the thread that filled it counted.
struct Fills {
  std::atomic<int> busy{0};  // fillers at work at once
  std::atomic<int> mostBusy{0};
  std::atomic<std::int64_t> highest{-1};
};

ChunkPipeline::MakeFiller Numbering(Fills& fills, std::int64_t failAt = -1) {
  return [&fills, failAt]() -> ChunkPipeline::Filler {
    return [&fills, failAt](WalkChunk& chunk, std::int64_t index) {
      const int now = ++fills.busy;
      int most = fills.mostBusy;
      while (now > most && !fills.mostBusy.compare_exchange_weak(most, now)) {
      }
      std::int64_t high = fills.highest;
      while (index > high && !fills.highest.compare_exchange_weak(high, index)) {
      }
      std::this_thread::yield();
      --fills.busy;
      if (index == failAt) throw std::runtime_error("chunk " + std::to_string(index));
      chunk.out = std::to_string(index);
      chunk.AddWritten(index);
    };
  };
}

TEST(ChunkPipeline, GivesEveryChunkInOrderWithAndWithoutThreads) {
  for (const std::size_t threads : {0u, 1u, 3u}) {
    Fills fills;
    ChunkPipeline pipeline(200, threads, 4, Numbering(fills));
    std::int64_t expected = 0;
    while (WalkChunk* chunk = pipeline.Next()) {
      EXPECT_EQ(chunk->out, std::to_string(expected)) << threads;
      // Never more than the ring's slots ahead of the chunk in hand.
      EXPECT_LT(fills.highest.load(), expected + 4) << threads;
      ++expected;
    }
    EXPECT_EQ(expected, 200) << threads;
    EXPECT_LE(fills.mostBusy.load(), static_cast<int>(std::max<std::size_t>(threads, 1)));
  }
}

// A filler's failure ends its own chunk where it got to; the chunks before it are whole.
TEST(ChunkPipeline, AFailureStaysWithItsChunk) {
  for (const std::size_t threads : {0u, 2u}) {
    Fills fills;
    ChunkPipeline pipeline(50, threads, 3, Numbering(fills, 7));
    for (int i = 0; i < 7; ++i) {
      WalkChunk* chunk = pipeline.Next();
      ASSERT_NE(chunk, nullptr);
      EXPECT_FALSE(chunk->error) << i;
    }
    WalkChunk* failed = pipeline.Next();
    ASSERT_NE(failed, nullptr);
    ASSERT_EQ(failed->positions.size(), 1u);
    EXPECT_EQ(failed->positions.back().outcome, PositionOutcome::kFailed);
    EXPECT_THROW(std::rethrow_exception(failed->error), std::runtime_error);
  }
}

// Leaving part-way (Esc, the record limit) stops the workers however far they got.
TEST(ChunkPipeline, LeavingEarlyStopsTheWorkers) {
  Fills fills;
  {
    ChunkPipeline pipeline(100000, 3, 4, Numbering(fills));
    ASSERT_NE(pipeline.Next(), nullptr);
    ASSERT_NE(pipeline.Next(), nullptr);
  }
  EXPECT_LT(fills.highest.load(), 6);
}

}  // namespace
}  // namespace brightpost::formletter
