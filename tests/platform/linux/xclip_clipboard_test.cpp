#include "platform/linux/xclip_clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/linux/child_process.h"
#include "support/patience.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;

TEST(XclipClipboard, ToolFailuresBecomeErrors) {
  // Only the tool that never exits meets its bound; the others get one a busy
  // machine cannot outrun, so their error is what the tool did, never the
  // bound.
  struct Case {
    std::vector<std::string> command;
    std::chrono::milliseconds timeout;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {{"/nonexistent/xclip"}, 60s, "Failed to run xclip: No such file or directory (os error 2)"},
           {{"sh", "-c", "cat >/dev/null; echo \"Error: Can't open display: (null)\" >&2; exit 1"},
            60s,
            "xclip failed: exited with status 1: Error: Can't open display: (null)"},
           {{"sleep", "30"}, 300ms, "xclip failed: timed out after 300 ms"},
       }) {
    XclipClipboard clipboard(c.command, c.timeout);
    auto written = clipboard.write_text("hello");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), c.text);
  }
}

TEST(XclipClipboard, WithoutADisplayTheCopyFails) {
  // The real tool, pointed at a display that does not exist: a non-zero exit,
  // never a success that leaves the old clipboard in place.
  XclipClipboard clipboard({"xclip", "-selection", "clipboard", "-display", ":4242"}, 60s);
  auto written = clipboard.write_text("hello");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().display().starts_with("xclip failed: exited with status 1")) << written.error().display();
  // A read runs the same command with "-o", and fails the same way.
  auto read = clipboard.read_text();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(), "xclip failed: exited with status 1: Error: Can't open display: :4242");
  EXPECT_FALSE(XclipClipboard({"/nonexistent/xclip"}, 60s).read_text());
}

TEST(XclipClipboard, CopiedTextReadsBackWithXclip) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set: run under scripts/test (Xvfb)";
  XclipClipboard clipboard;
  std::string text = "Grüße aus Quirn 🎙 \"quoted\" $HOME `x`";
  ASSERT_TRUE(clipboard.write_text(text));
  ASSERT_TRUE(clipboard.write_primary(text + " (primary)"));
  // xclip's child takes the selections when it next runs: wait for it.
  auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
  while (clipboard.read_text() != text || clipboard.read_primary() != text + " (primary)") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the selections never held the text";
    std::this_thread::sleep_for(10ms);
  }
  auto read = run_child({"xclip", "-selection", "clipboard", "-o"}, "", testing::PATIENCE, true);
  ASSERT_TRUE(read) << read.error().detail;
  ASSERT_TRUE(read->succeeded()) << read->failure_text();
  EXPECT_EQ(read->out, text);
}

}  // namespace
}  // namespace quirn
