// Ending a stream with a bound, with fakes standing in for PortAudio's stop
// and close: one that returns at once and one that blocks until released,
// as Pa_StopStream does on a source that delivers nothing.
#include "platform/linux/portaudio_stream_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <thread>

#include "core/thread_annotations.h"
#include "platform/fake/call_log.h"
#include "platform/linux/portaudio_session.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;

// Whether another thread finds PortAudio's lock taken.
bool lock_is_held() {
  return !std::async(std::launch::async, [] {
            if (!portaudio_mutex().try_lock()) return false;
            portaudio_mutex().unlock();
            return true;
          }).get();
}

// A stop that blocks until the test lets it go.
struct Gate {
  Mutex mutex;
  std::condition_variable opened_signal;
  bool opened GUARDED_BY(mutex) = false;
  void wait() {
    UniqueLock lock(mutex);
    opened_signal.wait(lock.native(), [&]() REQUIRES(mutex) { return opened; });
  }
  void open() {
    MutexLock lock(mutex);
    opened = true;
    opened_signal.notify_all();
  }
};

// What a stream's callbacks use, owned by the ending.
struct Callbacks {};

bool wait_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(PortaudioStreamEnd, AStreamThatStopsEndsInTimeClosedUnderTheLock) {
  CallLog calls;
  auto callbacks = std::make_shared<Callbacks>();
  std::weak_ptr<Callbacks> watched = callbacks;
  bool ended = end_stream([&calls, callbacks] { calls.add(lock_is_held() ? "stop, locked" : "stop"); },
                          [&calls, callbacks] { calls.add(lock_is_held() ? "close, locked" : "close"); }, 30s);
  callbacks.reset();
  EXPECT_TRUE(ended);
  EXPECT_EQ(calls.calls(), (std::vector<std::string>{"stop", "close, locked"}));
  EXPECT_EQ(streams_still_ending(), 0);
  EXPECT_TRUE(watched.expired()) << "the ending let go of the callbacks before it answered";
}

// The stop waits on the stream's thread, which waits on the device for good:
// the caller gets its answer within the limit, the lock stays free for the
// next stream, which opens and ends as usual, and the stuck stream keeps its
// callbacks until it ends on its own, closed under the lock.
TEST(PortaudioStreamEnd, AStuckStopIsLeftToEndOnItsOwnWithoutTheLock) {
  auto gate = std::make_shared<Gate>();
  auto calls = std::make_shared<CallLog>();
  auto callbacks = std::make_shared<Callbacks>();
  std::weak_ptr<Callbacks> watched = callbacks;
  bool ended = end_stream(
      [gate, calls, callbacks] {
        calls->add("stop");
        gate->wait();
      },
      [calls, callbacks] { calls->add(lock_is_held() ? "close, locked" : "close"); }, 50ms);
  callbacks.reset();
  EXPECT_FALSE(ended);
  ASSERT_TRUE(wait_until([&] { return calls->count("stop") == 1; }));
  EXPECT_FALSE(lock_is_held());
  EXPECT_FALSE(watched.expired());
  EXPECT_EQ(calls->count("close, locked"), 0u);
  EXPECT_EQ(streams_still_ending(), 1);

  CallLog next;
  EXPECT_TRUE(end_stream([&] { next.add("stop"); }, [&] { next.add("close"); }, 30s));
  EXPECT_EQ(next.calls(), (std::vector<std::string>{"stop", "close"}));
  EXPECT_EQ(streams_still_ending(), 1) << "only the stream left behind counts";

  gate->open();
  EXPECT_TRUE(wait_until([&] { return watched.expired(); }));
  EXPECT_EQ(calls->calls(), (std::vector<std::string>{"stop", "close, locked"}));
  EXPECT_TRUE(wait_until([] { return streams_still_ending() == 0; }));
}

}  // namespace
}  // namespace quirn
