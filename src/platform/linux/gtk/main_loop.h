// Hands work to the GTK main loop from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quirn::gtk_main {

// Marks the calling thread as the one that runs the loop.
void set_main_thread();
bool on_main_thread();
// Runs `task` on the main loop; at once when called there.
void post(std::function<void()> task);
// Runs `task` on the main loop and waits for it, at most `limit`; false when
// it did not run in time (it may still run later).
bool call(std::function<void()> task, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace quirn::gtk_main
