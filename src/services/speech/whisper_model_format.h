// whisper.cpp's ggml model file format: the tensors a model of given
// dimensions holds, and a structural check of a file against them.
//
// whisper.cpp trusts its input: a file without tensors "loads" and then crashes
// inside transcription, a truncated one loads with garbage or reads past its
// arrays, and header values size its allocations. The check below walks the
// whole file (headers only, data is skipped) before whisper.cpp sees it, so the
// library is only ever handed a file that is complete and self-consistent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <vector>

namespace quirn {

struct WhisperHparams {
  int32_t n_vocab = 0;
  int32_t n_audio_ctx = 0;
  int32_t n_audio_state = 0;
  int32_t n_audio_head = 0;
  int32_t n_audio_layer = 0;
  int32_t n_text_ctx = 0;
  int32_t n_text_state = 0;
  int32_t n_text_head = 0;
  int32_t n_text_layer = 0;
  int32_t n_mels = 0;
  int32_t ftype = 0;  // 0: F32, 1: F16, quantised types beyond (plus 1000 x version)
};

// How whisper.cpp types a tensor: always F32, the convolution type (F32 in F32
// models, F16 otherwise) or the model's weight type.
enum class WhisperTensorClass { F32, Conv, Weight };

struct WhisperTensorLayout {
  std::string name;
  std::vector<int32_t> ne;  // ggml order: ne[0] varies fastest
  WhisperTensorClass type_class;
};

// Every tensor whisper.cpp creates for these dimensions (encoder first, then
// decoder, blocks in order).
std::vector<WhisperTensorLayout> whisper_tensor_layout(const WhisperHparams& h);

// Reads the file from its current position to its end and checks: the magic,
// plausible dimensions, the mel filter bank, the vocabulary, and that the
// tensors are exactly the layout's, each with its shape and its full data, with
// nothing after the last one. Leaves the position anywhere. The error text
// says what is wrong ("truncated file: tensor 'decoder.ln.bias' needs 256 bytes,
// 100 remain").
std::expected<WhisperHparams, std::string> check_whisper_model_file(std::FILE* file);

}  // namespace quirn
