/*
 * Runs a local model once from prompt to text, holding what it needs only for that call. A run
 * first claims the process-wide flag, then loads the model and context, turns the prompt into
 * tokens, decodes them in chunks and generates one token at a time, each chosen from the logits of
 * the decode before it. Small owning types release the library's objects on whichever path leaves.
 * The stop token is looked at between decodes and, through a callback, inside them.
 */
#include "services/cleanup/llama_runner.h"

#include <ggml-cpu.h>
#include <llama.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "core/text.h"

namespace quirn {

std::atomic<bool> LLM_BACKEND_ACTIVE{false};

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Holds the model library from a successful compare-and-swap of
// LLM_BACKEND_ACTIVE until after llama_backend_free.
class BackendHold {
 public:
  // Only the run that wins the swap sets `held_`, so the destructor of a refused run leaves the
  // other run's library and flag alone.
  bool acquire() {
    bool expected = false;
    if (!LLM_BACKEND_ACTIVE.compare_exchange_strong(expected, true)) return false;
    held_ = true;
    llama_backend_init();
    return true;
  }
  ~BackendHold() {
    if (!held_) return;
    llama_backend_free();
    // Cleared last, so no other run can initialise the library while this one is still freeing it.
    LLM_BACKEND_ACTIVE.store(false);
  }

 private:
  bool held_ = false;
};

struct ModelFree {
  void operator()(llama_model* m) const { llama_model_free(m); }
};
struct ContextFree {
  void operator()(llama_context* c) const { llama_free(c); }
};
struct ThreadpoolFree {
  void operator()(ggml_threadpool* t) const { ggml_threadpool_free(t); }
};

// Owns the arrays llama_batch_init allocates; copying is deleted because two owners would free
// them twice.
class Batch {
 public:
  explicit Batch(int capacity) : batch_(llama_batch_init(capacity, 0, 1)), capacity_(capacity) {}
  ~Batch() { llama_batch_free(batch_); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void clear() { batch_.n_tokens = 0; }
  // The caller keeps at most `capacity` tokens between two clears, as the arrays do not grow.
  // Every token goes to sequence 0, and `logits` asks for output at that position.
  void add(llama_token token, llama_pos pos, bool logits) {
    const int i = batch_.n_tokens++;
    batch_.token[i] = token;
    batch_.pos[i] = pos;
    batch_.n_seq_id[i] = 1;
    batch_.seq_id[i][0] = 0;
    batch_.logits[i] = logits;
  }
  int size() const { return batch_.n_tokens; }
  int capacity() const { return capacity_; }
  const llama_batch& get() const { return batch_; }

 private:
  llama_batch batch_;
  int capacity_;
};

std::string decode_failure(int32_t code) {
  switch (code) {
    case 1: return "llama_decode: no KV cache slot for the batch (code 1)";
    case 2: return "llama_decode: aborted (code 2)";
    case -1: return "llama_decode: invalid input batch (code -1)";
    default: return fmt::format("llama_decode failed (code {})", code);
  }
}

// The text of one token with special tokens rendered; unknown and unused
// tokens, and a start or end token marked as control, give nothing.
std::string token_piece(const llama_vocab* vocab, llama_token token) {
  const auto attr = llama_vocab_get_attr(vocab, token);
  if (attr & (LLAMA_TOKEN_ATTR_UNKNOWN | LLAMA_TOKEN_ATTR_UNUSED)) return {};
  if ((token == llama_vocab_bos(vocab) || token == llama_vocab_eos(vocab)) && (attr & LLAMA_TOKEN_ATTR_CONTROL))
    return {};
  std::string piece(32, '\0');
  int32_t n = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, true);
  // A negative result is the size needed, negated: a 40-byte piece gives -40, the buffer grows to
  // 40 and the second call fills it.
  if (n < 0) {
    piece.resize(static_cast<size_t>(-n));
    n = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, true);
  }
  if (n < 0) return {};
  piece.resize(static_cast<size_t>(n));
  return piece;
}

// Looks inside a single piece, which works because token_piece renders special tokens as text; a
// stop string spread over several tokens is not found.
bool holds_stop_string(std::string_view piece) {
  for (auto stop : cleanup_prompts::STOP_STRINGS)
    if (piece.find(stop) != std::string_view::npos) return true;
  return false;
}

// The token with the highest logit, the first of equals: what llama.cpp's
// greedy sampler picks, without copying the vocabulary into a candidate list
// for every token.
llama_token greedy(const float* logits, int n_vocab) {
  llama_token best = 0;
  // The strict comparison keeps the lowest id among equals: logits 1, 3, 3 pick token 1.
  for (llama_token t = 1; t < n_vocab; ++t)
    if (logits[t] > logits[best]) best = t;
  return best;
}

// `data` points at the `stop` parameter of `run`, which outlives the context that calls this.
bool abort_requested(void* data) { return static_cast<std::stop_token*>(data)->stop_requested(); }

LlmError cancelled() { return LlmError::inference_failed("cancelled"); }

}  // namespace

std::expected<std::vector<int32_t>, LlmError> LlamaRunner::tokenize_prompt(
    const llama_vocab* vocab, const std::vector<cleanup_prompts::PromptSegment>& prompt) {
  std::vector<int32_t> tokens;
  bool first = true;
  for (const auto& segment : prompt) {
    if (segment.text.empty()) continue;
    // Keeps the length and the two spare slots added to it within int32_t.
    if (segment.text.size() > static_cast<size_t>(INT32_MAX / 2))
      return std::unexpected(LlmError::inference_failed("prompt too long to tokenise"));
    const auto len = static_cast<int32_t>(segment.text.size());
    // A piece never yields more tokens than bytes, plus a start token.
    std::vector<llama_token> part(static_cast<size_t>(len) + 2);
    int32_t n = llama_tokenize(vocab, segment.text.data(), len, part.data(), static_cast<int32_t>(part.size()), first,
                               segment.markup);
    // INT32_MIN reports an overflow rather than a size; negating it would itself overflow, so it
    // falls through to the error below.
    if (n < 0 && n != INT32_MIN) {
      part.resize(static_cast<size_t>(-n));
      n = llama_tokenize(vocab, segment.text.data(), len, part.data(), static_cast<int32_t>(part.size()), first,
                         segment.markup);
    }
    if (n < 0) return std::unexpected(LlmError::inference_failed("the prompt could not be tokenised"));
    tokens.insert(tokens.end(), part.begin(), part.begin() + n);
    // Cleared only once a non-empty segment has been tokenised, so an empty leading segment does
    // not use up the start token.
    first = false;
  }
  return tokens;
}

std::expected<LlamaRunResult, LlmError> LlamaRunner::run(const std::filesystem::path& model_path,
                                                         const std::vector<cleanup_prompts::PromptSegment>& prompt,
                                                         std::stop_token stop) const {
  // Declared so that they are released in this order: batch, context, its
  // threads, model, then the library.
  BackendHold backend;
  std::unique_ptr<llama_model, ModelFree> model;
  // The context keeps a pointer to this pool once attached, so the pool has to outlive it.
  std::unique_ptr<ggml_threadpool, ThreadpoolFree> threads;
  std::unique_ptr<llama_context, ContextFree> ctx;
  std::unique_ptr<Batch> batch;

  LlamaRunResult result;
  auto& stats = result.stats;
  try {
    auto started = Clock::now();
    if (!backend.acquire()) return std::unexpected(LlmError::model_load_failed("BackendAlreadyInitialized"));

    model.reset(llama_model_load_from_file(model_path.c_str(), llama_model_default_params()));
    if (!model)
      return std::unexpected(
          LlmError::model_load_failed(fmt::format("llama.cpp could not load {}", model_path.filename().string())));

    auto cparams = llama_context_default_params();
    cparams.n_ctx = CONTEXT_TOKENS;
    cparams.n_batch = BATCH_TOKENS;
    if (options_.threads > 0) {
      cparams.n_threads = options_.threads;
      cparams.n_threads_batch = options_.threads;
    }
    cparams.abort_callback = abort_requested;
    cparams.abort_callback_data = &stop;
    ctx.reset(llama_init_from_model(model.get(), cparams));
    if (!ctx) return std::unexpected(LlmError::inference_failed("llama.cpp could not create a context"));
    // One set of decoding threads for the whole run, as llama.cpp's own tools
    // keep, rather than new threads for every generated token.
    auto pool_params = ggml_threadpool_params_default(static_cast<int>(llama_n_threads(ctx.get())));
    // A failed pool creation is not an error: nothing is attached and the context decodes with
    // threads of its own.
    threads.reset(ggml_threadpool_new(&pool_params));
    if (threads) llama_attach_threadpool(ctx.get(), threads.get(), threads.get());
    // Read back from the context because the library may settle on a size other than the one
    // requested; the limits below use the real one.
    const int n_ctx = static_cast<int>(llama_n_ctx(ctx.get()));
    stats.load_ms = ms_since(started);

    started = Clock::now();
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    auto tokens = tokenize_prompt(vocab, prompt);
    if (!tokens) return std::unexpected(tokens.error());
    const int n_prompt = static_cast<int>(tokens->size());
    stats.prompt_tokens = n_prompt;
    if (n_prompt == 0) return std::unexpected(LlmError::inference_failed("the prompt is empty"));
    // An exactly full context is refused too, as no position would be left for a new token; one
    // token less still allows one.
    if (n_prompt >= n_ctx)
      return std::unexpected(LlmError::inference_failed(
          fmt::format("prompt of {} tokens does not fit the context of {} tokens", n_prompt, n_ctx)));

    batch = std::make_unique<Batch>(BATCH_TOKENS);
    // With chunks of 512, a prompt of 1200 tokens is decoded as 0-511, 512-1023 and 1024-1199.
    // Only token 1199 asks for logits, since generation starts from the last position alone.
    for (int begin = 0; begin < n_prompt; begin += BATCH_TOKENS) {
      const int end = std::min(n_prompt, begin + BATCH_TOKENS);
      batch->clear();
      for (int i = begin; i < end; ++i) batch->add((*tokens)[i], i, i == n_prompt - 1);
      if (stop.stop_requested()) return std::unexpected(cancelled());
      // An aborted decode also returns a non-zero code, so the stop token decides whether the
      // failure is reported as a cancel or as a decode error.
      if (int32_t rc = llama_decode(ctx.get(), batch->get()); rc != 0)
        return std::unexpected(stop.stop_requested() ? cancelled() : LlmError::inference_failed(decode_failure(rc)));
      ++stats.prompt_chunks;
    }
    stats.prompt_ms = ms_since(started);

    started = Clock::now();
    const int n_vocab = llama_vocab_n_tokens(vocab);
    // With a context of 2048, a prompt of 1900 tokens leaves room for 148 new ones, below the
    // usual 256.
    const int max_new = std::min(MAX_NEW_TOKENS, n_ctx - n_prompt);
    std::string bytes;
    int kept = 0;
    while (kept < max_new) {
      // Index -1 means the last output: the final prompt token's on the first pass, later that of
      // the token decoded at the end of the loop.
      const float* logits = llama_get_logits_ith(ctx.get(), -1);
      if (!logits) return std::unexpected(LlmError::inference_failed("llama.cpp returned no logits"));
      const llama_token token = greedy(logits, n_vocab);
      if (llama_vocab_is_eog(vocab, token)) break;
      std::string piece = token_piece(vocab, token);
      if (holds_stop_string(piece)) break;
      bytes += piece;
      ++kept;
      // Called before the stop check, so a run that ends up cancelled may have reported tokens
      // whose text is never returned.
      if (options_.on_token) options_.on_token(kept);
      if (kept == max_new) break;  // its state would never be read
      batch->clear();
      // `kept` already counts this token, so after a prompt of 100 tokens (positions 0-99) the
      // first new one takes position 100.
      batch->add(token, n_prompt + kept - 1, true);
      if (stop.stop_requested()) return std::unexpected(cancelled());
      if (int32_t rc = llama_decode(ctx.get(), batch->get()); rc != 0)
        return std::unexpected(stop.stop_requested() ? cancelled() : LlmError::inference_failed(decode_failure(rc)));
    }
    stats.generated_tokens = kept;
    stats.generate_ms = ms_since(started);
    result.text = text::repair_utf8(bytes);
    return result;
  } catch (const std::exception& e) {
    return std::unexpected(LlmError::inference_failed(e.what()));
  }
}

std::expected<std::string, LlmError> LlamaRunner::generate(const std::filesystem::path& model,
                                                           const std::vector<cleanup_prompts::PromptSegment>& prompt,
                                                           std::stop_token stop) {
  // Uses the same path as `run` and passes on only the text or the error; the statistics are
  // dropped.
  auto result = run(model, prompt, std::move(stop));
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->text);
}

}  // namespace quirn
