/*
 * Walks a model file from front to back and compares it with a tensor list computed from the
 * file's own header. The header values are range-checked first, because the mel, vocabulary and
 * tensor steps all compute with them. Reads and skips go through one Reader, whose count of
 * remaining bytes turns a short file into an error and ends the tensor loop. Each tensor must then
 * be in the computed layout, be new, and match in shape and byte size before its data is skipped.
 */
#include "services/speech/whisper_model_format.h"

#include <fmt/format.h>
#include <ggml.h>
#include <sys/stat.h>

#include <map>
#include <set>

namespace quirn {

// Expects dimensions that passed check_hparams, which bounds both the block loops and 4 * n (at
// most 262144). The list has 11 tensors outside the blocks, 15 per encoder block and 24 per
// decoder block: 4 layers on each side give 11 + 60 + 96 = 167. The checker demands exactly this
// set, so a name added or dropped here changes which files are accepted.
std::vector<WhisperTensorLayout> whisper_tensor_layout(const WhisperHparams& h) {
  using C = WhisperTensorClass;
  const int32_t a = h.n_audio_state, t = h.n_text_state;
  std::vector<WhisperTensorLayout> out = {
      {"encoder.positional_embedding", {a, h.n_audio_ctx}, C::F32},
      {"encoder.conv1.weight", {3, h.n_mels, a}, C::Conv},
      {"encoder.conv1.bias", {1, a}, C::F32},
      {"encoder.conv2.weight", {3, a, a}, C::Conv},
      {"encoder.conv2.bias", {1, a}, C::F32},
      {"encoder.ln_post.weight", {a}, C::F32},
      {"encoder.ln_post.bias", {a}, C::F32},
  };
  auto attention = [&out](const std::string& p, int32_t n) {
    out.push_back({p + ".query.weight", {n, n}, C::Weight});
    out.push_back({p + ".query.bias", {n}, C::F32});
    // The key projection has no bias, unlike the other three, so attention adds seven tensors.
    out.push_back({p + ".key.weight", {n, n}, C::Weight});
    out.push_back({p + ".value.weight", {n, n}, C::Weight});
    out.push_back({p + ".value.bias", {n}, C::F32});
    out.push_back({p + ".out.weight", {n, n}, C::Weight});
    out.push_back({p + ".out.bias", {n}, C::F32});
  };
  // The prefix p ends with a dot, whereas attention adds its own: "encoder.blocks.0." becomes
  // "encoder.blocks.0.attn.query.weight".
  auto block = [&](const std::string& p, int32_t n, bool cross) {
    out.push_back({p + "mlp_ln.weight", {n}, C::F32});
    out.push_back({p + "mlp_ln.bias", {n}, C::F32});
    out.push_back({p + "mlp.0.weight", {n, 4 * n}, C::Weight});
    out.push_back({p + "mlp.0.bias", {4 * n}, C::F32});
    out.push_back({p + "mlp.2.weight", {4 * n, n}, C::Weight});
    out.push_back({p + "mlp.2.bias", {n}, C::F32});
    out.push_back({p + "attn_ln.weight", {n}, C::F32});
    out.push_back({p + "attn_ln.bias", {n}, C::F32});
    attention(p + "attn", n);
    if (cross) {
      out.push_back({p + "cross_attn_ln.weight", {n}, C::F32});
      out.push_back({p + "cross_attn_ln.bias", {n}, C::F32});
      attention(p + "cross_attn", n);
    }
  };
  for (int32_t i = 0; i < h.n_audio_layer; ++i) block(fmt::format("encoder.blocks.{}.", i), a, false);
  out.push_back({"decoder.positional_embedding", {t, h.n_text_ctx}, C::F32});
  out.push_back({"decoder.token_embedding.weight", {t, h.n_vocab}, C::Weight});
  out.push_back({"decoder.ln.weight", {t}, C::F32});
  out.push_back({"decoder.ln.bias", {t}, C::F32});
  for (int32_t i = 0; i < h.n_text_layer; ++i) block(fmt::format("decoder.blocks.{}.", i), t, true);
  return out;
}

namespace {

constexpr uint32_t MAGIC = 0x67676d6c;  // "ggml"
constexpr int32_t N_FFT_BINS = 201;     // 1 + 400 / 2: the only FFT size whisper.cpp computes
constexpr int32_t MIN_VOCAB = 51864;    // whisper.cpp's special token ids assume at least this
constexpr int32_t MAX_DIM = 1 << 16;    // far above any released model
constexpr int32_t MAX_LAYERS = 256;
constexpr uint32_t MAX_TOKEN_BYTES = 1 << 12;
constexpr int32_t MAX_NAME_BYTES = 1 << 10;

using Error = std::unexpected<std::string>;

// Sequential reads that know how much of the file is left.
class Reader {
 public:
  Reader(std::FILE* file, int64_t remaining) : file_(file), remaining_(remaining) {}

  int64_t remaining() const { return remaining_; }

  bool read(void* out, size_t size) {
    // The bound is tested before fread, and the count drops only after a full read.
    if (int64_t(size) > remaining_ || std::fread(out, 1, size, file_) != size) return false;
    remaining_ -= int64_t(size);
    return true;
  }
  bool skip(int64_t size) {
    // fseeko can move beyond the end of a file without failing, so only the comparison with
    // remaining_ detects missing data here.
    if (size > remaining_ || fseeko(file_, size, SEEK_CUR) != 0) return false;
    remaining_ -= size;
    return true;
  }
  template <typename T>
  bool value(T& out) {
    return read(&out, sizeof out);
  }

 private:
  std::FILE* file_;
  int64_t remaining_;
};

std::expected<void, std::string> check_hparams(const WhisperHparams& h) {
  auto in_range = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  // No decoder block means an empty KV cache: whisper.cpp then fails to create
  // a decoding state and crashes cleaning up after itself.
  if (!in_range(h.n_vocab, MIN_VOCAB, 1 << 20)) return Error(fmt::format("bad vocabulary size {}", h.n_vocab));
  if (!in_range(h.n_audio_ctx, 1, MAX_DIM) || !in_range(h.n_text_ctx, 16, MAX_DIM) ||
      !in_range(h.n_audio_state, 1, MAX_DIM) || !in_range(h.n_text_state, 1, MAX_DIM) ||
      !in_range(h.n_audio_head, 1, MAX_DIM) || !in_range(h.n_text_head, 1, MAX_DIM) ||
      !in_range(h.n_audio_layer, 0, MAX_LAYERS) || !in_range(h.n_text_layer, 1, MAX_LAYERS) ||
      !in_range(h.n_mels, 1, 1024)) {
    return Error("implausible model dimensions");
  }
  if (h.n_audio_state != h.n_text_state) {
    return Error(fmt::format("audio width {} differs from text width {}", h.n_audio_state, h.n_text_state));
  }
  // The range checks above have made both head counts at least 1, so neither remainder divides by
  // zero. A width of 384 passes with 6 heads and fails with 7, which leave 6 over.
  if (h.n_audio_state % h.n_audio_head != 0 || h.n_text_state % h.n_text_head != 0) {
    return Error("model width is not a multiple of the attention heads");
  }
  if (h.ftype < 0 || ggml_ftype_to_ggml_type(ggml_ftype(h.ftype % GGML_QNT_VERSION_FACTOR)) == GGML_TYPE_COUNT) {
    return Error(fmt::format("bad weight type {}", h.ftype));
  }
  return {};
}

ggml_type tensor_type(WhisperTensorClass c, ggml_type wtype) {
  switch (c) {
    case WhisperTensorClass::F32: return GGML_TYPE_F32;
    // Convolution weights never take a quantised type: with Q8_0 weights they are expected as F16,
    // and biases still as F32.
    case WhisperTensorClass::Conv: return wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    case WhisperTensorClass::Weight: return wtype;
  }
  return wtype;
}

bool valid_type(int32_t t) {
  // The range test comes first because ggml looks the sizes up by type number. A number in range
  // can still have a block size of 0, which would make tensor_bytes divide by zero.
  return t >= 0 && t < GGML_TYPE_COUNT && ggml_blck_size(ggml_type(t)) > 0 && ggml_type_size(ggml_type(t)) > 0;
}

// Bytes of a tensor of type t and shape ne, or -1 when rows do not fill whole blocks.
int64_t tensor_bytes(ggml_type t, const std::vector<int32_t>& ne) {
  const int64_t block = ggml_blck_size(t);
  if (ne.empty() || ne[0] % block != 0) return -1;
  int64_t rows = 1;
  for (size_t i = 1; i < ne.size(); ++i) rows *= ne[i];
  // Q8_0 packs 32 values into 34 bytes, so a row of 384 takes 12 blocks or 408 bytes, and shape
  // [384, 1536] takes 626688. A row of 100 does not fill its blocks and has already returned -1.
  return int64_t(ggml_row_size(t, ne[0])) * rows;
}

// Shapes compare with trailing 1s ignored ([4, 1] equals [4]).
std::vector<int32_t> trimmed(std::vector<int32_t> ne) {
  while (ne.size() > 1 && ne.back() == 1) ne.pop_back();
  // Leading 1s stay, so a bias of shape [1, 384] does not equal [384].
  return ne;
}

}  // namespace

std::expected<WhisperHparams, std::string> check_whisper_model_file(std::FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return Error("not a regular file");
  const off_t start = ftello(file);
  if (start < 0) return Error("file is not seekable");
  Reader in(file, int64_t(st.st_size) - start);
  const auto truncated = [](std::string_view where) { return Error(fmt::format("truncated file ({})", where)); };

  uint32_t magic = 0;
  if (!in.value(magic)) return truncated("header");
  if (magic != MAGIC) return Error("not a whisper.cpp model file (bad magic)");

  WhisperHparams h;
  // The list follows the order of the fields in the file; reordering it would put values into the
  // wrong dimensions.
  for (int32_t* field : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer, &h.n_text_ctx,
                         &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype}) {
    if (!in.value(*field)) return truncated("header");
  }
  if (auto ok = check_hparams(h); !ok) return Error(ok.error());

  int32_t n_mel = 0, n_fft = 0;
  if (!in.value(n_mel) || !in.value(n_fft)) return truncated("mel filters");
  // Matching both counts first also bounds the skip below: 80 x 201 floats are 64320 bytes.
  if (n_mel != h.n_mels || n_fft != N_FFT_BINS) {
    return Error(fmt::format("mel filter bank is {}x{}, expected {}x{}", n_mel, n_fft, h.n_mels, N_FFT_BINS));
  }
  if (!in.skip(int64_t(n_mel) * n_fft * int64_t(sizeof(float)))) return truncated("mel filters");

  int32_t n_tokens = 0;
  if (!in.value(n_tokens)) return truncated("vocabulary");
  if (n_tokens < 0 || n_tokens > h.n_vocab) {
    return Error(fmt::format("vocabulary lists {} tokens for a model of {}", n_tokens, h.n_vocab));
  }
  bool has_space = false;
  for (int32_t i = 0; i < n_tokens; ++i) {
    uint32_t len = 0;
    if (!in.value(len)) return truncated("vocabulary");
    if (len > MAX_TOKEN_BYTES) return Error(fmt::format("vocabulary token {} is {} bytes long", i, len));
    // Only one-byte tokens can be the space, so they alone are read; longer and empty ones are
    // skipped.
    if (len == 1) {
      char c = 0;
      if (!in.value(c)) return truncated("vocabulary");
      has_space = has_space || c == ' ';
    } else if (!in.skip(len)) {
      return truncated("vocabulary");
    }
  }
  // Transcription looks up the " " token unconditionally (blank suppression).
  if (!has_space) return Error("vocabulary has no \" \" token");

  // The remainder drops the quantisation version: 2007 % 1000 leaves 7, the Q8_0 file type.
  const ggml_type wtype = ggml_ftype_to_ggml_type(ggml_ftype(h.ftype % GGML_QNT_VERSION_FACTOR));
  std::map<std::string, const WhisperTensorLayout*> expected;
  const std::vector<WhisperTensorLayout> layout = whisper_tensor_layout(h);
  // The map points into layout, which must therefore stay unchanged while the map is used.
  for (const auto& t : layout) expected[t.name] = &t;
  std::set<std::string> seen;

  // The loop ends only when no byte is left, so stray bytes after the last tensor are parsed as
  // another header and rejected.
  while (in.remaining() > 0) {
    int32_t n_dims = 0, name_len = 0, type = 0;
    if (!in.value(n_dims) || !in.value(name_len) || !in.value(type)) return truncated("tensor header");
    // Both lengths are bounded before they size the vector and the string below.
    if (n_dims < 1 || n_dims > 4 || name_len < 1 || name_len > MAX_NAME_BYTES || !valid_type(type)) {
      return Error(fmt::format("bad tensor header after {} tensors", seen.size()));
    }
    std::vector<int32_t> ne(size_t(n_dims), 0);
    for (int32_t& n : ne) {
      if (!in.value(n)) return truncated("tensor header");
    }
    std::string name(size_t(name_len), '\0');
    if (!in.read(name.data(), name.size())) return truncated("tensor header");

    auto it = expected.find(name);
    if (it == expected.end()) return Error(fmt::format("unexpected tensor '{}'", name));
    if (!seen.insert(name).second) return Error(fmt::format("tensor '{}' appears twice", name));
    const WhisperTensorLayout& want = *it->second;
    // Comparing shapes before computing sizes keeps the multiplication in tensor_bytes to
    // dimensions the layout already bounds.
    if (trimmed(ne) != trimmed(want.ne)) return Error(fmt::format("tensor '{}' has the wrong shape", name));
    const int64_t bytes = tensor_bytes(ggml_type(type), ne);
    // The sign test is needed because both sides may be -1, when the model's width does not fill
    // whole blocks, and would then compare equal.
    if (bytes < 0 || bytes != tensor_bytes(tensor_type(want.type_class, wtype), want.ne)) {
      return Error(fmt::format("tensor '{}' has the wrong type", name));
    }
    // Tested ahead of skip so that the message can give both byte counts.
    if (bytes > in.remaining()) {
      return Error(fmt::format("truncated file: tensor '{}' needs {} bytes, {} remain", name, bytes, in.remaining()));
    }
    if (!in.skip(bytes)) return truncated("tensor data");
  }
  // Every name in seen is in the layout and was counted once, so equal sizes mean that no tensor
  // is missing.
  if (seen.size() != layout.size()) {
    return Error(fmt::format("model file holds {} of its {} tensors", seen.size(), layout.size()));
  }
  return h;
}

}  // namespace quirn
