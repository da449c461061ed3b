#include "core/detached_executor.h"

#include <exception>
#include <system_error>
#include <thread>

#include "core/log.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::core::detached_executor";
}

void DetachedThreadExecutor::post(std::function<void()> task) {
  try {
    std::thread([task = std::move(task)] {
      try {
        task();
      } catch (const std::exception& e) {
        QLOG_ERROR(TARGET, "Detached task failed: {}", e.what());
      } catch (...) {
        QLOG_ERROR(TARGET, "Detached task failed with an unknown error");
      }
    }).detach();
  } catch (const std::system_error& e) {
    QLOG_ERROR(TARGET, "Failed to start a thread: {}", e.what());
  }
}

DetachedThreadExecutor& DetachedThreadExecutor::instance() {
  static DetachedThreadExecutor* executor = new DetachedThreadExecutor;
  return *executor;
}

}  // namespace quirn
