// The local model run through llama.cpp: load a GGUF file, decode a chat
// prompt, generate greedily, release everything.
//
// One run at a time in the whole process: LLM_BACKEND_ACTIVE is taken by
// compare-and-swap before the library is initialised and cleared after it has
// been freed; a run that finds it taken fails at once with
// ModelLoadFailed("BackendAlreadyInitialized") without touching the library.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "services/cleanup/cleanup_prompts.h"
#include "services/cleanup/llm_error.h"
#include "services/cleanup/local_model_runner.h"

struct llama_vocab;

namespace quirn {

// Set while a run holds the model library.
extern std::atomic<bool> LLM_BACKEND_ACTIVE;

struct LlamaRunOptions {
  // Threads for decoding; 0 keeps the library's default.
  int threads = 0;
  // Called on the running thread after each kept token with the number kept
  // so far; for progress reports and tests. Must not throw.
  std::function<void(int)> on_token{};
};

struct LlamaRunStats {
  int prompt_tokens = 0;
  int prompt_chunks = 0;     // llama_decode calls for the prompt
  int generated_tokens = 0;  // kept tokens
  double load_ms = 0;        // library init, model load, context creation
  double prompt_ms = 0;      // tokenising and decoding the prompt
  double generate_ms = 0;    // sampling and decoding the generated tokens
};

struct LlamaRunResult {
  std::string text;
  LlamaRunStats stats;
};

class LlamaRunner : public LocalModelRunner {
 public:
  static constexpr int CONTEXT_TOKENS = 2048;
  static constexpr int BATCH_TOKENS = 512;
  static constexpr int MAX_NEW_TOKENS = 256;

  explicit LlamaRunner(LlamaRunOptions options = {}) : options_(std::move(options)) {}

  // One run:
  // - the prompt is tokenised segment by segment: only markup segments parse
  //   special tokens, so text inside the others never becomes chat markup;
  // - it is decoded in chunks of at most BATCH_TOKENS; a prompt that leaves
  //   no room in the CONTEXT_TOKENS context fails with InferenceFailed;
  // - generation is greedy, at most MAX_NEW_TOKENS (fewer when the context
  //   runs out), and ends at an end-of-generation token or a piece holding
  //   "<|im_end|>" or "<|endoftext|>" (that token is not kept);
  // - pieces are joined as bytes and invalid UTF-8 is repaired once at the
  //   end, so a character split over two tokens survives.
  // Batch, context, model and library are released, in that order, on every
  // path. A requested `stop` aborts the current decode and fails the run with
  // InferenceFailed("cancelled").
  std::expected<LlamaRunResult, LlmError> run(const std::filesystem::path& model,
                                              const std::vector<cleanup_prompts::PromptSegment>& prompt,
                                              std::stop_token stop = {}) const;

  std::expected<std::string, LlmError> generate(const std::filesystem::path& model,
                                                const std::vector<cleanup_prompts::PromptSegment>& prompt,
                                                std::stop_token stop) override;

  // The prompt's tokens: the first segment may add the vocabulary's
  // start-of-sequence token; markup segments parse special tokens, plain ones
  // do not.
  static std::expected<std::vector<int32_t>, LlmError> tokenize_prompt(
      const llama_vocab* vocab, const std::vector<cleanup_prompts::PromptSegment>& prompt);

 private:
  LlamaRunOptions options_;
};

}  // namespace quirn
