// Real X errors on the X server that scripts/test starts (Xvfb): a window id
// that was never created gives BadWindow, an atom that does not exist BadAtom.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include "platform/linux/x11_error_trap.h"

namespace quirn {
namespace {

// A handler installed before any trap: it records what is passed on to it.
std::mutex PASSED_ON_MUTEX;
std::vector<std::pair<Display*, int>> PASSED_ON;  // guarded by PASSED_ON_MUTEX

int record_error(Display* display, XErrorEvent* event) {
  std::lock_guard lock(PASSED_ON_MUTEX);
  PASSED_ON.emplace_back(display, event->error_code);
  return 0;
}

int other_handler(Display*, XErrorEvent*) { return 0; }

class X11ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set: the X error tests need an X server";
    a = XOpenDisplay(nullptr);
    b = XOpenDisplay(nullptr);
    ASSERT_TRUE(a && b) << "cannot open the X display";
    PASSED_ON.clear();
    before = XSetErrorHandler(record_error);
  }
  void TearDown() override {
    if (before) XSetErrorHandler(before);
    if (a) XCloseDisplay(a);
    if (b) XCloseDisplay(b);
  }

  static void bad_window(Display* d) { XMapWindow(d, XAllocID(d)); }
  static void bad_atom(Display* d) {
    if (char* name = XGetAtomName(d, 0x7ffffff0)) XFree(name);
  }
  static std::vector<std::pair<Display*, int>> passed_on() {
    std::lock_guard lock(PASSED_ON_MUTEX);
    return PASSED_ON;
  }

  Display* a = nullptr;
  Display* b = nullptr;
  XErrorHandler before = nullptr;
};

TEST_F(X11ErrorTrapTest, CatchesItsDisplaysErrorsAndPassesOthersOn) {
  {
    X11ErrorTrap trap(a);
    bad_window(a);
    EXPECT_EQ(trap.sync(), BadWindow);
    EXPECT_EQ(trap.sync(), 0) << "an error is reported once";

    bad_window(b);
    XSync(b, False);
    EXPECT_EQ(trap.sync(), 0);
    EXPECT_EQ(passed_on(), (std::vector<std::pair<Display*, int>>{{b, BadWindow}}));
  }
  EXPECT_EQ(XSetErrorHandler(record_error), &record_error) << "the earlier handler is back";
}

TEST_F(X11ErrorTrapTest, TrapsOnTwoThreadsAtOnceEachGetTheirOwnErrors) {
  // Both traps live while both threads provoke their errors. Waits are
  // bounded so that traps that exclude each other fail the test, not hang it.
  std::atomic<int> set{0}, done{0};
  auto meet = [](std::atomic<int>& count) {
    count.fetch_add(1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (count.load() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return count.load() == 2;
  };
  struct Outcome {
    bool together = false;
    int caught = -1;
  };
  auto use = [&](Display* d, void (*provoke)(Display*), Outcome& outcome) {
    X11ErrorTrap trap(d);
    outcome.together = meet(set);
    provoke(d);
    outcome.caught = trap.sync();
    outcome.together = meet(done) && outcome.together;
  };
  Outcome on_a, on_b;
  std::thread ta(use, a, &X11ErrorTrapTest::bad_window, std::ref(on_a));
  std::thread tb(use, b, &X11ErrorTrapTest::bad_atom, std::ref(on_b));
  ta.join();
  tb.join();
  EXPECT_TRUE(on_a.together && on_b.together) << "the traps did not live at the same time";
  EXPECT_EQ(on_a.caught, BadWindow);
  EXPECT_EQ(on_b.caught, BadAtom);
  EXPECT_TRUE(passed_on().empty());
}

TEST_F(X11ErrorTrapTest, AnInnerTrapShadowsTheOuterOneUntilItEnds) {
  X11ErrorTrap outer(a);
  {
    X11ErrorTrap inner(a);
    bad_window(a);
    EXPECT_EQ(inner.sync(), BadWindow);
  }
  EXPECT_EQ(outer.sync(), 0);
  bad_atom(a);
  EXPECT_EQ(outer.sync(), BadAtom);
  EXPECT_TRUE(passed_on().empty());
}

TEST_F(X11ErrorTrapTest, AHandlerInstalledWhileATrapLivesStays) {
  {
    X11ErrorTrap trap(a);
    XSetErrorHandler(other_handler);
  }
  EXPECT_EQ(XSetErrorHandler(record_error), &other_handler);
}

}  // namespace
}  // namespace quirn
