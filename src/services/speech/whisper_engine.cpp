/*
 * Loads a whisper.cpp model through a checked file handle and runs transcriptions on it, turning
 * library failures and exceptions into WhisperError values. Loading opens the file, verifies it,
 * rewinds it and feeds the same handle to the library through callbacks. Transcribing validates
 * the arguments, creates a decoding state, runs the decoder and joins the segment texts. Both
 * clear the thread's saved library error before calling into the library, so a message quoted on
 * failure does not come from an earlier call.
 */
#include "services/speech/whisper_engine.h"

#include <fmt/format.h>
#include <whisper.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>

#include "core/log.h"
#include "core/text.h"
#include "services/speech/whisper_model_format.h"

namespace quirn {

namespace {

constexpr std::string_view TARGET = "quirn_lib::services::whisper_engine";
constexpr std::string_view LIBRARY_TARGET = "whisper_cpp";

// whisper.cpp reports why a call failed only through its log callback. Its
// error lines are kept per thread so a failed call can quote them; warnings and
// errors also go to the log at DEBUG (our own error values carry the outcome),
// the library's progress chatter is dropped.
thread_local std::string LIBRARY_ERROR;
thread_local std::string LIBRARY_LINE;
thread_local ggml_log_level LIBRARY_LINE_LEVEL = GGML_LOG_LEVEL_NONE;

// The library may deliver one line in pieces. A piece with level CONT extends the buffered line
// and keeps its level; another level starts a new line. Nothing is evaluated until a newline
// arrives: "load" at ERROR followed by " failed\n" at CONT is stored as "load failed".
void on_library_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  if (level != GGML_LOG_LEVEL_CONT) {
    LIBRARY_LINE.clear();
    LIBRARY_LINE_LEVEL = level;
  }
  LIBRARY_LINE += text;
  if (LIBRARY_LINE.empty() || LIBRARY_LINE.back() != '\n') return;
  std::string line = text::trim(LIBRARY_LINE);
  LIBRARY_LINE.clear();
  if (LIBRARY_LINE_LEVEL == GGML_LOG_LEVEL_ERROR && !line.empty()) {
    LIBRARY_ERROR = line;
  }
  if (LIBRARY_LINE_LEVEL == GGML_LOG_LEVEL_ERROR || LIBRARY_LINE_LEVEL == GGML_LOG_LEVEL_WARN) {
    QLOG_DEBUG(LIBRARY_TARGET, "{}", line);
  }
}

void install_library_log() {
  static std::once_flag once;
  // The callback is process-wide state, so it is set once however many engines are loaded, even
  // from several threads at the same time.
  std::call_once(once, [] { whisper_log_set(on_library_log, nullptr); });
}

// The library's last error line on this thread since the previous call, or `fallback`.
std::string library_error_or(std::string fallback) {
  // A moved-from string has no specified content, so the clear below is what ensures that a
  // message is handed out just once.
  std::string message = std::move(LIBRARY_ERROR);
  LIBRARY_ERROR.clear();
  return message.empty() ? fallback : message;
}

std::string optional_debug(std::optional<std::string_view> value) {
  return value ? fmt::format("Some({:?})", *value) : "None";
}

// Text counts as valid when repairing it changes nothing.
bool is_utf8(std::string_view s) { return text::repair_utf8(s) == s; }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Feeds whisper.cpp from a file already checked by check_whisper_model_file.
// Should the file change underneath, short reads are zero-filled rather than
// leaving the library's buffers uninitialised.
whisper_model_loader file_loader(std::FILE* file) {
  whisper_model_loader loader{};
  loader.context = file;
  loader.read = [](void* ctx, void* output, size_t size) {
    const size_t got = std::fread(output, 1, size, static_cast<std::FILE*>(ctx));
    if (got < size) std::memset(static_cast<char*>(output) + got, 0, size - got);
    // The full size is reported even after a short read, because the rest of the buffer has been
    // zero-filled.
    return size;
  };
  loader.eof = [](void* ctx) { return std::feof(static_cast<std::FILE*>(ctx)) != 0; };
  // Does nothing because the File in load owns the handle; closing it here as well would close it
  // twice.
  loader.close = [](void*) {};
  return loader;
}

struct StateDeleter {
  void operator()(whisper_state* s) const { whisper_free_state(s); }
};

}  // namespace

WhisperEngine::Result<std::shared_ptr<WhisperEngine>> WhisperEngine::load(const std::filesystem::path& model_path,
                                                                          WhisperEngineOptions options) {
  QLOG_INFO(TARGET, "Loading Whisper model from {:?}", model_path.native());
  install_library_log();

  const std::string path = is_utf8(model_path.native()) ? model_path.native() : std::string();
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    // errno is read before the message is formatted, since later calls may overwrite it.
    const std::string reason = std::error_code(errno, std::generic_category()).message();
    return std::unexpected(WhisperError::model_load_failed(fmt::format("cannot open {:?}: {}", path, reason)));
  }
  auto checked = check_whisper_model_file(file.get());
  if (!checked) return std::unexpected(WhisperError::model_load_failed(std::move(checked.error())));
  // The check has read from this handle, and the library must begin at byte 0. Rewinding also
  // clears the end-of-file mark that the eof callback reports.
  std::rewind(file.get());

  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  params.dtw_aheads_preset = WHISPER_AHEADS_NONE;

  whisper_context* context = nullptr;
  LIBRARY_ERROR.clear();
  try {
    whisper_model_loader loader = file_loader(file.get());
    context = whisper_init_with_params_no_state(&loader, params);
  } catch (const std::exception& e) {
    return std::unexpected(WhisperError::model_load_failed(e.what()));
  } catch (...) {
    return std::unexpected(WhisperError::model_load_failed("unknown error in whisper.cpp"));
  }
  if (context == nullptr) {
    return std::unexpected(WhisperError::model_load_failed(library_error_or("whisper.cpp could not load the model")));
  }
  QLOG_INFO(TARGET, "Whisper model loaded successfully");
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<WhisperEngine>(new WhisperEngine(context, options));
}

// transcribe uses the context without taking a share in the engine, so a caller must keep its
// shared_ptr until the call returns.
WhisperEngine::~WhisperEngine() { whisper_free(context_); }

WhisperEngine::Result<std::string> WhisperEngine::transcribe(std::span<const float> samples,
                                                             std::optional<std::string_view> initial_prompt,
                                                             std::optional<std::string_view> language) const {
  QLOG_INFO(TARGET, "Transcribing {} samples (language: {})", samples.size(), optional_debug(language));
  auto fail = [](std::string message) {
    return std::unexpected(WhisperError::transcription_failed(std::move(message)));
  };

  // The library takes C strings: a NUL inside would silently cut the text short.
  if (language && language->find('\0') != std::string_view::npos) {
    return fail("language code contains a NUL character");
  }
  if (initial_prompt && initial_prompt->find('\0') != std::string_view::npos) {
    return fail("initial prompt contains a NUL character");
  }
  // whisper.cpp "succeeds" with no segments on no input; nothing was heard is an error here.
  if (samples.empty()) return fail("no audio samples");
  // The count is passed on as an int, and this bound keeps that cast from changing its value. At
  // 16 kHz it allows about 37 hours of audio.
  if (samples.size() > size_t(INT_MAX)) return fail("too many audio samples");

  // A string_view need not end in a NUL, so both texts are copied. The parameters keep only
  // pointers to these copies, which must therefore stay alive until decoding has finished.
  const std::string language_text(language.value_or(""));
  const std::string prompt_text(initial_prompt.value_or(""));

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.language = language ? language_text.c_str() : nullptr;
  params.translate = false;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.suppress_blank = true;
  params.suppress_nst = true;
  if (initial_prompt) {
    params.initial_prompt = prompt_text.c_str();
    QLOG_DEBUG(TARGET, "Using initial prompt: {}", *initial_prompt);
  }
  // Zero or a negative number leaves the thread count from the default parameters in place.
  if (options_.threads > 0) params.n_threads = options_.threads;

  LIBRARY_ERROR.clear();
  std::string text;
  try {
    // The state belongs to this call alone, which keeps overlapping calls apart on the shared
    // context. The unique_ptr frees it on the failure returns and on an exception too.
    std::unique_ptr<whisper_state, StateDeleter> state(whisper_init_state(context_));
    if (!state) return fail(library_error_or("could not create a decoding state"));

    const int rc = whisper_full_with_state(context_, state.get(), params, samples.data(), int(samples.size()));
    // The numeric code appears in the error only when the library logged no error line on this
    // thread.
    if (rc != 0) return fail(library_error_or(fmt::format("whisper.cpp returned {}", rc)));

    const int segments = whisper_full_n_segments_from_state(state.get());
    QLOG_DEBUG(TARGET, "Got {} segments", segments);
    for (int i = 0; i < segments; ++i) {
      const char* segment = whisper_full_get_segment_text_from_state(state.get(), i);
      // A segment that is not valid UTF-8 is left out whole while the others are kept, so the
      // joined text consists of valid pieces only.
      if (segment == nullptr || !is_utf8(segment)) continue;
      text += segment;
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unknown error in whisper.cpp");
  }

  std::string trimmed = text::trim(text);
  QLOG_INFO(TARGET, "Transcription complete: \"{}\"", trimmed);
  return trimmed;
}

}  // namespace quirn
