/*
 * Runs a function on a pthread with a chosen stack size and name, and blocks until it ends.
 * ThreadStart lives on the caller's stack, which works because the caller joins before returning.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <string>
#include <system_error>

namespace qorn::platform {
namespace {

struct ThreadStart {
  std::function<void()> fn;
  std::string name;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Linux keeps 15 bytes of a thread's name plus the terminator.
  const std::string name = start->name.substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  start->fn();
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::string_view name, std::function<void()> fn) {
  ThreadStart start{std::move(fn), std::string(name)};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return make_error(std::system_category().message(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // The thread is created only if the stack size was accepted. The attributes are destroyed on
  // both paths, which does not affect a thread already created.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(std::system_category().message(rc));
  // Blocks until fn returns, so start stays valid for the thread's whole life.
  if (rc = pthread_join(thread, nullptr); rc != 0) return make_error(std::system_category().message(rc));
  return {};
}

}  // namespace qorn::platform
