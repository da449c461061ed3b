// Desktop app benchmark (needs an X display): the time from starting `quirn`
// until both windows' pages have loaded, and the resident memory of the idle
// app together with its WebKit processes, each beside the headless host (the
// same backend without a desktop) in the same run. Memory is the
// proportional set size summed over the app and its WebKit processes (their
// shared library pages counted once, not once per process).
//
//   app_bench [runs]     (default 3; a fresh data folder per run)
//
// Targets: pages loaded under 1500 ms, idle memory under 250 MB.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using quirn::bench::read_file;
using quirn::bench::spawn;

// Memory (kB) of `pid` and every process below it: the proportional set
// size, so the WebKit library pages the processes share count once.
long tree_pss_kb(pid_t root) {
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = read_file(entry.path() / "stat");
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == tree[i]) tree.push_back(std::stoi(name));
    }
  }
  long total = 0;
  for (pid_t p : tree) {
    std::istringstream status(read_file("/proc/" + std::to_string(p) + "/smaps_rollup"));
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("Pss:")) total += std::stol(line.substr(4));
  }
  return total;
}

bool wait_for(const fs::path& log, const std::vector<std::string>& parts, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::string text = read_file(log);
    if (std::all_of(parts.begin(), parts.end(),
                    [&](const std::string& p) { return text.find(p) != std::string::npos; }))
      return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "app_bench needs an X display (for example: xvfb-run -a build/app_bench)\n");
    return 2;
  }
  fs::path base = fs::temp_directory_path() / ("quirn-app-bench-" + std::to_string(::getpid()));
  std::vector<double> app_ms, host_ms;
  std::vector<long> app_kb, host_kb;
  for (int run = 0; run < runs; ++run) {
    fs::path dir = base / std::to_string(run);
    fs::create_directories(dir);
    // The app: both pages loaded.
    auto start = Clock::now();
    // The built-in web UI (ui/dist as embedded at build time).
    pid_t app = spawn({QUIRN_APP_BIN, "--data-dir", (dir / "app-data").string()}, dir / "app.log", false, nullptr);
    if (!wait_for(dir / "app.log", {"Page loaded in window main", "Page loaded in window overlay"}, 30s)) {
      std::fprintf(stderr, "the app did not load its pages:\n%s\n", read_file(dir / "app.log").c_str());
      stop(app);
      return 1;
    }
    app_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_for(3s);
    app_kb.push_back(tree_pss_kb(app));
    stop(app);

    // The reference: the headless host answering its first request.
    int input = -1;
    start = Clock::now();
    pid_t host =
        spawn({QUIRN_HEADLESS_BIN, "--data-dir", (dir / "host-data").string()}, dir / "host.log", true, &input);
    std::string request = "{\"id\":1,\"cmd\":\"get_vocabulary\"}\n";
    if (::write(input, request.data(), request.size()) < 0) return 1;
    if (!wait_for(dir / "host.log", {"\"id\":1"}, 30s)) return 1;
    host_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_for(1s);
    host_kb.push_back(tree_pss_kb(host));
    ::close(input);
    ::waitpid(host, nullptr, 0);
  }
  fs::remove_all(base);
  auto median = [](auto values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  double a = median(app_ms), h = median(host_ms);
  long am = median(app_kb), hm = median(host_kb);
  std::printf("start-up to both pages loaded: %.0f ms (target < 1500)   headless host ready: %.0f ms   ratio %.1f\n", a,
              h, a / h);
  std::printf("idle memory (PSS) with WebKit processes: %.1f MB (target < 250)   headless host: %.1f MB   ratio %.1f\n",
              am / 1024.0, hm / 1024.0, double(am) / hm);
  return 0;
}
