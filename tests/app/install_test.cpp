// `cmake --install` of this build into a folder of the test's own, as a
// person installs Quirn for the desktop's launcher, then the uninstall: what
// lands where, the program stripped, the desktop entry valid and naming the
// program by its full path, the program started from that entry with the
// install's bin folder off PATH, and nothing of it left afterwards.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/app_test_support.h"
#include "platform/linux/child_process.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;
using namespace quirn::testing;

const std::filesystem::path BUILD_DIR = std::filesystem::path(QUIRN_APP_BIN).parent_path();
const std::string APP_ID = "com.quirn.quirn1";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ChildOutput run(const std::vector<std::string>& argv) {
  auto ran = run_child(argv, "", PATIENCE, true);
  if (!ran) {
    ADD_FAILURE() << argv[0] << ": " << ran.error().detail;
    return {};
  }
  return *ran;
}

// The width and height a PNG file's header gives.
std::pair<int, int> png_size(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
  auto be32 = [&](size_t at) {
    return int((uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) | (uint8_t(bytes[at + 2]) << 8) |
               uint8_t(bytes[at + 3]));
  };
  return {be32(16), be32(20)};
}

// The pid of a running process whose program is `program`; none within `timeout`.
std::optional<pid_t> wait_for_program(const std::filesystem::path& program, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  do {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code link_ec;
      if (std::filesystem::read_symlink(entry.path() / "exe", link_ec) == program) return std::stoi(name);
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

// Whether `pid` still runs (a zombie nobody reaped yet does not).
bool running(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Ends `pid` (not our child: the launcher started it) and waits until it is gone.
void end_process(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && running(pid); ++i) std::this_thread::sleep_for(50ms);
  if (running(pid)) kill(pid, SIGKILL);
}

TEST(Install, PutsAStrippedProgramItsEntryAndIconsInPlaceThenTheUninstallTakesThemAway) {
  TempDir dir;
  // A folder name with a space: the entry must quote the program's path.
  const std::filesystem::path prefix = dir / "my apps";
  // Its own component's manifest, so a developer's install_manifest.txt is left alone.
  const std::filesystem::path manifest = BUILD_DIR / "install_manifest_Unspecified.txt";
  auto installed =
      run({"cmake", "--install", BUILD_DIR.string(), "--component", "Unspecified", "--prefix", prefix.string()});
  ASSERT_TRUE(installed.succeeded()) << installed.failure_text() << installed.out;

  const auto program = prefix / "bin" / "quirn";
  const auto entry = prefix / "share" / "applications" / (APP_ID + ".desktop");
  ASSERT_TRUE(std::filesystem::exists(program));
  ASSERT_TRUE(std::filesystem::exists(entry));

  // Stripped: no symbol table, no debug sections; much smaller than the build's.
  auto sections = run({"readelf", "--sections", "--wide", program.string()});
  ASSERT_TRUE(sections.succeeded()) << sections.failure_text();
  EXPECT_EQ(sections.out.find(".symtab"), std::string::npos);
  EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos);
  EXPECT_LT(std::filesystem::file_size(program), std::filesystem::file_size(QUIRN_APP_BIN) / 2);

  // The icons: every size the hicolor theme lists for launchers, and the scalable one.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    auto name = std::to_string(size) + "x" + std::to_string(size);
    auto icon = prefix / "share" / "icons" / "hicolor" / name / "apps" / (APP_ID + ".png");
    EXPECT_EQ(png_size(icon), std::make_pair(size, size)) << icon;
  }
  auto svg = read_file(prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / (APP_ID + ".svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);

  // The entry: valid, and naming the program by its full path, quoted.
  std::string text = read_file(entry);
  EXPECT_NE(text.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + APP_ID + "\n"), std::string::npos) << text;
  auto valid = run({"desktop-file-validate", entry.string()});
  EXPECT_TRUE(valid.succeeded() && valid.out.empty() && valid.err.empty())
      << "desktop-file-validate (desktop-file-utils): " << valid.failure_text() << valid.out;

  // Started from its entry as a launcher starts it, with the install's bin
  // folder off PATH and a data folder of the test's own (needs the test
  // display; without one this part is left out).
  if (auto why = ensure_window_manager()) {
    std::cout << "[ NOTE     ] not started from its entry: " << *why << "\n";
  } else {
    // The program's log goes to a file, as a launcher hands it the journal:
    // a pipe that closes when gio ends would end the program at its next line.
    const auto log = dir / "launched.log";
    auto launched = run({"env", "PATH=/usr/bin:/bin", "XDG_DATA_HOME=" + (dir / "data").string(), "sh", "-c",
                         "exec gio launch \"$0\" >\"$1\" 2>&1", entry.string(), log.string()});
    EXPECT_TRUE(launched.succeeded()) << launched.failure_text() << read_file(log);
    auto pid = wait_for_program(program, PATIENCE);
    ASSERT_TRUE(pid) << "the installed program did not start from its entry: " << read_file(log);
    auto window = wait_for_app_window(*pid, "main", PATIENCE);
    EXPECT_TRUE(window) << "the installed program showed no main window: " << read_file(log);
    if (window) EXPECT_TRUE(wait_for_mapped(*window, true, PATIENCE));
    end_process(*pid);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "quirn" / "quirn.db")) << read_file(log);
  }

  // The uninstall removes every file the install wrote and the folders it
  // left empty, keeping the standard ones.
  auto removed = run({"cmake", "-DMANIFEST=" + manifest.string(), "-P",
                      (std::filesystem::path(QUIRN_SOURCE_DIR) / "cmake" / "uninstall.cmake").string()});
  EXPECT_TRUE(removed.succeeded()) << removed.failure_text() << removed.out;
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::recursive_directory_iterator(prefix)) {
    if (!item.is_directory()) left.push_back(item.path().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_FALSE(std::filesystem::exists(prefix / "share" / "icons" / "hicolor" / "16x16"));
  EXPECT_TRUE(std::filesystem::exists(prefix / "share" / "icons" / "hicolor"));
  std::filesystem::remove(manifest);

  // A second uninstall has nothing to remove and says so.
  auto again = run({"cmake", "-DMANIFEST=" + manifest.string(), "-P",
                    (std::filesystem::path(QUIRN_SOURCE_DIR) / "cmake" / "uninstall.cmake").string()});
  EXPECT_FALSE(again.succeeded());
  EXPECT_NE(again.err.find("Nothing to uninstall"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace quirn
