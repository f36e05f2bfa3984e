#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "tray/threads.hpp"

namespace vond::tray {
namespace {

// Work on a detached thread that runs out of memory (or throws anything) ends that work; the
// process and later work go on.
TEST(SpawnDetached, WorkThatThrowsEndsOnlyItself) {
  std::atomic<int> finished{0};
  ASSERT_TRUE(spawn_detached([&] {
    finished.fetch_add(1);
    throw std::bad_alloc();
  }));
  ASSERT_TRUE(spawn_detached([&] {
    finished.fetch_add(1);
    throw std::runtime_error("not expected");
  }, 256 * 1024));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((finished.load() < 2 || detached_running() > 0) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(finished.load(), 2);
  EXPECT_EQ(detached_running(), 0u);

  std::atomic<bool> ran{false};
  ASSERT_TRUE(spawn_detached([&] { ran = true; }));
  while (!ran.load() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace vond::tray
