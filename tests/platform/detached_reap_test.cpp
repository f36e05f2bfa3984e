// Programs started without waiting (reveal, open_settings) must not stay behind as zombies.
#include <gtest/gtest.h>
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/program_runner.hpp"

namespace vond::platform {
namespace {

// Children of this process that have ended and not been waited for.
int zombie_children() {
  int zombies = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* t = ::readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    std::ifstream children(std::string("/proc/self/task/") + t->d_name + "/children");
    int pid;
    while (children >> pid) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') ++zombies;
    }
  }
  ::closedir(tasks);
  return zombies;
}

TEST(DetachedPrograms, AreReapedWhenTheyEnd) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(program_runner().start_detached("/bin/true", {}).ok());
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (zombie_children() != 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(zombie_children(), 0);
}

}  // namespace
}  // namespace vond::platform
