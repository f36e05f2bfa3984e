#include "tray/threads.hpp"

#include <pthread.h>

#include <atomic>
#include <memory>

namespace vond::tray {
namespace {

std::atomic<size_t> running{0};

void* run(void* arg) {
  {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
    // An exception leaving this thread would end the process: work that runs out of memory (a
    // click, a language change) ends here instead.
    try {
      (*fn)();
    } catch (...) {
    }
  }
  running.fetch_sub(1);
  return nullptr;
}

}  // namespace

Result<void, int> spawn_detached(std::function<void()> fn, size_t stack_bytes) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return err(rc);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_bytes > 0) {
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
      pthread_attr_destroy(&attr);
      return err(rc);
    }
  }
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  running.fetch_add(1);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    running.fetch_sub(1);
    return err(rc);
  }
  owned.release();
  return {};
}

size_t detached_running() { return running.load(); }

}  // namespace vond::tray
