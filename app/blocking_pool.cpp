/*
 * Runs submitted jobs on detached threads and reports, through each job's on_failure, a job that
 * throws, one dropped when the pool is destroyed, and one no thread could be made for. A new
 * thread is started only when idle threads cannot cover the queue. One mutex guards the queue and
 * the thread and idle counts. work_cv_ wakes idle workers, and exit_cv_ lets the destructor and a
 * failed spawn see threads_ fall. A worker that finds no work for keep_alive_ exits.
 */
#include "app/blocking_pool.hpp"

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "base/error.hpp"
#include "base/text.hpp"

namespace vond::app {

std::string JobFailure::text() const {
  std::string out = "task " + std::to_string(id);
  switch (kind) {
    case Kind::Panicked:
      out += " panicked";
      if (message) out += " with message " + debug_quoted(*message);
      break;
    case Kind::Cancelled:
      out += " was cancelled";
      break;
    case Kind::NotStarted:
      out += " could not be started";
      if (message) out += ": " + *message;
      break;
  }
  return out;
}

BlockingPool::BlockingPool(std::chrono::milliseconds keep_alive) : keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::deque<Job> cancelled;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    // Swapping the queue out under the lock means no worker can start a job that is about to be
    // cancelled; the cancel callbacks then run with the lock released.
    cancelled.swap(queue_);
    work_cv_.notify_all();
  }
  for (auto& job : cancelled)
    if (job.on_failure) job.on_failure(JobFailure{job.id, JobFailure::Kind::Cancelled, std::nullopt});
  std::unique_lock lock(mu_);
  // Running jobs are waited for here: each worker breaks out once the queue is empty and stopping_
  // is set, then decrements threads_ and notifies.
  exit_cv_.wait(lock, [&] { return threads_ == 0; });
}

BlockingPool& BlockingPool::shared() {
  static BlockingPool* pool = new BlockingPool();  // never destroyed: jobs may run until exit
  return *pool;
}

void BlockingPool::fail_next_thread_for_test(int errnum) {
  std::lock_guard lock(mu_);
  fail_next_errno_ = errnum;
}

size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mu_);
  return threads_;
}

uint64_t BlockingPool::spawn(std::function<void()> job, std::function<void(JobFailure)> on_failure) {
  std::unique_lock lock(mu_);
  const uint64_t id = next_id_++;
  queue_.push_back(Job{id, std::move(job), std::move(on_failure)});
  // Example: one idle thread and two queued jobs start a new thread; two idle threads and two
  // queued jobs only wake one of them.
  if (idle_ >= queue_.size()) {
    work_cv_.notify_one();
    return id;
  }
  // threads_ is raised before unlocking, so the destructor already counts this thread before it
  // exists; the test errno is cleared so it fails exactly one creation.
  ++threads_;
  int fail = fail_next_errno_;
  fail_next_errno_ = 0;
  lock.unlock();

  std::optional<std::string> failure;
  if (fail != 0) {
    failure = os_error_text(fail);
  } else {
    try {
      std::thread([this] { worker(); }).detach();
    } catch (const std::system_error& e) {
      failure = os_error_text(e.code().value());
    } catch (const std::bad_alloc&) {
      failure = os_error_text(ENOMEM);
    }
  }
  if (!failure) return id;

  lock.lock();
  --threads_;
  // The destructor may be waiting for threads_ to reach zero, so the undone increment is
  // announced.
  exit_cv_.notify_all();
  // An idle thread may have taken the job meanwhile; otherwise it fails here.
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->id != id) continue;
    Job mine = std::move(*it);
    queue_.erase(it);
    lock.unlock();
    if (mine.on_failure) mine.on_failure(JobFailure{id, JobFailure::Kind::NotStarted, failure});
    break;
  }
  return id;
}

void BlockingPool::execute(Job& job) noexcept {
  // Nothing may leave a pool thread: an exception there ends the process. A job that runs out of
  // memory fails as that job, and when even its report cannot be made with its message, it is
  // made without one.
  try {
    std::optional<JobFailure> failure;
    try {
      job.run();
    } catch (const std::exception& e) {
      failure = JobFailure{job.id, JobFailure::Kind::Panicked, std::string(e.what())};
    } catch (...) {
      failure = JobFailure{job.id, JobFailure::Kind::Panicked, std::nullopt};
    }
    if (failure && job.on_failure) job.on_failure(std::move(*failure));
  } catch (...) {
    try {
      if (job.on_failure) job.on_failure(JobFailure{job.id, JobFailure::Kind::Panicked, std::nullopt});
    } catch (...) {
    }
  }
}

void BlockingPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      // wait_for returns false only when keep_alive_ passes with the queue empty and stopping_
      // unset; the thread then retires. A wake with stopping_ set loops back and breaks at the
      // empty check.
      bool woke = work_cv_.wait_for(lock, keep_alive_, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke) break;
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    execute(job);
    job = Job{};  // release the job's captures before waiting for more work
    lock.lock();
  }
  // Still under the lock here, so the decrement and notify cannot slip between the destructor's
  // check and its wait.
  --threads_;
  exit_cv_.notify_all();
}

}  // namespace vond::app
