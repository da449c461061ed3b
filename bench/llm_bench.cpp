// Local cleanup benchmark on a model with Qwen2.5-0.5B-Instruct's dimensions
// (random weights, Q4_K_M, the real Qwen2 tokenizer) and a 200-word
// dictation. In one run it reports
//   - Quirn's generation speed (tokens/s of the greedy loop of LlamaRunner)
//     beside llama.cpp's own llama-bench, built from the same sources, on the
//     same model with the same threads, generating 256 tokens at the depth of
//     Quirn's prompt; the ratio should be at least 0.95;
//   - the time of one complete local cleanup (LlmCleanup::cleanup_text),
//     model load included, with its parts.
//
//   llm_bench --reference-bin DIR [--threads N] [--rounds N] [--work-dir DIR] [--vocab FILE]
//
// Each round runs Quirn and then llama-bench once; with several rounds
// (alternating, for a machine that is busy with other work) the median ratio
// is reported too. The generated model is kept in the work folder and reused.
#include <fcntl.h>
#include <llama.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "services/cleanup/cleanup_prompts.h"
#include "services/cleanup/filler_stripper.h"
#include "services/cleanup/llama_runner.h"
#include "services/cleanup/llm_cleanup.h"
#include "support/qwen2_gguf_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// About 200 words, as spoken: fillers, false starts, run-on sentences.
constexpr const char* DICTATION =
    "Um, so I wanted to follow up on the meeting we had yesterday about the quarterly planning, and, uh, "
    "basically the main thing is that we need to move the launch date for the new onboarding flow by about "
    "two weeks because the design review is not done yet and the team that owns the payment integration "
    "told us they need more time to finish the testing on their side. I mean, it's not a huge deal, but "
    "we should tell the sales team before they start promising the new flow to customers, you know, "
    "because last time that happened we had a bunch of angry emails and it took forever to sort out. So "
    "what I'd like to do is, like, set up a short call with Maria and Tom on Thursday morning, maybe around "
    "ten, to go over the revised timeline and agree on what we say externally. Also, can you please update "
    "the project board so that the tasks for the second milestone have the new dates, and send me the list "
    "of open bugs that are still blocking the release? Honestly, I think if we get those fixed this week "
    "we will be in good shape. Thanks a lot, and let me know if anything is unclear.";

constexpr int GENERATED = 256;

void quiet(ggml_log_level, const char*, void*) {}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "llm_bench: %s\n", message.c_str());
  std::exit(1);
}

// Qwen2.5-0.5B: width 896, 24 layers, 14 heads (2 for keys and values),
// feed-forward 4864, output tied to the embeddings, attention biases.
quirn::testing::Qwen2Shape qwen25_05b_shape() {
  quirn::testing::Qwen2Shape s;
  s.n_embd = 896;
  s.n_layer = 24;
  s.n_head = 14;
  s.n_head_kv = 2;
  s.n_ff = 4864;
  s.attention_bias = true;
  s.untied_output = false;
  s.matrix_type = GGML_TYPE_F16;
  return s;
}

void make_model(const fs::path& vocab, const fs::path& out, int threads) {
  const fs::path f16 = out.string() + ".f16";
  std::printf("generating %s (random weights) ...\n", out.c_str());
  std::fflush(stdout);
  std::mt19937 rng(1234);
  std::normal_distribution<float> normal(0.0f, 0.02f);
  auto written =
      quirn::testing::write_qwen2_gguf(vocab, f16, qwen25_05b_shape(), [&](const std::string& name, ggml_tensor* t) {
        const int64_t rows = ggml_nrows(t);
        const bool embeddings = name == "token_embd.weight";
        for (int64_t r = 0; r < rows; ++r) {
          // Special tokens (the tail of the vocabulary) keep zero rows: with the
          // output tied to the embeddings their logit is 0, below the best of the
          // random ones, so generation never ends early.
          if (embeddings && r >= 151643) continue;
          for (int64_t i = 0; i < t->ne[0]; ++i)
            quirn::testing::set_element(t, r, i, name.ends_with("norm.weight") ? 1.0f : normal(rng));
        }
      });
  if (!written) die(written.error());
  auto params = llama_model_quantize_default_params();
  params.nthread = threads;
  params.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
  const fs::path partial = out.string() + ".part";
  if (llama_model_quantize(f16.c_str(), partial.c_str(), &params) != 0) die("quantisation failed");
  fs::remove(f16);
  fs::rename(partial, out);
}

// Runs `argv` and returns its standard output; its errors go to /dev/null.
std::string run_tool(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) die("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) die("cannot start " + argv[0]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
  return text;
}

// The real runner, keeping the figures of its last run.
class RecordingRunner : public quirn::LocalModelRunner {
 public:
  explicit RecordingRunner(int threads) : runner_(quirn::LlamaRunOptions{.threads = threads}) {}
  std::expected<std::string, quirn::LlmError> generate(const fs::path& model,
                                                       const std::vector<quirn::cleanup_prompts::PromptSegment>& prompt,
                                                       std::stop_token stop) override {
    auto result = runner_.run(model, prompt, std::move(stop));
    if (!result) return std::unexpected(result.error());
    stats = result->stats;
    return result->text;
  }
  quirn::LlamaRunStats stats;

 private:
  quirn::LlamaRunner runner_;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 4;
  int rounds = 1;
  fs::path work = fs::temp_directory_path() / "quirn-llm-bench";
  fs::path reference_bin;
  fs::path vocab;
#ifdef QUIRN_LLAMA_MODELS_DIR
  vocab = fs::path(QUIRN_LLAMA_MODELS_DIR) / "ggml-vocab-qwen2.gguf";
#endif
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--threads")
      threads = std::stoi(argv[i + 1]);
    else if (a == "--rounds")
      rounds = std::max(1, std::stoi(argv[i + 1]));
    else if (a == "--work-dir")
      work = argv[i + 1];
    else if (a == "--reference-bin")
      reference_bin = argv[i + 1];
    else if (a == "--vocab")
      vocab = argv[i + 1];
    else
      die("unknown option " + a);
  }
  if (reference_bin.empty()) die("--reference-bin DIR (holding llama-bench) is required");
  if (!fs::exists(vocab)) die("vocabulary file not found: " + vocab.string());

  llama_log_set(quiet, nullptr);
  fs::create_directories(work);
  const fs::path model = work / "qwen2.5-0.5b-shape-random-q4_k_m.gguf";
  if (!fs::exists(model)) make_model(vocab, model, threads);

  const std::string stripped = quirn::strip_fillers(DICTATION);
  const auto prompt =
      quirn::cleanup_prompts::chat_prompt(quirn::cleanup_prompts::build_system_prompt("general", "us", std::nullopt),
                                          stripped);

  // Quirn: the runner the cleanup uses; llama.cpp's own benchmark: 256
  // generated tokens at the depth of our prompt. Same model, same threads.
  quirn::LlamaRunner runner(quirn::LlamaRunOptions{.threads = threads});
  quirn::LlamaRunStats st;
  std::vector<double> ratios;
  for (int round = 1; round <= rounds; ++round) {
    auto ours = runner.run(model, prompt);
    if (!ours) die("Quirn run failed: " + ours.error().display());
    st = ours->stats;
    if (st.generated_tokens != GENERATED) die("generation ended early: " + std::to_string(st.generated_tokens));
    const double quirn_tps = st.generated_tokens / (st.generate_ms / 1000.0);

    const std::string json = run_tool({(reference_bin / "llama-bench").string(), "-m", model.string(), "-p", "0", "-n",
                                       std::to_string(GENERATED), "-d", std::to_string(st.prompt_tokens), "-t",
                                       std::to_string(threads), "-r", "1", "-o", "json"});
    double reference_tps = 0;
    for (const auto& test : quirn::Json::parse(json))
      if (test.value("n_gen", 0) == GENERATED) reference_tps = test.value("avg_ts", 0.0);
    if (reference_tps <= 0) die("no generation result from llama-bench");
    ratios.push_back(quirn_tps / reference_tps);
    std::printf("round %d, generation of %d tokens:  quirn %.2f tok/s   llama-bench %.2f tok/s   ratio %.3f\n", round,
                GENERATED, quirn_tps, reference_tps, ratios.back());
    std::fflush(stdout);
  }
  std::sort(ratios.begin(), ratios.end());

  // One complete local cleanup, as a dictation runs it: load, prompt, generate.
  auto recorder = std::make_shared<RecordingRunner>(threads);
  auto cleanup = quirn::LlmCleanup::create(work, recorder, model);
  if (!cleanup) die(cleanup.error().display());
  auto started = Clock::now();
  auto cleaned = (*cleanup)->cleanup_text(DICTATION, "general", "us", std::nullopt);
  const double cleanup_ms = ms_since(started);
  if (!cleaned) die("cleanup failed: " + cleaned.error().display());

  std::printf("model: %s (%.0f MB), threads %d, dictation %zu words -> prompt %d tokens\n", model.c_str(),
              fs::file_size(model) / 1e6, threads, quirn::text::split_whitespace(DICTATION).size(), st.prompt_tokens);
  std::printf("generation ratio quirn / llama-bench: %.3f%s (target >= 0.95)\n", ratios[ratios.size() / 2],
              rounds > 1 ? " median" : "");
  const auto& parts = recorder->stats;
  std::printf(
      "one local cleanup: %.0f ms  (load %.0f ms, prompt %.0f ms in %d chunk(s), %d tokens generated in "
      "%.0f ms)\n",
      cleanup_ms, parts.load_ms, parts.prompt_ms, parts.prompt_chunks, parts.generated_tokens, parts.generate_ms);
  return 0;
}
