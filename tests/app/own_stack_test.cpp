#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "app/own_stack.hpp"

namespace vond::app {
namespace {

size_t own_stack_size() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(OwnStack, RunsTheWorkOnAnotherThreadWithTheStackAsked) {
  // Sizes on either side of the usual default, so the default cannot pass for the one asked.
  for (size_t asked : {size_t{1} << 20, size_t{8388608}, size_t{24} << 20}) {
    SCOPED_TRACE(asked);
    auto seen = run_on_own_stack(asked, [] { return std::make_pair(std::this_thread::get_id(), own_stack_size()); });
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_NE(seen->first, std::this_thread::get_id());
    EXPECT_GE(seen->second, asked);
    EXPECT_LT(seen->second, asked + (size_t{1} << 20));
  }
}

TEST(OwnStack, HandsBackWhatTheWorkReturnsWhenItIsDone) {
  // A value that can only be moved, and an error result passed through as a value.
  auto made = run_on_own_stack(size_t{1} << 20, [] { return std::make_unique<int>(42); });
  ASSERT_TRUE(made);
  ASSERT_TRUE(*made);
  EXPECT_EQ(**made, 42);

  auto failed = run_on_own_stack(size_t{1} << 20, [] { return Result<int, std::string>(err("no page")); });
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error(), "no page");
}

TEST(OwnStack, ARefusedStackIsTheSystemsErrorAndRunsNothing) {
  bool ran = false;
  auto done = run_on_own_stack(1, [&] {
    ran = true;
    return 0;
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), EINVAL);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vond::app
