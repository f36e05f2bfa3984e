/*
 * Runs a callable on a new pthread with a chosen stack size and joins it, so the caller blocks
 * until the work ends; any pthread error number becomes the error.
 */
#include "app/own_stack.hpp"

#include <pthread.h>

namespace vond::app {

namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

Result<void, int> run_on_own_stack(size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return err(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The const_cast only fits pthread's void* argument, since run_work calls the function through a
  // const pointer; the reference stays valid because the thread is joined before returning.
  if (rc == 0) rc = pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc == 0) rc = pthread_join(thread, nullptr);
  if (rc != 0) return err(rc);
  return {};
}

}  // namespace vond::app
