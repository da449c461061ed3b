// Building the speaking-style profile from a large history.
//
// Generates 10,000 varied dictation texts (the same on every run), then times
// user_profile::build_profile over all of them and, as a baseline in the same
// run, a plain pass that only splits every text into words. Prints the median
// of each, their ratio (which carries across machines) and whether the
// absolute target holds.
//
//   build/profile_bench [texts] [runs]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "services/profile/user_profile.h"

namespace {

constexpr double TARGET_MS = 200;

// Deterministic everywhere: mt19937's sequence is fixed by the standard; the
// distributions of <random> are not, so draws are reduced by hand.
class Draw {
 public:
  explicit Draw(uint32_t seed) : engine_(seed) {}
  size_t below(size_t n) { return engine_() % n; }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937 engine_;
};

const char* const OPENERS[] = {"So",       "And",   "I think",   "Please", "Can you", "Well,",
                               "Okay",     "Maybe", "The",       "We",     "Um,",     "Then",
                               "Actually", "Let's", "Could you", "I'm",    "Now",     "Honestly,"};
const char* const WORDS[] = {"update",  "the",      "build",    "script",   "meeting", "is",     "at",     "noon",
                             "check",   "logs",     "again",    "this",     "might",   "be",     "reason", "it's",
                             "slow",    "add",      "a",        "test",     "for",     "parser", "you",    "know",
                             "we",      "should",   "probably", "move",     "config",  "into",   "its",    "own",
                             "file",    "kind",     "of",       "like",     "don't",   "forget", "to",     "send",
                             "email",   "customer", "about",    "invoice",  "was",     "used",   "has",    "been",
                             "done",    "release",  "notes",    "café",     "naïve",   "résumé", "my",     "your",
                             "quickly", "database", "schema",   "migration"};
const char* const ENDINGS[] = {".", ".", ".", "?", "!", "...", ""};

std::string make_text(Draw& draw) {
  std::string text;
  size_t sentences = 1 + draw.below(4);
  for (size_t s = 0; s < sentences; ++s) {
    if (!text.empty()) text += ' ';
    text += draw.pick(OPENERS);
    size_t words = 2 + draw.below(18);
    for (size_t w = 0; w < words; ++w) {
      text += ' ';
      text += draw.pick(WORDS);
      if (draw.below(12) == 0) text += ',';
    }
    text += draw.pick(ENDINGS);
  }
  return text;
}

template <typename Fn>
double median_ms(int runs, Fn&& fn) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 11;
  if (count == 0 || runs <= 0) {
    fmt::print(stderr, "usage: profile_bench [texts] [runs]\n");
    return 2;
  }

  Draw draw(20240611);
  std::vector<std::string> texts;
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    texts.push_back(make_text(draw));
    bytes += texts.back().size();
  }

  size_t profile_length = 0;
  double profile_ms = median_ms(runs, [&] { profile_length = quirn::user_profile::build_profile(texts).size(); });
  size_t word_count = 0;
  double baseline_ms = median_ms(runs, [&] {
    word_count = 0;
    for (const auto& text : texts) word_count += quirn::text::split_whitespace(text).size();
  });

  fmt::print("history: {} texts, {} words, {} bytes; profile {} bytes\n", count, word_count, bytes, profile_length);
  fmt::print("build_profile: median {:.1f} ms over {} runs\n", profile_ms, runs);
  fmt::print("baseline (split every text into words): median {:.1f} ms\n", baseline_ms);
  fmt::print("ratio build_profile / baseline: {:.1f}\n", profile_ms / baseline_ms);
  fmt::print("target: under {:.0f} ms: {}\n", TARGET_MS, profile_ms < TARGET_MS ? "met" : "NOT met");
  return 0;
}
