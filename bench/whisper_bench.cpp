// Speech recognition speed: Quirn's WhisperEngine against whisper.cpp's own
// whisper-cli (built from the same source on its own ggml), same model, same
// audio, same thread count, in one run. Prints both times and their ratio.
//
//   whisper_bench --whisper-cli PATH --audio FILE.wav --samples FILE.f32 --model FILE
//                 --text "SPOKEN TEXT" [--threads N] [--runs N] [--work-dir DIR]
//
// FILE.wav (16 kHz mono, 32-bit float) goes to whisper-cli; FILE.f32 holds the
// same samples raw, for the engine, so both see exactly the same numbers.
//
// The model file is generated when it does not exist: Whisper "base" dimensions,
// random weights, steered to transcribe the spoken text's words. So both sides
// do the work real speech of that length takes (the full encoder, one decoding
// pass of that many tokens) and must print exactly that text. Each run starts a fresh process for each side,
// alternating, so both pay the same start-up and page-cache conditions:
//   - transcription: our WhisperEngine::transcribe wall time, against whisper-cli's
//     "total time" less its "load time" (whisper_print_timings);
//   - process: wall time of the whole process (load, transcription, exit).
// Medians over the runs are compared. The transcripts must match byte for byte.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "fixtures/whisper_model_file.h"
#include "platform/linux/child_process.h"
#include "services/speech/whisper_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "whisper_bench: %s\n", message.c_str());
  std::exit(2);
}

std::vector<float> load_samples(const std::string& path) {
  const std::string bytes = read_file(path);
  if (bytes.empty() || bytes.size() % sizeof(float) != 0) die(path + ": not raw 32-bit float samples");
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  return samples;
}

// Child mode: load, transcribe once, print the timings and the text.
int run_engine_once(const std::string& model, const std::string& samples_path, int threads) {
  const std::vector<float> audio = load_samples(samples_path);
  const auto load_start = Clock::now();
  auto engine = quirn::WhisperEngine::load(model, {.threads = threads});
  if (!engine) die(engine.error().display());
  const double load_ms = ms_since(load_start);
  const auto start = Clock::now();
  auto text = (*engine)->transcribe(audio, std::nullopt, "en");
  const double transcribe_ms = ms_since(start);
  if (!text) die(text.error().display());
  std::printf("load_ms=%.3f\ntranscribe_ms=%.3f\ntext=%s\n", load_ms, transcribe_ms, text->c_str());
  return 0;
}

struct Sample {
  double process_ms = 0;
  double transcribe_ms = 0;
  std::string text;
};

double field(const std::string& output, const std::string& pattern, const std::string& what) {
  std::smatch m;
  if (!std::regex_search(output, m, std::regex(pattern))) die("no " + what + " in output:\n" + output);
  return std::stod(m[1]);
}

// Runs a program to its end; its standard output and error together.
std::string run(const std::vector<std::string>& argv, double& wall_ms) {
  const auto start = Clock::now();
  auto r = quirn::run_child(argv, "", std::chrono::minutes(10), /*capture_stdout=*/true);
  wall_ms = ms_since(start);
  if (!r) die(argv[0] + ": " + r.error().detail);
  if (!r->succeeded()) die(argv[0] + " " + r->failure_text() + "\n" + r->out);
  return r->out + r->err;
}

Sample run_ours(const std::string& self, const std::string& model, const std::string& samples, int threads) {
  Sample s;
  const std::string out =
      run({self, "--child", "--model", model, "--samples", samples, "--threads", std::to_string(threads)},
          s.process_ms);
  s.transcribe_ms = field(out, R"(transcribe_ms=([0-9.]+))", "transcribe_ms");
  std::smatch m;
  if (std::regex_search(out, m, std::regex("text=(.*)"))) s.text = m[1];
  return s;
}

Sample run_cli(const std::string& cli, const std::string& model, const std::string& audio, int threads,
               const std::string& work) {
  const std::string out_base = work + "/cli";
  Sample s;
  const std::string out = run({cli, "-m", model, "-f", audio, "-t", std::to_string(threads), "-l", "en", "-bs", "1",
                               "-bo", "1", "-ng", "-nfa", "-sns", "-otxt", "-of", out_base},
                              s.process_ms);
  const double total = field(out, R"(total time =\s*([0-9.]+) ms)", "total time");
  const double load = field(out, R"(load time =\s*([0-9.]+) ms)", "load time");
  s.transcribe_ms = total - load;
  std::string text = read_file(out_base + ".txt");
  std::erase(text, '\n');  // one line per segment
  s.text = quirn::text::trim(text);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cli, audio, samples, model, text, work = "bench/out";
  int threads = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
  int runs = 3;
  bool child = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--whisper-cli")
      cli = next();
    else if (arg == "--audio")
      audio = next();
    else if (arg == "--samples")
      samples = next();
    else if (arg == "--model")
      model = next();
    else if (arg == "--threads")
      threads = std::stoi(next());
    else if (arg == "--runs")
      runs = std::stoi(next());
    else if (arg == "--text")
      text = next();
    else if (arg == "--work-dir")
      work = next();
    else if (arg == "--child")
      child = true;
    else
      die("unknown argument " + arg);
  }
  if (samples.empty() || model.empty()) die("--samples and --model are required");
  if (child) return run_engine_once(model, samples, threads);
  if (cli.empty() || audio.empty() || text.empty()) die("--whisper-cli, --audio and --text are required");

  if (!std::ifstream(model)) {
    std::printf("generating %s (Whisper base dimensions, random weights)\n", model.c_str());
    quirn::testing::ScriptedWhisperModel script;
    for (std::string_view word : quirn::text::split_whitespace(text)) script.words.emplace_back(word);
    quirn::testing::write_random_whisper_model(model, quirn::testing::WhisperModelDims::base(), 1, script);
  }
  const double seconds = double(load_samples(samples).size()) / 16000.0;
  std::printf("model %s, audio %.2f s, %d thread(s), %d run(s)\n", model.c_str(), seconds, threads, runs);

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::filesystem::create_directories(work);
  std::vector<double> ours_t, cli_t, ours_p, cli_p;
  std::string ours_text, cli_text;
  for (int r = 0; r < runs; ++r) {
    // Alternate which side goes first so neither always meets a warmer cache.
    Sample a, b;
    if (r % 2 == 0) {
      a = run_ours(self, model, samples, threads);
      b = run_cli(cli, model, audio, threads, work);
    } else {
      b = run_cli(cli, model, audio, threads, work);
      a = run_ours(self, model, samples, threads);
    }
    std::printf("run %d: quirn %.1f ms (process %.1f ms), whisper-cli %.1f ms (process %.1f ms)\n", r + 1,
                a.transcribe_ms, a.process_ms, b.transcribe_ms, b.process_ms);
    ours_t.push_back(a.transcribe_ms), ours_p.push_back(a.process_ms), ours_text = a.text;
    cli_t.push_back(b.transcribe_ms), cli_p.push_back(b.process_ms), cli_text = b.text;
  }

  const double ratio = median(ours_t) / median(cli_t);
  const double best_ours = *std::min_element(ours_t.begin(), ours_t.end());
  const double best_cli = *std::min_element(cli_t.begin(), cli_t.end());
  std::printf("transcription: quirn %.1f ms, whisper-cli %.1f ms (medians)\n", median(ours_t), median(cli_t));
  // On a busy machine the fastest runs say more about the code than the medians.
  std::printf("best runs:     quirn %.1f ms, whisper-cli %.1f ms, ratio %.3f\n", best_ours, best_cli,
              best_ours / best_cli);
  std::printf("process:       quirn %.1f ms, whisper-cli %.1f ms (medians), ratio %.3f\n", median(ours_p),
              median(cli_p), median(ours_p) / median(cli_p));
  const bool same = ours_text == cli_text && ours_text == text;
  std::printf("transcripts %s: \"%s\"\n", same ? "identical" : "DIFFER", ours_text.c_str());
  if (!same) std::printf("  whisper-cli: \"%s\"\n  expected:    \"%s\"\n", cli_text.c_str(), text.c_str());
  std::printf("ratio %.3f (quirn / whisper-cli transcription time; target <= 1.05)\n", ratio);
  return same ? 0 : 1;
}
