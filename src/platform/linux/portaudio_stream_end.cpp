#include "platform/linux/portaudio_stream_end.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "core/thread_annotations.h"
#include "platform/linux/portaudio_session.h"

namespace quirn {
namespace {

// Shared by the caller and the ending thread, which may outlive the call.
struct Ending {
  Mutex mutex;
  std::condition_variable ended_signal;
  bool ended GUARDED_BY(mutex) = false;
  bool left GUARDED_BY(mutex) = false;  // the caller stopped waiting first
};

struct Steps {
  std::function<void()> stop;
  std::function<void()> close;

  void run() {
    stop();
    MutexLock lock(portaudio_mutex());
    close();
  }
};

// Endings the caller stopped waiting for that are not over yet.
std::atomic<int> endings_left{0};

}  // namespace

int streams_still_ending() { return endings_left.load(); }

bool end_stream(std::function<void()> stop, std::function<void()> close, std::chrono::milliseconds limit) {
  auto ending = std::make_shared<Ending>();
  auto steps = std::make_shared<Steps>(Steps{std::move(stop), std::move(close)});
  try {
    std::thread([ending, steps]() mutable {
      steps->run();
      // What the callbacks used goes before the caller hears of the end.
      steps.reset();
      MutexLock lock(ending->mutex);
      if (ending->left) endings_left.fetch_sub(1);
      ending->ended = true;
      ending->ended_signal.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    steps->run();
    return true;
  }
  // From here on the ending thread owns the steps.
  steps.reset();
  UniqueLock lock(ending->mutex);
  if (ending->ended_signal.wait_for(lock.native(), limit, [&]() REQUIRES(ending->mutex) { return ending->ended; }))
    return true;
  ending->left = true;
  endings_left.fetch_add(1);
  return false;
}

}  // namespace quirn
