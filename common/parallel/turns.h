#pragma once
// Turns taken in the order of the chunks of a pipeline: the fill of chunk n waits for the
// fills of the chunks before it to pass their turn before it does its ordered step (cuts
// its piece of an input, writes what it made), while the rest of each fill runs at once.
// What the steps share is handed from one turn to the next as from thread to thread (the
// pass releases, the wait acquires). Every chunk a pipeline hands out is filled, so every
// turn is passed: a fill must pass its turn on every way out (a failure too), or the later
// ones wait for ever.

#include <atomic>
#include <cstdint>

namespace brightpost::parallel {

class Turns {
 public:
  // Waits until the turns of chunks 0 .. index-1 have been passed.
  void Wait(std::int64_t index) {
    for (std::int64_t n = next_.load(std::memory_order_acquire); n != index;
         n = next_.load(std::memory_order_acquire)) {
      next_.wait(n, std::memory_order_acquire);
    }
  }
  // Ends the turn of chunk `index` (whose fill waited for it): the next may take its own.
  void Pass(std::int64_t index) {
    next_.store(index + 1, std::memory_order_release);
    next_.notify_all();
  }

  // Passes the turn of `index` when it goes, however the scope is left.
  class Held {
   public:
    Held(Turns& turns, std::int64_t index) : turns_(turns), index_(index) { turns.Wait(index); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { turns_.Pass(index_); }

   private:
    Turns& turns_;
    std::int64_t index_;
  };

 private:
  std::atomic<std::int64_t> next_{0};
};

}  // namespace brightpost::parallel
