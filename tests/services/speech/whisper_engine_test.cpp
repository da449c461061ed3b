// Speech recognition over generated models. Every test here runs whisper.cpp
// with one thread, and all of them sit in the EngineWhisper suite so they run
// one after another (ggml's worker threads spin).
#include "services/speech/whisper_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "core/text.h"
#include "fixtures/whisper_model_file.h"
#include "platform/linux/child_process.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace quirn {
namespace {

using testing::ScriptedWhisperModel;
using testing::TempDir;

// Both direct calls to load and the fixture's helper pass these options, so no engine here starts
// with the library's own choice of thread count.
constexpr WhisperEngineOptions ONE_THREAD{.threads = 1};

// A second of a gliding tone with a little deterministic noise: enough for the
// encoder to have something to look at.
std::vector<float> test_audio(size_t n = 16000) {
  std::vector<float> samples(n);
  // A fixed start value makes the noise the same on each run and platform. The unsigned
  // multiply-and-add wraps modulo 2^32, which is well defined.
  uint32_t noise = 12345;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / 16000.0;
    noise = noise * 1664525u + 1013904223u;
    // The phase (300 + 400t)t gives a pitch of 300 + 800t Hz, so one second glides from 300 to
    // 1100 Hz. The shift leaves 24 bits, which the division maps to [0, 1), so the noise stays
    // within ±0.025 and the sum within ±0.425, clear of clipping.
    samples[i] = float(0.4 * std::sin(2 * M_PI * (300 + 400 * t) * t) + 0.05 * (double(noise >> 8) / (1 << 24) - 0.5));
  }
  return samples;
}

// A file that cannot be opened reads as an empty string, not as an error, so callers must check
// for emptiness where that matters.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// caller goes on to load it.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// GoogleTest builds a new fixture for each test, so model files are not shared between tests. An
// engine held in a test body is released before dir_ goes away.
class EngineWhisper : public ::testing::Test {
 protected:
  // Records a failure but returns null, since a fatal ASSERT cannot be used in a function with a
  // return value. Callers therefore assert on the pointer before using it.
  std::shared_ptr<WhisperEngine> load_ok(const std::filesystem::path& path) {
    auto engine = WhisperEngine::load(path, ONE_THREAD);
    EXPECT_TRUE(engine.has_value()) << (engine ? "" : engine.error().display());
    return engine ? *engine : nullptr;
  }

  std::filesystem::path scripted(const ScriptedWhisperModel& script, const std::string& name = "scripted.bin") {
    auto path = dir_ / name;
    testing::write_scripted_whisper_model(path, script);
    return path;
  }

  TempDir dir_;
};

TEST_F(EngineWhisper, TranscribesWhatTheModelSays) {
  // The capture starts before the load, so the two loading lines belong to the expected list
  // further down.
  log::LogCapture log;
  const auto path = scripted({.words = {"Quirn", "hears", "you."}});
  auto engine = load_ok(path);
  ASSERT_TRUE(engine);
  const auto audio = test_audio();

  for (std::optional<std::string_view> language :
       {std::optional<std::string_view>("en"), std::optional<std::string_view>()}) {
    auto text = engine->transcribe(audio, std::nullopt, language);
    ASSERT_TRUE(text.has_value()) << text.error().display();
    EXPECT_EQ(*text, "Quirn hears you.");
  }

  const std::string target = "quirn_lib::services::whisper_engine";
  // The whole list is compared, so an extra, missing or reordered line fails. It also pins how an
  // absent language is logged: None, against Some("en").
  EXPECT_EQ(log.messages(target), (std::vector<std::string>{
                                      fmt::format("Loading Whisper model from {:?}", path.string()),
                                      "Whisper model loaded successfully",
                                      "Transcribing 16000 samples (language: Some(\"en\"))",
                                      "Got 1 segments",
                                      "Transcription complete: \"Quirn hears you.\"",
                                      "Transcribing 16000 samples (language: None)",
                                      "Got 1 segments",
                                      "Transcription complete: \"Quirn hears you.\"",
                                  }));
}

TEST_F(EngineWhisper, InitialPromptPrecedesTheTranscript) {
  // With a one-token prompt the decoder sees <|startofprev|>, the prompt and
  // <|startoftranscript|> first, so text generation starts at position 3.
  auto engine = load_ok(scripted({.words = {"after", "prompt"}, .first_position = 3}));
  ASSERT_TRUE(engine);
  // The prompt is the text of one vocabulary token, which is what makes the count of three leading
  // tokens hold. A longer prompt would move the start of the text past position 3.
  const std::string prompt = testing::whisper_token_text(1234);
  log::LogCapture log;

  auto with_prompt = engine->transcribe(test_audio(), prompt, "en");
  ASSERT_TRUE(with_prompt.has_value()) << with_prompt.error().display();
  EXPECT_EQ(*with_prompt, "after prompt");
  EXPECT_TRUE(log.contains("Using initial prompt: " + prompt));

  // Without a prompt the text starts before position 3, so the script no longer lines up. This
  // shows that the match above came from prompt tokens reaching the decoder, not just from the log
  // line.
  auto without = engine->transcribe(test_audio(), std::nullopt, "en");
  ASSERT_TRUE(without.has_value());
  EXPECT_NE(*without, "after prompt");
}

TEST_F(EngineWhisper, OneEngineServesOverlappingCalls) {
  auto engine = load_ok(scripted({.words = {"both", "threads"}}));
  ASSERT_TRUE(engine);
  const auto audio = test_audio();
  std::string first, second;
  // Each thread writes its own string, and neither is read until after the join. An error becomes
  // the word "failed", so it shows up as a plain mismatch.
  std::thread other([&] { first = engine->transcribe(audio, std::nullopt, "en").value_or("failed"); });
  second = engine->transcribe(audio, std::nullopt, "en").value_or("failed");
  other.join();
  EXPECT_EQ(first, "both threads");
  EXPECT_EQ(second, "both threads");
}

TEST_F(EngineWhisper, RefusesInputTheLibraryCannotTake) {
  auto engine = load_ok(scripted({.words = {"unused"}}));
  ASSERT_TRUE(engine);
  using namespace std::string_view_literals;
  struct Case {
    std::vector<float> samples;
    std::optional<std::string_view> prompt, language;
    std::string display;
  };
  // The sv suffix keeps the embedded NUL: "e\0n"sv has three characters, while the same literal
  // taken as a C string would end after "e" and the case would test nothing.
  const std::vector<Case> cases = {
      {{}, std::nullopt, "en", "Transcription failed: no audio samples"},
      {test_audio(), std::nullopt, "e\0n"sv, "Transcription failed: language code contains a NUL character"},
      {test_audio(), "Zebra\0crossing"sv, "en", "Transcription failed: initial prompt contains a NUL character"},
  };
  for (const Case& c : cases) {
    auto result = engine->transcribe(c.samples, c.prompt, c.language);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, WhisperError::Kind::TranscriptionFailed);
    EXPECT_EQ(result.error().display(), c.display);
  }
  // The engine is still usable afterwards.
  EXPECT_EQ(engine->transcribe(test_audio(), std::nullopt, "en").value_or("?"), "unused");
}

TEST_F(EngineWhisper, BadModelFilesGiveLoadErrors) {
  const auto good_path = scripted({.words = {"fine"}}, "good.bin");
  const std::string good = read_file(good_path);
  // A tensor header is three 4-byte fields and, for this two-dimensional tensor, two 4-byte sizes,
  // followed by the name. The header thus starts 20 bytes before the name: a name found at 1020
  // gives 1000.
  const size_t tensors_start = good.find("encoder.positional_embedding") - 3 * 4 - 2 * 4;  // its header's start

  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // nullopt: no file at all
    std::string detail_part;
  };
  std::string bad_width = good;
  // The header is a row of 4-byte integers, so byte 12 opens the fourth, after the magic and two
  // others. XOR with a nonzero value is sure to change it.
  bad_width[4 * 3] ^= 0x7f;  // n_audio_state no longer equals n_text_state
  std::string unknown_tensor = good;
  // The new name has the same 15 characters, so the stored name length and all later offsets stay
  // right and the name is the sole thing wrong.
  unknown_tensor.replace(unknown_tensor.find("decoder.ln.bias"), 15, "decoder.xx.bias");
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "No such file or directory"},
      {"empty", "", "truncated file (header)"},
      {"text", "this is not a model, just some text that happens to sit here\n", "bad magic"},
      {"header only", good.substr(0, 30), "truncated file (header)"},
      {"inside the vocabulary", good.substr(0, 80000), "truncated file (vocabulary)"},
      {"no tensors", good.substr(0, tensors_start), "holds 0 of its"},
      {"inside tensor data", good.substr(0, tensors_start + 1000),
       "truncated file: tensor 'encoder.positional_embedding'"},
      {"last byte missing", good.substr(0, good.size() - 1), "truncated file: tensor '"},
      {"trailing bytes", good + "junk", "truncated file (tensor header)"},
      {"inconsistent widths", bad_width, "differs from text width"},
      {"unknown tensor", unknown_tensor, "unexpected tensor 'decoder.xx.bias'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "model.bin";
    // Clears what the previous case left, so that "missing" really finds no file wherever it
    // stands in the list.
    std::filesystem::remove(path);
    if (c.bytes) write_file(path, *c.bytes);
    auto engine = WhisperEngine::load(path, ONE_THREAD);
    ASSERT_FALSE(engine.has_value());
    EXPECT_EQ(engine.error().kind, WhisperError::Kind::ModelLoadFailed);
    EXPECT_TRUE(engine.error().display().starts_with("Failed to load model: ")) << engine.error().display();
    EXPECT_NE(engine.error().display().find(c.detail_part), std::string::npos) << engine.error().display();
  }
  // The untouched file loads, so the cases above fail for their own reason.
  EXPECT_TRUE(load_ok(good_path));
}

TEST_F(EngineWhisper, NonUtf8PathLoadsAsTheEmptyPath) {
  // The file does exist under this name, so the "No such file" error below comes from the path
  // turning into an empty string, not from a missing model.
  const std::filesystem::path path = dir_ / std::string("mod\xff\xfe.bin");
  testing::write_scripted_whisper_model(path, {.words = {"x"}});
  auto engine = WhisperEngine::load(path, ONE_THREAD);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().display(), "Failed to load model: cannot open \"\": No such file or directory");
}

// The reference: whisper.cpp's own command-line tool, built from the same
// source and on the same ggml as the engine (QUIRN_WHISPER_CLI names another).
std::filesystem::path whisper_cli_path() {
  // A variable that is set but empty counts as unset and falls through to the built tool.
  if (const char* env = std::getenv("QUIRN_WHISPER_CLI"); env && *env) return env;
  return QUIRN_WHISPER_CLI_BIN;
}

TEST_F(EngineWhisper, MatchesWhisperCliOnRandomModel) {
  const auto cli = whisper_cli_path();
  if (!std::filesystem::exists(cli)) {
    GTEST_SKIP() << "reference whisper-cli not found at " << cli
                 << ": build the whisper-cli target (or set QUIRN_WHISPER_CLI)";
  }
  testing::WhisperModelDims dims = testing::WhisperModelDims::tiny();
  const auto model = dir_ / "random.bin";
  testing::write_random_whisper_model(model, dims, 7);
  auto engine = load_ok(model);
  ASSERT_TRUE(engine);

  for (size_t seconds : {1, 3}) {
    SCOPED_TRACE(seconds);
    const std::vector<float> audio = test_audio(16000 * seconds);
    const auto wav = dir_ / "audio.wav";
    testing::write_wav_f32(wav, 16000, 1, audio);  // float samples reach whisper-cli unchanged

    auto ours = engine->transcribe(audio, std::nullopt, "en");
    ASSERT_TRUE(ours.has_value()) << ours.error().display();

    const auto out = dir_ / "cli";
    // Beam size and best-of are both 1, which leaves plain greedy decoding on one thread without
    // the GPU. The -of path has no extension; the tool adds .txt, which is why the result is read
    // from that name.
    const auto run = run_child({cli.string(), "-m",   model.string(), "-f",    wav.string(), "-t",        "1",
                                "-l",         "en",   "-bs",          "1",     "-bo",        "1",         "-ng",
                                "-nfa",       "-sns", "-np",          "-otxt", "-of",        out.string()},
                               "", std::chrono::minutes(2));
    ASSERT_TRUE(run.has_value()) << run.error().detail;
    ASSERT_TRUE(run->succeeded()) << run->failure_text();
    // whisper-cli writes each segment's text on its own line.
    std::string theirs = read_file(out.string() + ".txt");
    // Newlines are erased, not turned into spaces, so segments join with just the spacing they
    // carry: " a\n b\n" becomes " a b", and after trimming "a b".
    std::erase(theirs, '\n');
    theirs = text::trim(theirs);

    // Guards the comparison below: two empty texts would be equal, and a missing .txt file also
    // reads as empty.
    EXPECT_FALSE(ours->empty());
    EXPECT_EQ(*ours, theirs);
  }
}

}  // namespace
}  // namespace quirn
