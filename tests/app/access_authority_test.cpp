/*
 * Pins down the access rules for requests coming from pages: which command may be called, from
 * which window and from which origin, and which addresses the opener accepts. check_access answers
 * with nothing when a call is allowed and with a rejection text when it is not, so the tests read
 * an empty verdict as permission.
 */
#include "app/access_authority.h"

#include <gtest/gtest.h>

#include <set>

namespace quirn {
namespace {

constexpr std::string_view LOCAL = "quirn://localhost";

TEST(AccessAuthority, TableHoldsEachGrantedOperationOnce) {
  auto ops = allowed_extension_operations();
  std::set<std::string_view> unique(ops.begin(), ops.end());
  // The set drops repeats, so a duplicate entry would leave 116 in the list but fewer in the set.
  // Granting or withdrawing an operation means changing both numbers.
  EXPECT_EQ(ops.size(), 116u);
  EXPECT_EQ(unique.size(), 116u);
  for (auto op : ops) EXPECT_TRUE(op.starts_with("plugin:") && op.find('|') != std::string_view::npos) << op;
}

TEST(AccessAuthority, DecidesByOperationWindowAndOrigin) {
  struct Case {
    std::string_view command, window, origin;
    bool allowed;
  } cases[] = {
      // Quirn's own commands: both windows, local pages only.
      {"get_prompts", "main", LOCAL, true},
      {"toggle_recording", "overlay", LOCAL, true},
      {"get_prompts", "main", "https://evil.example", false},
      {"get_prompts", "main", "quirn://localhost.evil.example", false},
      {"get_prompts", "settings", LOCAL, false},
      // Granted extension operations, from either window.
      {"plugin:updater|check", "main", LOCAL, true},
      {"plugin:updater|download_and_install", "overlay", LOCAL, true},
      {"plugin:process|restart", "overlay", LOCAL, true},
      {"plugin:window|start_dragging", "main", LOCAL, true},
      {"plugin:window|set_always_on_top", "overlay", LOCAL, true},
      {"plugin:event|listen", "overlay", LOCAL, true},
      {"plugin:opener|open_url", "main", LOCAL, true},
      {"plugin:global-shortcut|is_registered", "main", LOCAL, true},
      {"plugin:macos-permissions|check_microphone_permission", "overlay", LOCAL, true},
      // Not granted.
      {"plugin:process|exit", "main", LOCAL, false},
      {"plugin:opener|open_path", "main", LOCAL, false},
      {"plugin:window|close", "main", LOCAL, false},
      {"plugin:window|destroy", "main", LOCAL, false},
      {"plugin:window|set_title", "main", LOCAL, false},
      {"plugin:window|create", "overlay", LOCAL, false},
      {"plugin:global-shortcut|register_all", "main", LOCAL, false},
      {"plugin:global-shortcut|unregister_all", "main", LOCAL, false},
      {"plugin:webview|create_webview", "main", LOCAL, false},
      {"plugin:updater|Check", "main", LOCAL, false},
      {"plugin:updater|check ", "main", LOCAL, false},
      // A granted operation from a foreign page or an unknown window.
      {"plugin:updater|check", "main", "http://127.0.0.1:1422", false},
      {"plugin:process|restart", "overlay", "", false},
      {"plugin:updater|check", "devtools", LOCAL, false},
  };
  for (const auto& c : cases) {
    auto verdict = check_access(c.command, c.window, c.origin);
    EXPECT_EQ(!verdict.has_value(), c.allowed) << c.command << " from " << c.window << " at " << c.origin;
    // A refusal must also name the command. The first 20 characters are enough, so "get_prompts"
    // is looked for whole and "plugin:global-shortcut|register_all" as "plugin:global-shortc".
    if (verdict) {
      EXPECT_NE(verdict->find(c.command.substr(0, 20)), std::string::npos) << *verdict;
    }
  }
}

// Each call here must be one that is refused, since an empty verdict has no text to dereference.
TEST(AccessAuthority, RejectionTextsSayWhy) {
  EXPECT_EQ(*check_access("plugin:process|exit", "main", LOCAL),
            "plugin:process|exit not allowed: the operation is not granted to Quirn's pages");
  EXPECT_EQ(*check_access("get_prompts", "main", "https://evil.example"),
            "get_prompts not allowed: the page at https://evil.example is not one of Quirn's own pages");
  // The line break in the window name comes out as "?", which keeps the message on one line.
  EXPECT_EQ(*check_access("get_prompts", "x\ny", LOCAL),
            "get_prompts not allowed: window \"x?y\" is not one of Quirn's windows");
}

TEST(AccessAuthority, OpenerOpensOnlyWebMailAndPhoneAddresses) {
  for (auto url :
       {"https://quirn.app/help", "http://example.com", "HTTPS://EXAMPLE.COM", "mailto:a@b.c", "tel:+4412345"})
    EXPECT_TRUE(opener_may_open(url)) << url;
  // Besides other schemes, this covers an allowed scheme with nothing after it, a line break
  // inside the address, and a hyphen or space in front of an otherwise good one.
  for (auto url : {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "ftp://host/x", "https://", "",
                   "smb://host/share", "https://x\n--help", "-https://x", " https://x"})
    EXPECT_FALSE(opener_may_open(url)) << url;
}

}  // namespace
}  // namespace quirn
