// request_fuzz: sends malformed request lines through quirn-headless and
// counts what went wrong: crashes, hangs, missing and double replies.
//
//   request_fuzz [--lines N] [--seed S] [--headless PATH]
//
// Every fuzz line is a request of a known command, broken in one of many
// ways (flipped, cut or inserted bytes, deep nesting, extreme numbers, wrong
// types, many keys, invalid UTF-8, oversized lines, garbage) and carrying the
// id "f<n>" where it survives. After every fuzz line comes a probe, a quick
// command with the id "p<n>": the probes keep the host's answers flowing and
// show a hang as a probe that is not answered in time.
//
// Every line must get exactly one reply: under its own id, or under null when
// no id could be read. Counted:
//   double   - an id answered twice, or more null replies than lines that lost their id
//   missing  - lines without a reply (neither their id nor a null reply)
//   stray    - replies under an id nobody sent
//   hang     - no output for 20 s while replies were outstanding
//   crash    - the host ended by a signal or with a non-zero status
// The exit status is 0 only when all of these are zero.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "dispatch/request_line.h"
#include "platform/linux/child_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Requests of commands that answer without a network, a model or a device.
// The clearing ones keep the stored lists, and so the replies, small.
const char* BASE_REQUESTS[] = {
    R"("cmd":"get_llm_model_name","args":{}})",
    R"("cmd":"get_vocabulary","args":{}})",
    R"("cmd":"clear_vocabulary","args":{}})",
    R"("cmd":"clear_transcription_history","args":{}})",
    R"("cmd":"add_vocabulary_word","args":{"word":"Zebra"}})",
    R"("cmd":"remove_vocabulary_word","args":{"id":3}})",
    R"("cmd":"add_prompt","args":{"title":"t","content":"c","tags":"[\"a\"]"}})",
    R"("cmd":"update_prompt","args":{"id":1,"title":"t","content":"c","tags":"[]"}})",
    R"("cmd":"toggle_pin_prompt","args":{"id":1}})",
    R"("cmd":"delete_prompt","args":{"id":2}})",
    R"("cmd":"get_usage_stats","args":{}})",
    R"("cmd":"get_user_profile","args":{}})",
    R"("cmd":"add_transcription","args":{"id":"x","text":"hello","timestamp":1000,"duration":5}})",
    R"("cmd":"delete_history_since","args":{"sinceTimestamp":9000000000000}})",
    R"("cmd":"get_transcription_history","args":{}})",
    R"("cmd":"set_window_opacity","args":{"r":1,"g":2,"b":3,"a":255}})",
    R"("cmd":"set_window_alpha","args":{"alpha":0.5}})",
    R"("cmd":"get_audio_level","args":{}})",
    R"("cmd":"get_recording_state","args":{}})",
    R"("cmd":"is_recording","args":{}})",
    R"("cmd":"get_sound_options","args":{"category":"start"}})",
    R"("cmd":"configure_recording","args":{"useClipboardFallback":true,"useLlmCleanup":false,"llmPreset":"general","llmLocale":"us","whisperLanguage":"en"}})",
    R"("cmd":"get_shortcuts","args":{}})",
    R"("cmd":"add_shortcut","args":{"shortcutStr":"Alt+K","mode":"transcribe"}})",
    R"("cmd":"get_target_window","args":{}})",
    R"("cmd":"set_llm_provider","args":{"provider":"openai","model":"m"}})",
    R"("cmd":"get_llm_provider_config","args":{}})",
};

const char* EXTREME_VALUES[] = {
    "9223372036854775807",
    "9223372036854775808",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "-9223372036854775809",
    "1e400",
    "-1e400",
    "1e39",
    "-0",
    "3.0",
    "0.5",
    "123456789012345678901234567890",
    "null",
    "true",
    "[]",
    "{}",
    "\"\"",
    "\"\\u0000\"",
    "\"\\ud800\"",
    "[1,[2,[3]]]",
    "{\"a\":{\"b\":1}}",
};

class Fuzzer {
 public:
  Fuzzer(uint64_t seed, uint64_t lines) : rng_(seed), lines_(lines) {}

  // The n-th fuzz line: never blank and never containing a newline. Two lines
  // (a third and two thirds of the way) are over the size limit.
  std::string line(uint64_t n) {
    if (n == lines_ / 3 || n == 2 * lines_ / 3) {
      ++oversized;
      return "{\"id\":\"f" + std::to_string(n) + "\",\"cmd\":\"get_vocabulary\",\"args\":\"" +
             std::string(quirn::MAX_REQUEST_BYTES, 'a') + "\"}";
    }
    for (;;) {
      std::string l = make(n);
      bool blank = l.find_first_not_of(" \t\r") == std::string::npos;
      if (!blank && l.find('\n') == std::string::npos) return l;
    }
  }

  size_t oversized = 0;

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string base(uint64_t n) {
    return "{\"id\":\"f" + std::to_string(n) + "\"," + BASE_REQUESTS[pick(std::size(BASE_REQUESTS))];
  }
  size_t id_end(uint64_t n) { return 8 + std::to_string(n).size(); }  // {"id":"f<n>",
  char random_byte() {
    const char specials[] = "{}[]\":,\\ \t\r\x00\x01\x1b\x7f\x80\xbf\xc0\xe2\xed\xf0\xff0123456789eE.-+tfnul";
    if (pick(2)) return specials[pick(sizeof specials - 1)];
    char c;
    do c = static_cast<char>(pick(256));
    while (c == '\n');
    return c;
  }
  std::string nested(size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += pick(2) ? "[" : "{\"k\":";
    std::string close;
    for (size_t i = s.size(); i > 0;) {
      --i;
      if (s[i] == '[')
        close += ']';
      else if (s[i] == ':')
        close += '}';
    }
    return s + "1" + close;
  }
  size_t depth() {
    switch (pick(20)) {
      case 0: return 50'000 + pick(50'000);
      case 1:
      case 2:
      case 3: return 1'000 + pick(9'000);
      default: return 50 + pick(200);
    }
  }

  std::string make(uint64_t n) {
    std::string l = base(n);
    size_t keep = id_end(n);
    switch (pick(14)) {
      case 0: {  // flipped bytes after the id
        for (size_t k = 1 + pick(4); k > 0; --k) l[keep + pick(l.size() - keep)] = random_byte();
        return l;
      }
      case 1:  // cut short anywhere, the id included
        return l.substr(0, 1 + pick(l.size() - 1));
      case 2: {  // inserted bytes after the id
        for (size_t k = 1 + pick(6); k > 0; --k) l.insert(keep + pick(l.size() - keep + 1), 1, random_byte());
        return l;
      }
      case 3:  // deep nesting in the arguments
        return "{\"id\":\"f" + std::to_string(n) +
               "\",\"cmd\":\"get_llm_model_name\",\"args\":{\"x\":" + nested(depth()) + "}}";
      case 4:  // deep nesting in the id or an unknown key
        if (pick(2)) return "{\"id\":" + nested(depth()) + ",\"cmd\":\"get_vocabulary\"}";
        return "{\"id\":\"f" + std::to_string(n) + "\",\"junk\":" + nested(depth()) + ",\"cmd\":\"get_vocabulary\"}";
      case 5: {  // an extreme or wrongly typed value in place of each argument value
        auto colon = l.find(':', l.find("\"args\""));
        std::string out = l.substr(0, colon + 1);
        for (size_t i = colon + 1; i < l.size(); ++i) {
          out += l[i];
          if (l[i] == ':' && pick(2)) {
            out += EXTREME_VALUES[pick(std::size(EXTREME_VALUES))];
            size_t end = l.find_first_of(",}", i + 1);
            if (l[i + 1] == '"') end = l.find('"', i + 2) + 1;
            i = end - 1;
          }
        }
        return out;
      }
      case 6: {  // many keys
        size_t keys = pick(50) == 0 ? 100'000 + pick(60'000) : 10 + pick(2'000);
        std::string args = "{";
        for (size_t i = 0; i < keys; ++i)
          args += (i ? ",\"k" : "\"k") + std::to_string(i % (keys / 2 + 1)) + "\":" + std::to_string(i);
        return "{\"id\":\"f" + std::to_string(n) + "\",\"cmd\":\"add_vocabulary_word\",\"args\":" + args +
               ",\"word\":\"w" + std::to_string(n % 64) + "\"}}";
      }
      case 7:  // invalid UTF-8 and bad escapes in texts
        return "{\"id\":\"f" + std::to_string(n) + "\",\"cmd\":\"add_vocabulary_word\",\"args\":{\"word\":\"" +
               std::string(pick(2) ? "\xc3\x28" : "\\ud83d\\u0041\xf0\x28\x8c\xbc") + "\"}}";
      case 8: {  // shape: missing or non-text cmd, args of the wrong kind, duplicate keys
        const char* shapes[] = {
            R"({"id":"F","args":{}})",
            R"({"id":"F","cmd":5})",
            R"({"id":"F","cmd":null,"args":{}})",
            R"({"id":"F","cmd":"get_vocabulary","args":[1,2]})",
            R"({"id":"F","cmd":"add_vocabulary_word","args":"word"})",
            R"({"id":"F","cmd":"get_llm_model_name","cmd":"no_such_command"})",
            R"({"id":"F","cmd":"Get_vocabulary"})",
            R"({"id":"F","cmd":"get_vocabulary "})",
            R"({"id":"F","cmd":"add_vocabulary_word","args":{"word":"a","word":7}})",
            R"(["id","F"])",
            R"("just a string")",
            R"(42)",
        };
        std::string s = shapes[pick(std::size(shapes))];
        auto f = s.find("\"F\"");
        if (f != std::string::npos) s.replace(f, 3, "\"f" + std::to_string(n) + "\"");
        return s;
      }
      case 9:  // a long text
        return "{\"id\":\"f" + std::to_string(n) + "\",\"cmd\":\"add_prompt\",\"args\":{\"title\":\"" +
               std::string(pick(200) ? 100 + pick(5'000) : 1'000'000, 'T') + "\",\"content\":\"c\",\"tags\":\"[]\"}}";
      case 10:  // control characters in a text that is logged
        return "{\"id\":\"f" + std::to_string(n) +
               "\",\"cmd\":\"add_vocabulary_word\",\"args\":{\"word\":\"a\\nb\\r\\u001b[2J\\u0000" + std::to_string(n) +
               "\"}}";
      case 11: {  // garbage
        std::string g;
        for (size_t k = 1 + pick(200); k > 0; --k) g += random_byte();
        return g;
      }
      case 12: {  // numbers in the id
        return "{\"id\":" + std::string(EXTREME_VALUES[pick(12)]) + l.substr(keep - 1);
      }
      default:  // a valid request among the broken ones
        return l;
    }
  }

  std::mt19937_64 rng_;
  uint64_t lines_;
};

struct Counts {
  uint64_t replies = 0, null_replies = 0, doubles = 0, stray = 0, events = 0, unreadable = 0;
  double max_probe_gap_ms = 0;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t lines = 100'000, seed = 13;
  std::string headless = QUIRN_HEADLESS_BIN;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--lines")
      lines = std::stoull(argv[i + 1]);
    else if (a == "--seed")
      seed = std::stoull(argv[i + 1]);
    else if (a == "--headless")
      headless = argv[i + 1];
  }
  ::signal(SIGPIPE, SIG_IGN);

  auto data_dir = std::filesystem::temp_directory_path() / ("request_fuzz_" + std::to_string(::getpid()));
  std::filesystem::create_directories(data_dir);
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {headless, "--data-dir", data_dir.string()};
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  quirn::DefaultSignalsSpawnAttr attr;
  pid_t pid = 0;
  if (posix_spawn(&pid, headless.c_str(), &actions, attr.get(), cargv.data(), environ) != 0) {
    std::fprintf(stderr, "request_fuzz: cannot start %s\n", headless.c_str());
    return 2;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);

  // Which fuzz lines were answered under their id, and the probes' answers.
  std::vector<uint8_t> answered(lines, 0);
  std::atomic<uint64_t> probes_answered{0};
  std::atomic<bool> writer_done{false};
  Counts counts;
  bool hang = false;
  auto start = Clock::now();

  std::thread writer([&] {
    Fuzzer fuzzer(seed, lines);
    std::string batch;
    for (uint64_t n = 0; n < lines; ++n) {
      batch += fuzzer.line(n);
      batch += "\n{\"id\":\"p" + std::to_string(n) + "\",\"cmd\":\"get_llm_model_name\"}\n";
      if (batch.size() > (1 << 16) || n + 1 == lines) {
        if (!write_all(to_child[1], batch)) break;
        batch.clear();
      }
    }
    writer_done = true;
    close(to_child[1]);
  });

  // Reads replies until the output ends or stalls.
  std::string partial;
  std::vector<char> buffer(1 << 20);
  auto last_output = Clock::now();
  auto last_probe = Clock::now();
  for (;;) {
    pollfd p{from_child[0], POLLIN, 0};
    int ready = poll(&p, 1, 1000);
    if (ready == 0) {
      if (Clock::now() - last_output > std::chrono::seconds(20)) {
        hang = true;
        break;
      }
      continue;
    }
    ssize_t n = read(from_child[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    last_output = Clock::now();
    partial.append(buffer.data(), static_cast<size_t>(n));
    size_t begin = 0;
    for (size_t nl; (nl = partial.find('\n', begin)) != std::string::npos; begin = nl + 1) {
      auto reply = quirn::Json::parse(std::string_view(partial).substr(begin, nl - begin), nullptr, false);
      if (reply.is_discarded() || !reply.is_object()) {
        ++counts.unreadable;
        continue;
      }
      if (reply.contains("event")) {
        ++counts.events;
        continue;
      }
      ++counts.replies;
      const auto& id = reply["id"];
      if (id.is_null()) {
        ++counts.null_replies;
      } else if (id.is_string() && id.get_ref<const std::string&>().size() > 1) {
        const auto& text = id.get_ref<const std::string&>();
        char kind = text[0];
        uint64_t k = 0;
        bool number = std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number) k = std::stoull(text.substr(1));
        if (kind == 'f' && number && k < lines) {
          if (answered[k]++) {
            ++counts.doubles;
            std::fprintf(stderr, "request_fuzz: second reply for f%llu: %.300s\n", static_cast<unsigned long long>(k),
                         reply.dump().c_str());
          }
        } else if (kind == 'p' && number) {
          ++probes_answered;
          auto now = Clock::now();
          counts.max_probe_gap_ms =
              std::max(counts.max_probe_gap_ms, std::chrono::duration<double, std::milli>(now - last_probe).count());
          last_probe = now;
        } else {
          ++counts.stray;
        }
      } else {
        ++counts.stray;  // a broken id that still read as JSON, e.g. a number: counted, not matched
      }
    }
    partial.erase(0, begin);
  }
  if (hang) kill(pid, SIGKILL);
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove_all(data_dir);

  uint64_t by_id = 0;
  for (auto a : answered) by_id += a ? 1 : 0;
  // Lines whose id did not survive are answered under null (or under the
  // broken id that still reads as JSON: counted as stray).
  uint64_t unanswered = lines - by_id;
  uint64_t null_and_stray = counts.null_replies + counts.stray;
  uint64_t missing = unanswered > null_and_stray ? unanswered - null_and_stray : 0;
  uint64_t doubles = counts.doubles + (null_and_stray > unanswered ? null_and_stray - unanswered : 0);
  uint64_t probes_missing = lines - probes_answered;
  bool crash = hang || !WIFEXITED(status) || WEXITSTATUS(status) != 0;

  std::printf("request_fuzz: seed %llu, %llu fuzz lines + %llu probes in %.1f s (%.0f lines/s)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(lines), seconds, 2.0 * static_cast<double>(lines) / seconds);
  std::printf("  replies %llu (under their id %llu, under null %llu, under a broken id %llu), events %llu\n",
              static_cast<unsigned long long>(counts.replies), static_cast<unsigned long long>(by_id),
              static_cast<unsigned long long>(counts.null_replies), static_cast<unsigned long long>(counts.stray),
              static_cast<unsigned long long>(counts.events));
  std::printf("  longest wait between probe replies %.0f ms\n", counts.max_probe_gap_ms);
  std::printf("  crashes %d, hangs %d, missing %llu, double %llu, probes missing %llu, unreadable output %llu\n",
              crash && !hang ? 1 : 0, hang ? 1 : 0, static_cast<unsigned long long>(missing),
              static_cast<unsigned long long>(doubles), static_cast<unsigned long long>(probes_missing),
              static_cast<unsigned long long>(counts.unreadable));
  if (WIFSIGNALED(status)) std::printf("  host ended by signal %d\n", WTERMSIG(status));
  bool clean = !crash && missing == 0 && doubles == 0 && probes_missing == 0 && counts.unreadable == 0;
  return clean ? 0 : 1;
}
