/*
 * Compares the app's static setup and its command-line reading with literal expected values. One
 * test reads the window list and the version strings, one builds the context with and without a
 * pages folder, and one feeds argument lists to the parser. The tests share no state, so they can
 * run in any order.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

#include "app/desktop_app.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

TEST(AppContext, TheTwoWindowsAsConfigured) {
  auto windows = app_windows();
  // Stops the test here on a wrong count, since both entries are indexed below.
  ASSERT_EQ(windows.size(), 2u);
  const auto& main = windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Quirn");
  EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(540, 450));
  EXPECT_FALSE(main.position);  // centred
  EXPECT_TRUE(main.visible && main.decorated && main.focusable);
  EXPECT_FALSE(main.resizable || main.always_on_top || main.skip_taskbar);

  const auto& overlay = windows[1];
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.page, "/overlay.html");
  EXPECT_EQ(overlay.title, "");
  EXPECT_EQ(std::make_pair(overlay.width, overlay.height), std::make_pair(260, 80));
  EXPECT_EQ(overlay.position, (std::optional<std::pair<int, int>>{{600, 12}}));
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar);
  EXPECT_FALSE(overlay.visible || overlay.decorated || overlay.resizable || overlay.focusable);
  EXPECT_STREQ(APP_VERSION, "1.0.3");
  EXPECT_STREQ(APP_IDENTIFIER, "com.quirn.quirn1");
}

TEST(AppContext, CarriesTheWindowIconAndFailsOnAMissingPagesFolder) {
  auto context = build_app_context({}, std::nullopt);
  ASSERT_TRUE(context) << context.error();
  // A PNG file starts with an eight-byte signature whose second byte is 'P'; the size is asserted
  // first so that index 1 exists.
  ASSERT_GT(context->window_icon_png.size(), 8u);
  EXPECT_EQ(context->window_icon_png[1], 'P');
  EXPECT_FALSE(context->pages->find("/index.html"));  // nothing embedded in the test program

  testing::TempDir dir;
  // An existing folder is enough, even an empty one.
  EXPECT_TRUE(build_app_context({}, dir.path()));
  auto missing = build_app_context({}, dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "not a folder: " + (dir / "missing").string());
}

TEST(DesktopArgs, TakesTheTestOptionsAndRefusesOthers) {
  // Returns the parser's error text, or nullopt on success. The program name is inserted before
  // the pointers are taken, because an insert can move the strings and leave argv dangling.
  auto parse = [](std::vector<std::string> args, DesktopOptions& options) {
    args.insert(args.begin(), "quirn");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_desktop_args(static_cast<int>(argv.size()), argv.data(), options);
  };
  DesktopOptions options;
  EXPECT_EQ(parse({"--data-dir", "/d", "--speech-model", "/s.bin", "--llm-model", "/l.gguf", "--pages-dir", "/p"},
                  options),
            std::nullopt);
  EXPECT_EQ(options.data_dir, std::filesystem::path("/d"));
  EXPECT_EQ(options.speech_model, std::filesystem::path("/s.bin"));
  EXPECT_EQ(options.llm_model, std::filesystem::path("/l.gguf"));
  EXPECT_EQ(options.pages_dir, std::filesystem::path("/p"));
  DesktopOptions other;
  EXPECT_EQ(parse({"--window", "main"}, other), std::optional<std::string>("unknown option: --window"));
  // The option is the last argument, so no value follows it.
  EXPECT_EQ(parse({"--data-dir"}, other), std::optional<std::string>("option --data-dir needs a value"));
  // --help and --version end the reading: what follows them is not looked at.
  DesktopOptions help;
  // Without --help before it, --bogus would be refused as --window is above.
  EXPECT_EQ(parse({"--data-dir", "/d", "--help", "--bogus"}, help), std::nullopt);
  EXPECT_TRUE(help.help);
  EXPECT_FALSE(help.version);
  DesktopOptions version;
  // The first of the two wins, so help stays false.
  EXPECT_EQ(parse({"--version", "--help"}, version), std::nullopt);
  EXPECT_TRUE(version.version);
  EXPECT_FALSE(version.help);
}

}  // namespace
}  // namespace quirn
