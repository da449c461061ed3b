#include "support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/linux/child_process.h"
#include "support/patience.h"

extern char** environ;

namespace quirn::testing {
namespace {

using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, const std::string& stdout_path, char** env,
            const char* stdin_path = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

// Ends a child: SIGTERM, and SIGKILL when it has not gone within 10 s (a
// server stuck in its start answers no SIGTERM, and a test must not wait on it).
void end(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  pid = -1;
}

bool pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = run_child(argv, "", PATIENCE);
  return run && run->succeeded();
}

bool pactl_lists(const char* what) {
  auto run = run_child({"pactl", "list", "short", what}, "", PATIENCE, true);
  return run && run->succeeded() && !run->out.empty();
}

}  // namespace

std::unique_ptr<PulseServer> PulseServer::start(std::string& why_not) {
  std::unique_ptr<PulseServer> server(new PulseServer);
  auto dir = server->dir_.path().string();
  auto socket = dir + "/native";
  if (const char* old = std::getenv("PULSE_SERVER")) server->previous_server_env_ = old;

  // The server's own environment keeps its state inside the temporary folder.
  std::vector<std::string> env_text = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir,
                                       "XDG_CONFIG_HOME=" + dir, "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  server->server_ = spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
                           "--load=module-null-sink sink_name=quirn_test",
                           "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                          "/dev/null", env.data());
  if (server->server_ <= 0) {
    why_not = "pulseaudio could not be started (is it installed?)";
    return nullptr;
  }
  ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (!pactl_lists("sinks")) {
    if (::waitpid(server->server_, nullptr, WNOHANG) == server->server_) {
      server->server_ = -1;
      why_not = "pulseaudio exited at start";
      return nullptr;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      why_not = "pulseaudio did not answer within " + std::to_string(PATIENCE.count()) + " s";
      return nullptr;
    }
    std::this_thread::sleep_for(50ms);
  }
  return server;
}

PulseServer::~PulseServer() {
  end(player_);
  end(recorder_);
  end(server_);
  if (previous_server_env_)
    ::setenv("PULSE_SERVER", previous_server_env_->c_str(), 1);
  else
    ::unsetenv("PULSE_SERVER");
}

void PulseServer::stop_server() { end(server_); }

int PulseServer::client_count() {
  auto run = run_child({"pactl", "list", "short", "clients"}, "", PATIENCE, true);
  if (!run || !run->succeeded()) return -1;
  return static_cast<int>(std::count(run->out.begin(), run->out.end(), '\n'));
}

bool PulseServer::play_noise() { return play_from("/dev/urandom"); }

bool PulseServer::play_silence() { return play_from("/dev/zero"); }

bool PulseServer::play_from(const char* samples) {
  player_ =
      spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=1", "--latency-msec=20"},
            "/dev/null", environ, samples);
  if (player_ <= 0) return false;
  auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (!pactl_lists("sink-inputs")) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  // A null sink renders ahead in blocks as long as the latency its streams
  // ask for, 2 s when nothing plays, and its monitor hears a block only once
  // it is rendered: the noise's 20 ms take effect with the next block. Until
  // then a recording would wait for the sink, which no microphone does.
  std::this_thread::sleep_for(2100ms);
  return true;
}

bool PulseServer::add_silent_source(const std::string& name) {
  // The module makes the pipe; nothing ever writes to it.
  return pactl({"load-module", "module-pipe-source", "source_name=" + name,
                "file=" + (dir_.path() / (name + ".pipe")).string()});
}

bool PulseServer::set_default_source(const std::string& source) { return pactl({"set-default-source", source}); }

bool PulseServer::suspend_sink(bool suspended) { return pactl({"suspend-sink", "quirn_test", suspended ? "1" : "0"}); }

bool PulseServer::start_recording() {
  recorder_ = spawn({"parec", "--device=quirn_test.monitor", "--raw", "--format=s16le", "--rate=22050", "--channels=1",
                     "--latency-msec=20"},
                    (dir_.path() / "recorded.raw").string(), environ);
  if (recorder_ <= 0) return false;
  auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (!pactl_lists("source-outputs")) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<float> PulseServer::stop_recording() {
  std::this_thread::sleep_for(100ms);  // let the last buffers reach the recorder
  end(recorder_);
  std::ifstream in(dir_.path() / "recorded.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t s;
    std::memcpy(&s, &bytes[2 * i], 2);
    samples[i] = s / 32768.0f;
  }
  return samples;
}

}  // namespace quirn::testing
