// What a stored vocabulary costs a dictation: from the vocabulary read to the
// text, through the real store (SQLite on disk) and the real engine (a small
// generated model, one thread), with no words, 30,000 words, 100,000 words
// and one word of 30,000 letters. Each case's median is printed with its
// ratio to the no-vocabulary median of the same run.
//
//   build/vocabulary_bench [runs]    (default 9)
//
// Target: every ratio under 1.5 (the prompt is bounded, whatever is stored).
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/whisper_model_file.h"
#include "services/speech/vocabulary_prompt.h"
#include "services/speech/whisper_engine.h"
#include "services/store/database_service.h"

namespace {

using namespace quirn;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run_sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  char* error = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != 0) {
    fmt::print(stderr, "SQL failed: {}\n", error ? error : sqlite3_errmsg(db));
    std::exit(1);
  }
  sqlite3_close(db);
}

std::string numbered_words(int count) {
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO custom_vocabulary (word, created_at) SELECT 'Term' || i, i FROM n",
      count);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  auto dir = std::filesystem::temp_directory_path() / fmt::format("quirn-vocabulary-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  auto model = dir / "speech-model.bin";
  testing::write_scripted_whisper_model(model, {.words = {"Quirn", "hears", "you."}});
  auto engine = WhisperEngine::load(model, WhisperEngineOptions{.threads = 1});
  auto db = DatabaseService::open(dir / "data");
  if (!engine || !db) {
    fmt::print(stderr, "set-up failed\n");
    return 1;
  }
  const auto file = (*db)->path();

  // Three seconds of a gliding tone.
  std::vector<float> audio(48000);
  for (size_t i = 0; i < audio.size(); ++i) {
    const double t = double(i) / 16000.0;
    audio[i] = float(0.4 * std::sin(2 * M_PI * (300 + 200 * t) * t));
  }

  struct Case {
    const char* name;
    std::string fill;
  };
  const std::vector<Case> cases = {
      {"no words", ""},
      {"30,000 words", numbered_words(30'000)},
      {"100,000 words", numbered_words(100'000)},
      {"one 30,000-letter word",
       "INSERT INTO custom_vocabulary (word) VALUES (replace(hex(zeroblob(15000)), '0', 'q'))"},
  };
  double reference = 0;
  for (const auto& c : cases) {
    run_sql(file, "DELETE FROM custom_vocabulary");
    if (!c.fill.empty()) run_sql(file, c.fill);
    std::vector<double> times;
    size_t prompt_bytes = 0;
    for (int r = 0; r < runs + 1; ++r) {  // the first run warms up
      const auto start = std::chrono::steady_clock::now();
      std::optional<std::string> prompt;
      if (auto words = (*db)->get_newest_vocabulary(VOCABULARY_PROMPT_MAX_WORDS, VOCABULARY_WORD_MAX_BYTES))
        prompt = vocabulary_prompt(*words);
      auto text = (*engine)->transcribe(audio, prompt, "en");
      const auto end = std::chrono::steady_clock::now();
      if (!text) {
        fmt::print(stderr, "{}: {}\n", c.name, text.error().display());
        return 1;
      }
      prompt_bytes = prompt ? prompt->size() : 0;
      if (r > 0) times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    const double ms = median(times);
    if (reference == 0) reference = ms;
    fmt::print("{:<24} {:8.1f} ms  ratio {:.2f}  (prompt {} bytes)\n", c.name, ms, ms / reference, prompt_bytes);
  }
  db->reset();
  std::filesystem::remove_all(dir);
  return 0;
}
