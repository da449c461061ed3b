/*
 * Hands closures to GLib's default main context, or runs them in place when the caller is already
 * the recorded thread. Both post and call depend on the id stored by set_main_thread, so that has
 * to run first, on the loop's thread; until then on_main_thread is false for every caller.
 */
#include "platform/linux/gtk/main_loop.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

#include "core/log.h"
#include "core/thread_annotations.h"

namespace quirn::gtk_main {
namespace {

std::atomic<std::thread::id> MAIN_THREAD;

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  // An exception must not unwind through GLib's C frames, so it ends here as a log line.
  try {
    (*task)();
  } catch (const std::exception& e) {
    QLOG_ERROR("quirn_lib::shell", "Main-loop task failed: {}", e.what());
  } catch (...) {
    QLOG_ERROR("quirn_lib::shell", "Main-loop task failed");
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void set_main_thread() { MAIN_THREAD = std::this_thread::get_id(); }
bool on_main_thread() { return MAIN_THREAD.load() == std::this_thread::get_id(); }

void post(std::function<void()> task) {
  if (on_main_thread()) {
    run_task(&task);
    return;
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                             free_task);
}

bool call(std::function<void()> task, std::chrono::milliseconds limit) {
  // Waiting here would block the very loop that has to run the task.
  if (on_main_thread()) {
    run_task(&task);
    return true;
  }
  struct Done {
    Mutex mutex;
    std::condition_variable cv;
    bool done GUARDED_BY(mutex) = false;
  };
  // Shared with the posted closure: after a timeout the task may still run and set the flag when
  // this frame is gone.
  auto done = std::make_shared<Done>();
  post([task = std::move(task), done] {
    task();
    MutexLock lock(done->mutex);
    done->done = true;
    done->cv.notify_all();
  });
  UniqueLock lock(done->mutex);
  return done->cv.wait_for(lock.native(), limit, [&]() REQUIRES(done->mutex) { return done->done; });
}

}  // namespace quirn::gtk_main
