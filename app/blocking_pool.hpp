#pragma once
// The pool of blocking threads that runs the page's slow commands: threads are made when no idle
// one is free and reused while jobs keep coming; each job has a number, so a job that throws can
// be reported as "task N panicked". Concurrency has no limit of its own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vond::app {

// Why a job did not finish normally.
struct JobFailure {
  enum class Kind { Panicked, Cancelled, NotStarted };
  uint64_t id = 0;
  Kind kind = Kind::Panicked;
  // Panicked: the exception's message when it had one. NotStarted: why no thread could run it.
  std::optional<std::string> message;

  // "task N panicked", "task N panicked with message \"...\"" (the message escaped as a quoted
  // literal), "task N was cancelled", or "task N could not be started: <reason>".
  std::string text() const;
};

class BlockingPool {
 public:
  // Idle threads end after keep_alive without work.
  explicit BlockingPool(std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Jobs not yet started are cancelled (their on_failure runs with Kind::Cancelled); running ones
  // are waited for.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs job on a pool thread. When it throws, on_failure receives the failure (on that thread);
  // when no thread can be made, on_failure runs at once on the caller's thread. Returns the job's
  // number.
  uint64_t spawn(std::function<void()> job, std::function<void(JobFailure)> on_failure);

  // Threads alive now (idle or busy).
  size_t thread_count() const;

  // The process-wide pool, made on first use and kept until the process ends.
  static BlockingPool& shared();

  // Turns the next thread creation into a failure with this errno (tests).
  void fail_next_thread_for_test(int errnum);

 private:
  struct Job {
    uint64_t id;
    std::function<void()> run;
    std::function<void(JobFailure)> on_failure;
  };
  void worker();
  static void execute(Job& job) noexcept;

  std::chrono::milliseconds keep_alive_;
  mutable std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable exit_cv_;
  std::deque<Job> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
  int fail_next_errno_ = 0;
  uint64_t next_id_ = 1;
};

}  // namespace vond::app
