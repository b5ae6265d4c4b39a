#pragma once
// One long-lived helper thread that runs the jobs given to it one after another, in the
// order given, while the caller goes on (a rewriter's reading ahead and writing behind, a
// write-back queue). The thread starts with the first job. On one usable processor, or
// when the thread cannot start, every job runs on the caller's thread when it is given:
// the results are the same, only later.
//
// A job touches only what it was handed (captured by value, or kept alive and left alone
// by the caller until its result is taken); no Ui, no Session, no opens.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace brightpost::parallel {

class HelperThread {
 public:
  // `threaded` false runs every job on the caller's thread; the default asks whether the
  // process may use more than one processor.
  HelperThread();
  explicit HelperThread(bool threaded);
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread();  // runs the jobs still queued, then ends the thread

  // Queues `job` (a callable without arguments) and returns the future of its result,
  // which also carries what it throws. Without a thread the job has run when this
  // returns. A future that is dropped leaves its job to run all the same.
  template <typename Job>
  std::future<std::invoke_result_t<Job&>> Run(Job job) {
    using Result = std::invoke_result_t<Job&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    std::future<Result> result = task->get_future();
    if (!Queue([task] { (*task)(); })) (*task)();
    return result;
  }

  // Drops the jobs not yet begun (their futures then report a broken promise) and waits
  // for the one running, if any.
  void DropPending();

  // Whether jobs run on a thread of their own (false until the first job was queued,
  // and when the thread could not start).
  bool running() const;

 private:
  // Queues a job for the thread, starting it when needed; false when the caller must run
  // it itself.
  bool Queue(std::function<void()> job);
  void Loop();

  bool threaded_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the thread waits for a job on it
  std::condition_variable idle_;  // DropPending waits for the running job on it
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;      // the thread runs a job (guarded)
  bool stopping_ = false;  // guarded
  bool failed_ = false;    // the thread could not start (guarded)
  std::thread thread_;
};

}  // namespace brightpost::parallel
