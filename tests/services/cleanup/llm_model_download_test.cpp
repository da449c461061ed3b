/*
 * Checks the address and size of the LLM model file, and its download from a local test server
 * into a models folder. A download reports progress through shell events and log lines, and a
 * second one for a file already present stops before any request. The tests use a small served
 * file in place of the real model, passed as the last argument.
 */
#include "services/cleanup/llm_model_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "support/model_hub_fixture.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::llm_cleanup";

TEST(LlmModelFile, IsTheQwenFileAtItsExactSize) {
  EXPECT_EQ(LLM_MODEL.url(DEFAULT_MODEL_HUB),
            "https://huggingface.co/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/qwen2.5-0.5b-instruct-q4_k_m.gguf");
  testing::TempDir dir;
  // The sizes lie on both sides of the exact length: 491,400,031 bytes is one short and already
  // counts as absent.
  for (auto [size, present] : {std::pair{491'400'032ull, true}, {491'400'031ull, false}, {385'990'000ull, false}}) {
    testing::make_file_of_size(dir / LLM_MODEL.name, size);
    EXPECT_EQ(is_llm_model_present(dir.path()), present) << size;
  }
}

class LlmModelDownloadTest : public testing::ModelHubFixture {
 protected:
  std::filesystem::path models_dir() const { return data_dir / "models"; }
  // Served under the path that the real model's address uses, so the request only succeeds if the
  // download builds that path from the server's base address.
  ModelFile file = serve("tiny.gguf", "/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/", testing::model_bytes(70'000));
};

TEST_F(LlmModelDownloadTest, DownloadsWithItsOwnEventAndLogLines) {
  log::LogCapture logs;
  auto path = download_llm_model(*downloader, server.url(), models_dir(), &shell, file);
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(*path, models_dir() / "tiny.gguf");
  EXPECT_TRUE(is_llm_model_present(models_dir(), file));
  ASSERT_FALSE(shell.events().empty());
  for (const auto& [name, payload] : shell.events()) EXPECT_EQ(name, "llm-model-download-progress");
  EXPECT_EQ(shell.events().back().second["percentage"], 100.0);

  auto lines = logs.messages(TARGET);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(),
            "Downloading LLM model from " + server.url("/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/tiny.gguf"));
  // Second to last because the success line follows it; 70000 of 70000 bytes gives the 100.0%.
  EXPECT_EQ(lines[lines.size() - 2], "LLM download progress: 100.0% (70000/70000)");
  EXPECT_EQ(lines.back(), fmt::format("LLM model downloaded successfully to \"{}\"", path->string()));

  logs.clear();
  // A fresh shell, because the first one still holds the events of the real download.
  FakeShell quiet;
  EXPECT_EQ(download_llm_model(*downloader, server.url(), models_dir(), &quiet, file), *path);
  EXPECT_EQ(logs.messages(TARGET),
            std::vector<std::string>{fmt::format("LLM model already exists at \"{}\"", path->string())});
  EXPECT_TRUE(quiet.events().empty());
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(LlmModelDownloadTest, NotFoundCreatesNoFile) {
  // The server has only tiny.gguf, so the changed name is answered with 404. The models folder is
  // still created, but no partial file may remain in it.
  file.name = "missing.gguf";
  auto path = download_llm_model(*downloader, server.url(), models_dir(), &shell, file);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().display(), "Download failed: HTTP error: 404 Not Found");
  EXPECT_TRUE(std::filesystem::is_directory(models_dir()));
  EXPECT_TRUE(std::filesystem::is_empty(models_dir()));
}

}  // namespace
}  // namespace quirn
