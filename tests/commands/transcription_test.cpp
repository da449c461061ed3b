// The speech-model commands and recognition outside a dictation, on a
// generated model that always transcribes a known text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "fixtures/whisper_model_file.h"
#include "services/speech/vocabulary_prompt.h"
#include "support/model_hub_fixture.h"
#include "support/store_faults.h"
#include "support/test_app.h"

namespace quirn {
namespace {

using ::testing::StartsWith;
using testing::TestApp;

// Words follow the order of the list passed in, not their ids: id 2 comes before id 1 in the last
// case. An empty list gives no prompt at all rather than a sentence without words.
TEST(VocabularyPrompt, JoinsTheWordsInStoreOrder) {
  EXPECT_EQ(vocabulary_prompt({}), std::nullopt);
  EXPECT_EQ(vocabulary_prompt({{1, "Zebra", 0}}), "The following words may appear: Zebra.");
  EXPECT_EQ(vocabulary_prompt({{2, "Zebra", 0}, {1, "apple", 0}}), "The following words may appear: Zebra, apple.");
}

// The third field of a record is its creation time. It decides which words are kept when space
// runs out, while the output keeps the order of the list.
TEST(VocabularyPrompt, KeepsTheNewestWholeWordsWithinItsBudget) {
  // One byte over the limit for a single word; the next string is exactly at the limit and must be
  // accepted.
  const std::string long_word(VOCABULARY_WORD_MAX_BYTES + 1, 'x');
  const std::string longest(VOCABULARY_WORD_MAX_BYTES, 'y');
  // Words that cannot be used leave the others in place.
  EXPECT_EQ(vocabulary_prompt({{1, long_word, 5}, {2, "", 5}, {3, std::string("a\0b", 3), 5}}), std::nullopt);
  // The oversized word is dropped even though it is the newest (time 9), and the longest permitted
  // one is kept although it is the oldest (time 1).
  EXPECT_EQ(vocabulary_prompt({{1, long_word, 9}, {2, longest, 1}, {3, "ok", 2}}),
            "The following words may appear: " + longest + ", ok.");

  // Many words: the prompt stays within budget and holds the newest ones, in store order.
  std::vector<VocabularyRecord> many;
  // i / 10 gives ten words the same time, for instance w99990 to w99999 all get 9999, so equal
  // times are covered as well.
  for (int64_t i = 0; i < 100'000; ++i) many.push_back({i, "w" + std::to_string(i), i / 10});
  auto prompt = vocabulary_prompt(many);
  ASSERT_TRUE(prompt);
  EXPECT_LE(prompt->size(), VOCABULARY_PROMPT_MAX_BYTES);
  // The newest words are 6 bytes long, 8 with the comma and space, so a gap below 10 bytes leaves
  // room for one more word at the most.
  EXPECT_GT(prompt->size(), VOCABULARY_PROMPT_MAX_BYTES - 10);  // the budget is used, not wasted
  EXPECT_THAT(*prompt, ::testing::Not(::testing::HasSubstr(" w0,")));
  EXPECT_THAT(*prompt, ::testing::EndsWith(", w99998, w99999."));  // the newest, in store order
}

// No hub can be reached: any download attempt fails at once.
void unreachable_hub(AppConfig& config) {
  // A loopback address keeps the attempt on this machine.
  config.model_hub = "https://127.0.0.1:9/";
  config.whisper_threads = 1;
}

TEST(TranscriptionCommands, ModelPathAndPresence) {
  TestApp app(unreachable_hub);
  auto path = app.dir.path() / "models" / "ggml-base.en.bin";
  EXPECT_EQ(*app.call("get_model_path"), path.string());
  EXPECT_EQ(*app.call("is_model_downloaded"), false);

  // One byte short of the required size counts as absent. The files made here hold no real model,
  // so presence is decided by size, not by content.
  testing::make_file_of_size(path, 147'964'211 - 1);
  EXPECT_EQ(*app.call("is_model_downloaded"), false);
  testing::make_file_of_size(path, 147'964'211);
  EXPECT_EQ(*app.call("is_model_downloaded"), true);

  log::LogCapture log;
  EXPECT_EQ(*app.call("download_model"), path.string());  // present: no request, no event
  EXPECT_TRUE(log.contains("Command: download_model"));
  EXPECT_TRUE(app.shell->events().empty());
}

// The command logs its sample count first, then refuses the empty list, and the English engine is
// still unset afterwards. A list with a non-number in it is refused as well.
TEST(TranscriptionCommands, EmptyAudioIsRefusedBeforeAnyModelWork) {
  TestApp app(unreachable_hub);
  log::LogCapture log;
  auto reply = app.call("transcribe_audio", {{"audioData", Json::array()}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "No audio data provided");
  EXPECT_TRUE(log.contains("Command: transcribe_audio (0 samples)"));
  EXPECT_EQ(app.state->speech->english(), nullptr);
  EXPECT_FALSE(app.call("transcribe_audio", {{"audioData", {0.1, "loud"}}}));
}

TEST(TranscriptionCommands, AMissingModelThatCannotBeDownloadedIsReportedAndRetried) {
  TestApp app(unreachable_hub);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The samples are silence, but there are 1600 of them, so the call gets past the check for
    // empty audio and on to the model.
    auto reply = app.call("transcribe_audio", {{"audioData", std::vector<float>(1600, 0.0f)}});
    ASSERT_FALSE(reply);
    // The same error on the second pass shows that a failed attempt is not remembered as a
    // finished load.
    EXPECT_THAT(reply.error(), StartsWith("Failed to download model: "));
  }
  EXPECT_EQ(app.state->speech->english(), nullptr);
}

TEST(TranscriptionCommands, AModelFileOfAnotherSizeIsNamedWhenTheDownloadFails) {
  TestApp app(unreachable_hub);
  const auto path = app.dir.path() / "models" / "ggml-base.en.bin";
  testing::make_file_of_size(path, 1'000'000);
  // Both ways of fetching the model end in this same hint about the file found; just the start of
  // the message differs, with transcription putting "Failed to download model: " in front.
  const std::string found = fmt::format(
      ". The file \"{}\" is 1000000 bytes, but ggml-base.en.bin must be exactly 147964211 bytes: put the right file "
      "there, or download it when connected",
      path.string());
  // The sidebar's download and a dictation's first use.
  auto download = app.call("download_model");
  ASSERT_FALSE(download);
  EXPECT_THAT(download.error(), StartsWith("Request error: "));
  EXPECT_THAT(download.error(), ::testing::EndsWith(found));
  auto transcribe = app.call("transcribe_audio", {{"audioData", std::vector<float>(1600, 0.0f)}});
  ASSERT_FALSE(transcribe);
  EXPECT_THAT(transcribe.error(), StartsWith("Failed to download model: Request error: "));
  EXPECT_THAT(transcribe.error(), ::testing::EndsWith(found));
  EXPECT_EQ(std::filesystem::file_size(path), 1'000'000u);  // the person's file stays as it was
}

// Runs commands against a small generated model. SetUp writes the file before creating the app,
// whose configuration points straight at it, so no download is needed.
class EngineWhisperCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_scripted_whisper_model(model, {{"hello", "world"}});
    app = std::make_unique<TestApp>([&](AppConfig& config) {
      unreachable_hub(config);
      config.speech_model_override = model;
    });
  }
  // Order matters here: model is built from dir, and app comes last so that it is destroyed before
  // the directory it uses.
  testing::TempDir dir;
  std::filesystem::path model = dir / "scripted.bin";
  std::unique_ptr<TestApp> app;
};

TEST_F(EngineWhisperCommands, TranscribesWithTheEnglishEngineLoadedOnce) {
  auto reply = app->call("transcribe_audio", {{"audioData", std::vector<float>(16000, 0.0f)}});
  ASSERT_TRUE(reply) << reply.error();
  // The input is pure silence; the text comes from the script in the model, with its two words
  // joined by a space.
  EXPECT_EQ(*reply, "hello world");
  auto first = app->state->speech->english();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(app->call("transcribe_audio", {{"audioData", std::vector<float>(8000, 0.0f)}}));
  // The same pointer after a second call means the engine was reused, not loaded again.
  EXPECT_EQ(app->state->speech->english(), first);
  EXPECT_EQ(app->state->speech->multilingual(), nullptr);
}

TEST_F(EngineWhisperCommands, AHugeStoredVocabularyStillTranscribes) {
  // Enough letters in one word overflow the stack of whisper.cpp's tokenizer;
  // this many words once made the prompt take seconds.
  const auto db_file = app->state->db->path();
  // Fills the table directly in SQL with word1 to word100000, each with its number as creation
  // time, instead of making 100,000 command calls.
  testing::run_store_sql(db_file,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                         "INSERT INTO custom_vocabulary (word, created_at) SELECT 'word' || i, i FROM n");
  // 30,000 letters are accepted by the command; a word's length is dealt with when the prompt is
  // built, not when it is stored.
  ASSERT_TRUE(app->call("add_vocabulary_word", {{"word", std::string(30'000, 'q')}}));
  // SQLite writes the 50,000 zero bytes as 100,000 hex digits, all "0", and the replacement turns
  // them into one word of 100,000 letters.
  testing::run_store_sql(db_file,
                         "INSERT INTO custom_vocabulary (word) VALUES (replace(hex(zeroblob(50000)), '0', 'z'))");

  auto reply = app->call("transcribe_audio", {{"audioData", std::vector<float>(16000, 0.0f)}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_string());
}

TEST_F(EngineWhisperCommands, AnUnloadableModelLeavesTheCellEmpty) {
  // Overwrites the model after the app was created. The engine is loaded on first use, so the
  // damage is met by the call below.
  std::ofstream(model, std::ios::trunc) << "not a model";
  auto reply = app->call("transcribe_audio", {{"audioData", std::vector<float>(16000, 0.0f)}});
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error(), StartsWith("Failed to load Whisper: Failed to load model: "));
  EXPECT_EQ(app->state->speech->english(), nullptr);
}

}  // namespace
}  // namespace quirn
