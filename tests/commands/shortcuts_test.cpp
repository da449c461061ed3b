// The shortcut commands through quirn-headless, as the web UI reaches them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <thread>

#include "core/json.h"
#include "services/store/database_service.h"
#include "support/patience.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quirn {
namespace {

using namespace std::chrono_literals;

// Just enough of a driver for quirn-headless: one request at a time, each
// answered before the next is sent; every wait bounded.
class Host {
 public:
  explicit Host(const std::filesystem::path& data_dir) {
    signal(SIGPIPE, SIG_IGN);  // a child that died shows up as a failed write
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string bin = QUIRN_HEADLESS_BIN, flag = "--data-dir", dir = data_dir.string();
    char* argv[] = {bin.data(), flag.data(), dir.data(), nullptr};
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~Host() {
    close(input_);  // the host exits once its input ends
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        pid_ = -1;
      else
        std::this_thread::sleep_for(50ms);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }

  // The command's result, or its error text.
  std::expected<Json, std::string> call(const std::string& cmd, Json args = Json::object()) {
    int64_t id = next_id_++;
    auto line = Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return std::unexpected("the host is gone");
    auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
      for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        auto reply = Json::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        if (reply.is_object() && reply.contains("id") && reply["id"] == id)
          return reply.contains("ok") ? std::expected<Json, std::string>(reply["ok"])
                                      : std::unexpected(reply["error"].get<std::string>());
      }
      pollfd fd{output_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(output_, chunk, sizeof chunk);
      if (n <= 0) return std::unexpected("the host ended its output");
      buffer_.append(chunk, n);
    }
    return std::unexpected("no reply in time");
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int64_t next_id_ = 1;
  std::string buffer_;
};

std::vector<std::string> texts(const Json& records) {
  std::vector<std::string> out;
  for (const auto& r : records)
    out.push_back(r["shortcut_str"].get<std::string>() + " " + r["mode"].get<std::string>());
  return out;
}

TEST(ShortcutCommands, AddUpdateRemoveAndListThroughTheHeadlessHost) {
  testing::TempDir dir;
  Host host(dir.path());

  // Start-up stored the default; nothing is registered before init.
  auto first = host.call("get_shortcuts");
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 1u);
  const Json f6 = (*first)[0];
  EXPECT_EQ(f6.dump(),
            Json({{"id", 1}, {"shortcut_str", "F6"}, {"mode", "transcribe"}, {"created_at", f6["created_at"]}}).dump());
  EXPECT_EQ(host.call("get_current_shortcut").value(), "Shift+Z");
  EXPECT_EQ(host.call("init_global_shortcuts").value(), Json());
  EXPECT_EQ(host.call("get_current_shortcut").value(), "F6");

  auto added = host.call("add_shortcut", {{"shortcutStr", "ctrl+alt+k"}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ((*added)["shortcut_str"], "Alt+Ctrl+K");
  EXPECT_EQ((*added)["mode"], "transcribe");
  EXPECT_EQ(host.call("add_shortcut", {{"shortcutStr", "shift+cmd+j"}, {"mode", "prompt_refine"}}).value()["mode"],
            "prompt_refine");
  // Linux never reports the Fn/Globe key: such a shortcut could never work.
  for (auto text : {"globe", "Fn", "ctrl+fn"})
    EXPECT_EQ(host.call("add_shortcut", {{"shortcutStr", text}}).error(),
              "This shortcut is not available: the Fn/Globe key never reaches programs on Linux");
  EXPECT_EQ(host.call("add_shortcut", {{"shortcutStr", "section"}, {"mode", nullptr}}).value()["shortcut_str"],
            "SECTION");
  EXPECT_EQ(host.call("register_shortcut", {{"shortcutStr", "ctrl+alt+d"}}).value(), Json());

  const std::vector<std::pair<Json, std::string>> refused = {
      {{{"shortcutStr", "F7"}}, "Maximum 5 shortcuts allowed"},
      {{{"shortcutStr", "A"}}, "Maximum 5 shortcuts allowed"},
  };
  for (const auto& [args, error] : refused) EXPECT_EQ(host.call("add_shortcut", args).error(), error);

  auto listed = host.call("get_shortcuts").value();
  EXPECT_EQ(texts(listed),
            (std::vector<std::string>{"F6 transcribe", "Alt+Ctrl+K transcribe", "Cmd+Shift+J prompt_refine",
                                      "SECTION transcribe", "Alt+Ctrl+D transcribe"}));
  EXPECT_EQ(host.call("get_shortcut_problems").value(), Json::array());

  auto updated = host.call("update_shortcut", {{"id", 1}, {"shortcutStr", "f6"}, {"mode", "prompt_refine"}});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(
      updated->dump(),
      Json({{"id", 1}, {"shortcut_str", "F6"}, {"mode", "prompt_refine"}, {"created_at", f6["created_at"]}}).dump());
  const std::vector<std::pair<Json, std::string>> update_refused = {
      {{{"id", 99}, {"shortcutStr", "F8"}}, "Shortcut not found"},
      {{{"id", 99}, {"shortcutStr", "A"}}, "Must include Cmd, Ctrl, Alt, or Shift"},
      {{{"id", 1}, {"shortcutStr", "F6+A"}}, "Must include Cmd, Ctrl, Alt, or Shift"},
      {{{"id", 1}, {"shortcutStr", "a+b+c+d"}}, "Use 3 keys or fewer"},
      {{{"id", 1}, {"shortcutStr", "cmd+space"}}, "This shortcut is reserved by the system"},
      {{{"id", 1}, {"shortcutStr", "ctrl+alt+k"}}, "This shortcut already exists"},
      {{{"id", 1}, {"shortcutStr", "Ctrl+Foo"}}, "Unknown key: foo"},
      {{{"id", 1}, {"shortcutStr", "Ctrl+Shift"}}, "No key specified in shortcut"},
  };
  for (const auto& [args, error] : update_refused) EXPECT_EQ(host.call("update_shortcut", args).error(), error);
  EXPECT_EQ(host.call("get_current_shortcut").value(), "Alt+Ctrl+K");  // F6 moved to the end

  EXPECT_EQ(host.call("remove_shortcut", {{"id", 99}}).value(), false);
  for (int id : {2, 3, 4, 5}) EXPECT_EQ(host.call("remove_shortcut", {{"id", id}}).value(), true) << id;
  for (int id : {1, 99})
    EXPECT_EQ(host.call("remove_shortcut", {{"id", id}}).error(), "Cannot remove the last shortcut");
  EXPECT_EQ(texts(host.call("get_shortcuts").value()), std::vector<std::string>{"F6 prompt_refine"});
  EXPECT_EQ(host.call("get_current_shortcut").value(), "F6");
  EXPECT_EQ(host.call("add_shortcut", {{"shortcutStr", 6}}).error(),
            "invalid args `shortcutStr` for command `add_shortcut`: invalid type: integer `6`, expected a string");
}

TEST(ShortcutCommands, ShortcutsSurviveARestartAndInitRunsOncePerProcess) {
  testing::TempDir dir;
  {
    Host host(dir.path());
    ASSERT_TRUE(host.call("add_shortcut", {{"shortcutStr", "§"}, {"mode", "prompt_refine"}}));
    EXPECT_EQ(host.call("init_global_shortcuts").value(), Json());
    EXPECT_EQ(host.call("init_global_shortcuts").value(), Json());
  }
  // A Fn shortcut stored by an earlier version is reported as not working.
  ASSERT_TRUE((*DatabaseService::open(dir.path()))->add_shortcut("Fn", "transcribe"));
  Host host(dir.path());
  EXPECT_EQ(texts(host.call("get_shortcuts").value()),
            (std::vector<std::string>{"F6 transcribe", "§ prompt_refine", "Fn transcribe"}));
  EXPECT_EQ(host.call("get_shortcut_problems").value().dump(),
            Json::array(
                {{{"id", 3}, {"shortcut_str", "Fn"}, {"reason", "the Fn/Globe key never reaches programs on Linux"}}})
                .dump());
  EXPECT_EQ(host.call("add_shortcut", {{"shortcutStr", " § "}}).error(), "This shortcut already exists");
  EXPECT_EQ(host.call("add_shortcut", {{"shortcutStr", "f6"}}).error(), "This shortcut already exists");
}

}  // namespace
}  // namespace quirn
