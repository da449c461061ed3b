#include "support/tiny_llm_model.h"

#include <llama.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "support/qwen2_gguf_writer.h"

namespace quirn::testing {
namespace {

constexpr int WIDTH = 64;
constexpr float OUTPUT_GAIN = 4.0f;

}  // namespace

std::filesystem::path qwen2_vocab_file() {
#ifdef QUIRN_LLAMA_MODELS_DIR
  std::filesystem::path file = std::filesystem::path(QUIRN_LLAMA_MODELS_DIR) / "ggml-vocab-qwen2.gguf";
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) return file;
#endif
  return {};
}

Vocab::Vocab(const std::filesystem::path& vocab_file) : file_(vocab_file) {
  auto params = llama_model_default_params();
  params.vocab_only = true;
  model_ = llama_model_load_from_file(vocab_file.c_str(), params);
}

Vocab::~Vocab() {
  if (model_) llama_model_free(model_);
}

const llama_vocab* Vocab::get() const { return llama_model_get_vocab(model_); }

std::vector<int32_t> Vocab::tokenize(std::string_view text, bool parse_special) const {
  std::vector<llama_token> tokens(text.size() + 8);
  int32_t n = llama_tokenize(get(), text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                             static_cast<int32_t>(tokens.size()), false, parse_special);
  tokens.resize(static_cast<size_t>(std::max(n, 0)));
  return tokens;
}

std::expected<void, std::string> write_chain_model(const std::filesystem::path& vocab_file,
                                                   const std::filesystem::path& out,
                                                   const std::vector<int32_t>& chain) {
  // state index of every token that leads somewhere
  std::map<int32_t, int> state;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    if (state.contains(chain[i])) return std::unexpected("token " + std::to_string(chain[i]) + " leads twice");
    const int index = static_cast<int>(state.size());
    state[chain[i]] = index;
  }
  if (state.size() > WIDTH) return std::unexpected(std::string("chain longer than the model width"));

  Qwen2Shape shape;
  shape.n_embd = WIDTH;
  return write_qwen2_gguf(vocab_file, out, shape, [&](const std::string& name, ggml_tensor* t) {
    if (name == "token_embd.weight") {
      for (auto [token, index] : state) set_element(t, token, index, 1.0f);
    } else if (name == "output.weight") {
      for (size_t i = 0; i + 1 < chain.size(); ++i) set_element(t, chain[i + 1], state[chain[i]], OUTPUT_GAIN);
    } else if (name.ends_with("norm.weight")) {
      for (int64_t i = 0; i < t->ne[0]; ++i) set_element(t, 0, i, 1.0f);
    }
    // Everything else stays zero: attention and feed-forward add nothing.
  });
}

std::expected<ReplyModel, std::string> write_reply_model(const Vocab& vocab, const std::filesystem::path& out,
                                                         std::string_view reply, bool endless) {
  if (!vocab) return std::unexpected("cannot load vocabulary " + vocab.file().string());
  auto opener = vocab.tokenize("assistant\n");
  auto reply_tokens = vocab.tokenize(reply);
  auto end = vocab.tokenize("<|im_end|>", true);
  if (opener.empty() || reply_tokens.empty() || end.size() != 1)
    return std::unexpected(std::string("unexpected tokenisation of the chat markup"));

  std::vector<int32_t> chain{opener.back()};
  chain.insert(chain.end(), reply_tokens.begin(), reply_tokens.end());
  chain.push_back(endless ? reply_tokens.front() : end.front());
  std::set<int32_t> distinct(chain.begin(), chain.end() - 1);
  if (distinct.size() != chain.size() - 1) return std::unexpected(std::string("reply tokens repeat"));
  if (auto written = write_chain_model(vocab.file(), out, chain); !written) return std::unexpected(written.error());
  return ReplyModel{reply_tokens};
}

}  // namespace quirn::testing
