/*
 * Checks which model file LlmCleanup uses, when it runs the model, and how the runner's reply
 * becomes text or an error. The fixture builds it over a temporary folder and a fake runner, so a
 * test sets the model file's length and the reply, calls cleanup_text, then reads the result, the
 * recorded runner calls and the log. Together the tests fix the order of the steps: blank text
 * goes straight back, a missing model is an error, text of fillers alone gives an empty result,
 * and only then does the runner get a prompt.
 */
#include "services/cleanup/llm_cleanup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/log.h"
#include "support/fake_local_model_runner.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using testing::FakeLocalModelRunner;
using testing::TempDir;

class LlmCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override { cleanup = std::move(*LlmCleanup::create(dir.path(), runner)); }

  // Gives the model file an exact length and no meaningful content. The folder must be made first
  // because an output stream creates no directories, and the stream must be closed before the
  // resize, which needs an existing file. Opening it again truncates, so a second call replaces
  // the earlier length.
  void write_model(std::uintmax_t size) {
    std::filesystem::create_directories(dir / "models");
    { std::ofstream(cleanup->model_path()); }
    std::filesystem::resize_file(cleanup->model_path(), size);  // sparse: no real bytes written
  }

  // Declared first and so destroyed last: the folder outlives the cleanup that points into it.
  TempDir dir;
  // Shared with the cleanup, so a test can still change the reply and read the calls after create.
  std::shared_ptr<FakeLocalModelRunner> runner = std::make_shared<FakeLocalModelRunner>();
  std::unique_ptr<LlmCleanup> cleanup;
};

TEST_F(LlmCleanupTest, ModelFileLivesInTheModelsFolder) {
  EXPECT_EQ(cleanup->models_dir(), dir / "models");
  EXPECT_EQ(cleanup->model_path(), dir / "models" / "qwen2.5-0.5b-instruct-q4_k_m.gguf");
  EXPECT_FALSE(std::filesystem::exists(dir / "models"));  // nothing created
  // Without a data folder the failure comes from create itself, before there is an object to ask
  // for a cleanup.
  auto none = LlmCleanup::create(std::nullopt, runner);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "Could not determine app data directory");
}

TEST_F(LlmCleanupTest, DownloadedMeansTheFullVerifiedLength) {
  EXPECT_FALSE(cleanup->is_model_downloaded());
  write_model(385'989'999);
  EXPECT_FALSE(cleanup->is_model_downloaded());
  // A partial file still counts as present for a cleanup: the runner is asked
  // to load it.
  EXPECT_TRUE(cleanup->cleanup_text("hello", "general", "us", std::nullopt));
  EXPECT_EQ(runner->calls.size(), 1u);
  // One byte short is refused and the exact length accepted. The file holds only zero bytes both
  // times, so the answer rests on length and not on content.
  write_model(491'400'031);
  EXPECT_FALSE(cleanup->is_model_downloaded());
  write_model(491'400'032);
  EXPECT_TRUE(cleanup->is_model_downloaded());
}

TEST_F(LlmCleanupTest, BlankTextIsReturnedAsItIsWithoutAnyCheck) {
  log::LogCapture logs;
  auto r = cleanup->cleanup_text("   ", "general", "us", std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "   ");
  EXPECT_TRUE(logs.messages().empty());
  EXPECT_TRUE(runner->calls.empty());
}

// The same text gives an empty result once a model file exists, so the file is looked for before
// the fillers are stripped.
TEST_F(LlmCleanupTest, MissingModelIsModelNotFound) {
  auto r = cleanup->cleanup_text("um uh", "general", "us", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Model not found. Please download the LLM model first.");
}

TEST_F(LlmCleanupTest, OnlyFillersGiveEmptyTextWithoutARun) {
  // Ten bytes are enough, since a cleanup needs the file to exist and not to have its full length.
  write_model(10);
  log::LogCapture logs;
  auto r = cleanup->cleanup_text("um uh", "general", "us", std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
  EXPECT_TRUE(runner->calls.empty());
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(LlmCleanupTest, RunsTheModelOnTheChatPromptOfTheStrippedText) {
  write_model(10);
  runner->reply = std::string("\n  Send it today.  \n");
  log::LogCapture logs;
  // The leading "um" goes together with its comma, while "you know" leaves the commas on both
  // sides, hence "send it, , today". The model is given that text as it is.
  auto r = cleanup->cleanup_text("um, send it, you know, today", "email", "uk", std::string("Brief."));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "Send it today.");
  ASSERT_EQ(runner->calls.size(), 1u);
  EXPECT_EQ(runner->calls[0].model, cleanup->model_path());
  // The expected prompt is built with the production helpers, so this checks which arguments and
  // text go in, not the wording of the prompt.
  EXPECT_EQ(runner->calls[0].prompt,
            cleanup_prompts::chat_prompt(LlmCleanup::build_system_prompt("email", "uk", std::string("Brief.")),
                                         "send it, , today"));
  EXPECT_EQ(logs.messages("quirn_lib::services::llm_cleanup"),
            (std::vector<std::string>{"Cleaning up transcription with local LLM",
                                      "Input text (fillers stripped): send it, , today",
                                      "Cleaned text: Send it today."}));
}

TEST_F(LlmCleanupTest, RunnerErrorsPassThroughWithoutACleanedLine) {
  write_model(10);
  runner->reply = std::unexpected(LlmError::model_load_failed("BackendAlreadyInitialized"));
  log::LogCapture logs;
  auto r = cleanup->cleanup_text("hello", "general", "us", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Failed to load model: BackendAlreadyInitialized");
  EXPECT_FALSE(logs.contains_substring("Cleaned text"));
}

TEST_F(LlmCleanupTest, ADamagedModelThatFailsToLoadIsMovedAsideForANewDownload) {
  write_model(4096);  // not the verified bytes
  // The damage verdict needs both a failed load and a file that is not the verified one. The next
  // part keeps the bad file but changes the failure, and nothing is moved.
  runner->reply = std::unexpected(LlmError::model_load_failed("llama_model_load_from_file failed"));
  auto r = cleanup->cleanup_text("hello", "general", "us", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Failed to load model: llama_model_load_from_file failed (the model file was damaged and has been moved "
            "aside; it will be downloaded again)");
  EXPECT_FALSE(std::filesystem::exists(cleanup->model_path()));
  // The suffix is added to the whole file name, which frees the original path for the next
  // download.
  EXPECT_TRUE(std::filesystem::exists(cleanup->model_path().string() + ".damaged"));

  // A busy model library says nothing about the file; a given file is never moved.
  write_model(10);
  runner->reply = std::unexpected(LlmError::model_load_failed("BackendAlreadyInitialized"));
  EXPECT_FALSE(cleanup->cleanup_text("hello", "general", "us", std::nullopt));
  EXPECT_TRUE(std::filesystem::exists(cleanup->model_path()));
  auto file = dir / "tiny.gguf";
  { std::ofstream(file) << "x"; }
  // The third argument replaces the model path. The load fails here too, but the error text stays
  // bare and the file stays where it is.
  auto given = std::move(*LlmCleanup::create(dir.path(), runner, file));
  runner->reply = std::unexpected(LlmError::model_load_failed("bad magic"));
  EXPECT_EQ(given->cleanup_text("hi", "general", "us", std::nullopt).error().display(),
            "Failed to load model: bad magic");
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(LlmCleanupTest, AGivenModelFileStandsInForTheDownloadedOne) {
  auto file = dir / "tiny.gguf";
  auto given = std::move(*LlmCleanup::create(dir.path(), runner, file));
  EXPECT_EQ(given->model_path(), file);
  // A given file has no expected length: it counts as downloaded as soon as it exists, here with a
  // single byte.
  EXPECT_FALSE(given->is_model_downloaded());
  { std::ofstream(file) << "x"; }
  EXPECT_TRUE(given->is_model_downloaded());
  EXPECT_TRUE(given->cleanup_text("hi", "general", "us", std::nullopt));
  EXPECT_EQ(runner->calls.at(0).model, file);
}

TEST(LlmError, DisplayAndDebugTexts) {
  struct Case {
    LlmError error;
    const char* display;
    // The debug text puts the detail in quotes and parentheses after the kind; a kind without a
    // detail is its bare name.
    const char* debug;
  } cases[] = {
      {LlmError::model_not_found(), "Model not found. Please download the LLM model first.", "ModelNotFound"},
      {LlmError::model_load_failed("BackendAlreadyInitialized"), "Failed to load model: BackendAlreadyInitialized",
       "ModelLoadFailed(\"BackendAlreadyInitialized\")"},
      {LlmError::inference_failed("x"), "Inference failed: x", "InferenceFailed(\"x\")"},
      {LlmError::no_data_dir(), "Could not determine app data directory", "NoDataDir"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
}  // namespace quirn
