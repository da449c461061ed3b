// Writes Qwen2-architecture GGUF language models for tests and benchmarks:
// the tokenizer (and chat template) copied from a vocabulary-only GGUF file
// such as llama.cpp's models/ggml-vocab-qwen2.gguf, tensors of the given
// shape filled by the caller.
#pragma once

#include <ggml.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quirn::testing {

struct Qwen2Shape {
  int n_embd = 64;
  int n_layer = 2;
  int n_head = 4;
  int n_head_kv = 2;
  int n_ff = 128;
  uint32_t context_length = 32768;
  float rope_freq_base = 1000000.0f;
  float rms_eps = 1e-6f;
  bool attention_bias = false;
  bool untied_output = true;  // an output.weight of its own
  // Type of the two-dimensional weights (F32 or F16); norms and biases are F32.
  ggml_type matrix_type = GGML_TYPE_F16;
};

// Called once per tensor, its data zeroed, to fill it in place.
using TensorFill = std::function<void(const std::string& name, ggml_tensor* tensor)>;

// The vocabulary size of `vocab_file`, or an error text.
std::expected<int64_t, std::string> vocab_size(const std::filesystem::path& vocab_file);

std::expected<void, std::string> write_qwen2_gguf(const std::filesystem::path& vocab_file,
                                                  const std::filesystem::path& out, const Qwen2Shape& shape,
                                                  const TensorFill& fill);

// Element i of a one- or two-dimensional F32 or F16 tensor's row `row`.
void set_element(ggml_tensor* tensor, int64_t row, int64_t i, float value);

}  // namespace quirn::testing
