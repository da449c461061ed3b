// Tiny Qwen2 models with the real Qwen2 tokenizer whose greedy decoding is
// known in advance, for running the real llama.cpp path in tests.
//
// Every attention and feed-forward output weight is zero, so the hidden state
// at a position is the embedding of its token, and the untied output layer
// maps each chain token's embedding onto the next token of the chain.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct llama_model;
struct llama_vocab;

namespace quirn::testing {

// llama.cpp's models/ggml-vocab-qwen2.gguf in the fetched sources (never
// copied into this repository); empty when the sources are not there.
std::filesystem::path qwen2_vocab_file();

// A vocabulary file loaded once (no weights), for tokenising test texts.
class Vocab {
 public:
  // Empty when the file cannot be loaded.
  explicit Vocab(const std::filesystem::path& vocab_file);
  ~Vocab();
  Vocab(const Vocab&) = delete;
  Vocab& operator=(const Vocab&) = delete;

  explicit operator bool() const { return model_ != nullptr; }
  const std::filesystem::path& file() const { return file_; }
  const llama_vocab* get() const;
  // The tokens of `text`; no start token.
  std::vector<int32_t> tokenize(std::string_view text, bool parse_special = false) const;

 private:
  std::filesystem::path file_;
  llama_model* model_ = nullptr;
};

// A two-layer, width-64 model in which token chain[i] is followed by
// chain[i + 1]. The tokens that lead somewhere must be distinct, at most 64.
std::expected<void, std::string> write_chain_model(const std::filesystem::path& vocab_file,
                                                   const std::filesystem::path& out, const std::vector<int32_t>& chain);

struct ReplyModel {
  std::vector<int32_t> reply_tokens;
};

// A model that answers the chat prompt (which ends "<|im_start|>assistant\n")
// with `reply` and then "<|im_end|>", or, with `endless`, repeats the reply
// for ever. The reply's tokens must be distinct.
std::expected<ReplyModel, std::string> write_reply_model(const Vocab& vocab, const std::filesystem::path& out,
                                                         std::string_view reply, bool endless = false);

}  // namespace quirn::testing
