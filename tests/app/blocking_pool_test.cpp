/*
 * Tests BlockingPool through its public behaviour. A parameterized suite checks the exact text of
 * each JobFailure kind, including how a message is quoted and escaped. Other tests show that an
 * idle thread is reused for the next job and ends after the keep-alive. They also check that job
 * numbers count from 1 within a pool, that std::bad_alloc thrown by a job or by its failure
 * callback does not stop the pool, and that destroying the pool waits for a running job. Promises
 * and futures synchronize each test with the pool's threads.
 */
#include <gtest/gtest.h>

#include <new>

#include <future>
#include <ostream>
#include <thread>

#include "app/blocking_pool.hpp"

namespace vond::app {
namespace {

using namespace std::chrono_literals;

// Pairs a failure with the exact text that failure.text() must return.
struct FailureText {
  JobFailure failure;
  const char* text;
};
// Lets googletest show each parameter by its expected text.
void PrintTo(const FailureText& f, std::ostream* os) { *os << f.text; }

class FailureTexts : public ::testing::TestWithParam<FailureText> {};

TEST_P(FailureTexts, ReadAsTheRuntimeWritesThem) { EXPECT_EQ(GetParam().failure.text(), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    BlockingPool, FailureTexts,
    ::testing::Values(
        FailureText{{7, JobFailure::Kind::Panicked, std::nullopt}, "task 7 panicked"},
        FailureText{{12, JobFailure::Kind::Panicked, std::string("index out of range")},
                    "task 12 panicked with message \"index out of range\""},
        FailureText{{3, JobFailure::Kind::Panicked, std::string("tab\there\r\x01\x7f'")},
                    "task 3 panicked with message \"tab\\there\\r\\u{1}\\u{7f}'\""},
        FailureText{{3, JobFailure::Kind::Panicked, std::string("Ünïcode ✓")},
                    "task 3 panicked with message \"Ünïcode ✓\""},
        FailureText{{5, JobFailure::Kind::Cancelled, std::nullopt}, "task 5 was cancelled"},
        FailureText{{9, JobFailure::Kind::NotStarted, std::string("Resource temporarily unavailable (os error 11)")},
                    "task 9 could not be started: Resource temporarily unavailable (os error 11)"}));

TEST(BlockingPool, ReusesAnIdleThread) {
  BlockingPool pool;
  std::vector<std::thread::id> ids;
  for (int i = 0; i < 3; ++i) {
    std::promise<std::thread::id> done;
    pool.spawn([&] { done.set_value(std::this_thread::get_id()); }, nullptr);
    ids.push_back(done.get_future().get());
    // Let the thread go back to waiting before the next job comes.
    for (int t = 0; t < 200 && pool.thread_count() != 1; ++t) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[1], ids[2]);
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPool, IdleThreadsEndAfterTheKeepAlive) {
  // A keep-alive of 20 ms. The loop below allows about a second for the idle thread to end.
  BlockingPool pool(20ms);
  std::promise<void> done;
  pool.spawn([&] { done.set_value(); }, nullptr);
  done.get_future().wait();
  for (int t = 0; t < 500 && pool.thread_count() != 0; ++t) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(BlockingPool, ReportsAJobThatThrowsWithItsNumber) {
  BlockingPool pool;
  std::promise<JobFailure> failed;
  // Numbers start at 1 in each pool and increase with every spawn, so the throwing job is 2 and
  // its failure carries that number.
  EXPECT_EQ(pool.spawn([] {}, nullptr), 1u);
  uint64_t id = pool.spawn([] { throw std::logic_error("bad"); }, [&](JobFailure f) { failed.set_value(f); });
  EXPECT_EQ(id, 2u);
  JobFailure f = failed.get_future().get();
  EXPECT_EQ(f.id, 2u);
  EXPECT_EQ(f.text(), "task 2 panicked with message \"bad\"");
}

// A job that runs out of memory fails as that job; when even its report cannot be made, it is made
// again without the message. The pool, and the process, go on.
TEST(BlockingPool, AJobThatRunsOutOfMemoryFailsAsThatJob) {
  BlockingPool pool;
  std::promise<std::string> first;
  pool.spawn([] { throw std::bad_alloc(); }, [&](JobFailure f) { first.set_value(f.text()); });
  EXPECT_EQ(first.get_future().get(), "task 1 panicked with message \"std::bad_alloc\"");

  std::promise<std::string> second;
  int reports = 0;
  pool.spawn([] { throw std::bad_alloc(); },
             [&](JobFailure f) {
               // The first report attempt throws, so the pool must report again without the
               // message. That is why the expected text has no "with message".
               if (++reports == 1) throw std::bad_alloc();
               second.set_value(f.text());
             });
  EXPECT_EQ(second.get_future().get(), "task 2 panicked");

  // A further job still runs, which shows the pool has survived both out-of-memory failures.
  std::promise<void> ran;
  pool.spawn([&] { ran.set_value(); }, nullptr);
  ran.get_future().wait();
}

TEST(BlockingPool, WaitsForRunningJobsWhenDestroyed) {
  std::atomic<bool> finished{false};
  {
    BlockingPool pool;
    std::promise<void> started;
    pool.spawn(
        [&] {
          started.set_value();
          std::this_thread::sleep_for(30ms);
          finished = true;
        },
        nullptr);
    // Waiting for the job to start makes the pool's destruction happen while the job is sleeping.
    // finished being true then shows the destructor waited for it.
    started.get_future().wait();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace vond::app
