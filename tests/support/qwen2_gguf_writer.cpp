#include "support/qwen2_gguf_writer.h"

#include <gguf.h>

#include <cstring>
#include <memory>

namespace quirn::testing {
namespace {

struct GgufFree {
  void operator()(gguf_context* c) const { gguf_free(c); }
};
struct GgmlFree {
  void operator()(ggml_context* c) const { ggml_free(c); }
};
using Gguf = std::unique_ptr<gguf_context, GgufFree>;

std::expected<Gguf, std::string> open_vocab(const std::filesystem::path& vocab_file) {
  gguf_init_params params{/*no_alloc=*/true, /*ctx=*/nullptr};
  Gguf vocab(gguf_init_from_file(vocab_file.c_str(), params));
  if (!vocab) return std::unexpected("cannot read vocabulary file " + vocab_file.string());
  return vocab;
}

}  // namespace

std::expected<int64_t, std::string> vocab_size(const std::filesystem::path& vocab_file) {
  auto vocab = open_vocab(vocab_file);
  if (!vocab) return std::unexpected(vocab.error());
  int64_t key = gguf_find_key(vocab->get(), "tokenizer.ggml.tokens");
  if (key < 0) return std::unexpected("no tokenizer.ggml.tokens in " + vocab_file.string());
  return static_cast<int64_t>(gguf_get_arr_n(vocab->get(), key));
}

void set_element(ggml_tensor* t, int64_t row, int64_t i, float value) {
  char* at = static_cast<char*>(t->data) + row * t->nb[1] + i * t->nb[0];
  if (t->type == GGML_TYPE_F16)
    *reinterpret_cast<ggml_fp16_t*>(at) = ggml_fp32_to_fp16(value);
  else
    *reinterpret_cast<float*>(at) = value;
}

std::expected<void, std::string> write_qwen2_gguf(const std::filesystem::path& vocab_file,
                                                  const std::filesystem::path& out, const Qwen2Shape& s,
                                                  const TensorFill& fill) {
  auto vocab = open_vocab(vocab_file);
  if (!vocab) return std::unexpected(vocab.error());
  auto n_vocab = vocab_size(vocab_file);
  if (!n_vocab) return std::unexpected(n_vocab.error());

  struct Spec {
    std::string name;
    int64_t ne0, ne1;  // ne1 == 0: one-dimensional
  };
  const int64_t head_dim = s.n_embd / s.n_head;
  const int64_t n_kv = head_dim * s.n_head_kv;
  std::vector<Spec> specs = {{"token_embd.weight", s.n_embd, *n_vocab}, {"output_norm.weight", s.n_embd, 0}};
  if (s.untied_output) specs.push_back({"output.weight", s.n_embd, *n_vocab});
  for (int l = 0; l < s.n_layer; ++l) {
    auto blk = "blk." + std::to_string(l) + ".";
    specs.push_back({blk + "attn_norm.weight", s.n_embd, 0});
    specs.push_back({blk + "attn_q.weight", s.n_embd, s.n_embd});
    specs.push_back({blk + "attn_k.weight", s.n_embd, n_kv});
    specs.push_back({blk + "attn_v.weight", s.n_embd, n_kv});
    if (s.attention_bias) {
      specs.push_back({blk + "attn_q.bias", s.n_embd, 0});
      specs.push_back({blk + "attn_k.bias", n_kv, 0});
      specs.push_back({blk + "attn_v.bias", n_kv, 0});
    }
    specs.push_back({blk + "attn_output.weight", s.n_embd, s.n_embd});
    specs.push_back({blk + "ffn_norm.weight", s.n_embd, 0});
    specs.push_back({blk + "ffn_gate.weight", s.n_embd, s.n_ff});
    specs.push_back({blk + "ffn_down.weight", s.n_ff, s.n_embd});
    specs.push_back({blk + "ffn_up.weight", s.n_embd, s.n_ff});
  }

  size_t bytes = 0;
  for (const auto& spec : specs) {
    const ggml_type type = spec.ne1 ? s.matrix_type : GGML_TYPE_F32;
    bytes += ggml_row_size(type, spec.ne0) * std::max<int64_t>(spec.ne1, 1) + ggml_tensor_overhead() + 64;
  }
  ggml_init_params params{bytes, nullptr, /*no_alloc=*/false};
  std::unique_ptr<ggml_context, GgmlFree> tensors(ggml_init(params));
  if (!tensors) return std::unexpected(std::string("out of memory for the model tensors"));

  Gguf model(gguf_init_empty());
  gguf_set_kv(model.get(), vocab->get());
  gguf_set_val_str(model.get(), "general.architecture", "qwen2");
  gguf_set_val_str(model.get(), "general.name", "quirn-test-qwen2");
  gguf_set_val_u32(model.get(), "general.file_type", s.matrix_type == GGML_TYPE_F16 ? 1 : 0);
  gguf_set_val_u32(model.get(), "qwen2.context_length", s.context_length);
  gguf_set_val_u32(model.get(), "qwen2.embedding_length", s.n_embd);
  gguf_set_val_u32(model.get(), "qwen2.block_count", s.n_layer);
  gguf_set_val_u32(model.get(), "qwen2.feed_forward_length", s.n_ff);
  gguf_set_val_u32(model.get(), "qwen2.attention.head_count", s.n_head);
  gguf_set_val_u32(model.get(), "qwen2.attention.head_count_kv", s.n_head_kv);
  gguf_set_val_f32(model.get(), "qwen2.rope.freq_base", s.rope_freq_base);
  gguf_set_val_f32(model.get(), "qwen2.attention.layer_norm_rms_epsilon", s.rms_eps);

  for (const auto& spec : specs) {
    const ggml_type type = spec.ne1 ? s.matrix_type : GGML_TYPE_F32;
    ggml_tensor* t = spec.ne1 ? ggml_new_tensor_2d(tensors.get(), type, spec.ne0, spec.ne1)
                              : ggml_new_tensor_1d(tensors.get(), type, spec.ne0);
    ggml_set_name(t, spec.name.c_str());
    std::memset(t->data, 0, ggml_nbytes(t));
    fill(spec.name, t);
    gguf_add_tensor(model.get(), t);
  }
  if (!gguf_write_to_file(model.get(), out.c_str(), false)) return std::unexpected("cannot write " + out.string());
  return {};
}

}  // namespace quirn::testing
