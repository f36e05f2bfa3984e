// Work the program's end must not cut: the end waits for what is under way, work nested in it
// goes on, and nothing new starts once the end has begun. Each test closes a gate of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "platform/uncut_work.hpp"

namespace vond::platform {
namespace {

void until(const std::function<bool()>& pred) {
  while (!pred()) std::this_thread::yield();
}

TEST(UncutWork, TheEndWithNothingUnderWayDoesNotWait) {
  UncutWorkGate gate;
  { const UncutWork done(gate); }
  gate.close_and_wait();
  EXPECT_TRUE(gate.closing());
  EXPECT_FALSE(gate.held());
}

// The work is still under way when the end begins, and goes on to its end, nested work included;
// the end comes only after it.
TEST(UncutWork, TheEndWaitsForTheWorkUnderWayAndWhatItNests) {
  UncutWorkGate gate;
  std::atomic<bool> finished = false;
  std::promise<void> holding;
  std::thread work([&] {
    const UncutWork outer(gate);
    holding.set_value();
    until([&] { return gate.closing(); });
    {
      // As the Trash's move inside an uninstall: it must not wait for the end that waits for it.
      const UncutWork inner(gate);
      EXPECT_TRUE(gate.held());
    }
    finished = true;
  });
  holding.get_future().wait();
  gate.close_and_wait();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(gate.held());
  work.join();
}

// Work that would start once the end has begun never starts: its thread waits until the process
// ends (the gate lives as long as the process, as the program's does).
TEST(UncutWork, NothingStartsOnceTheEndHasBegun) {
  static auto* const kept = new UncutWorkGate;
  UncutWorkGate* gate = kept;
  gate->close_and_wait();
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto trying = std::make_shared<std::promise<void>>();
  auto tried = trying->get_future();
  std::thread([gate, started, trying] {
    trying->set_value();
    const UncutWork late(*gate);
    *started = true;
  }).detach();
  tried.wait();
  EXPECT_FALSE(*started);
  EXPECT_FALSE(gate->held());
}

// Gates are apart: work under one is no reason to wait at the end of another.
TEST(UncutWork, WorkUnderOneGateDoesNotHoldAnother) {
  UncutWorkGate held_gate;
  UncutWorkGate other;
  const UncutWork work(held_gate);
  other.close_and_wait();
  EXPECT_TRUE(held_gate.held());
  EXPECT_FALSE(other.held());
}

// The process's gate is the one in use unless a test installs its own, which the guard takes.
TEST(UncutWork, AScopedGateIsTheOneInUseForItsLifetime) {
  UncutWorkGate mine;
  UncutWorkGate* process = &uncut_work_gate();
  {
    const ScopedUncutWorkGate use(mine);
    EXPECT_EQ(&uncut_work_gate(), &mine);
    const UncutWork work;
    EXPECT_TRUE(mine.held());
  }
  EXPECT_FALSE(mine.held());
  EXPECT_EQ(&uncut_work_gate(), process);
}

}  // namespace
}  // namespace vond::platform
