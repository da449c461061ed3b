#include "lib/headless_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

std::vector<Json> run_lines(const std::filesystem::path& data, const std::string& input) {
  HeadlessOptions options;
  options.data_dir = data;
  std::istringstream in(input);
  std::ostringstream out, err;
  EXPECT_EQ(run_headless(options, in, out, err), 0) << err.str();
  std::vector<Json> lines;
  std::istringstream reader(out.str());
  for (std::string line; std::getline(reader, line);) lines.push_back(Json::parse(line));
  return lines;
}

Json reply_for(const std::vector<Json>& lines, int id) {
  for (const auto& l : lines)
    if (l.contains("id") && l["id"] == id) return l;
  return Json();
}

TEST(HeadlessHost, AnswersEveryRequestAndSurvivesBadInput) {
  testing::TempDir dir;
  auto lines = run_lines(dir.path(),
                         "{\"id\": 1, \"cmd\": \"add_vocabulary_word\", \"args\": {\"word\": \"Zebra\"}}\n"
                         "this is not json\n"
                         "{\"id\": 2, \"cmd\": \"no_such_command\"}\n"
                         "{\"id\": 3, \"cmd\": \"add_vocabulary_word\", \"args\": {}}\n"
                         "{\"id\": 4, \"args\": {}}\n"
                         "[1, 2]\n"
                         "\n"
                         "{\"id\": \"five\", \"cmd\": \"get_vocabulary\"}\n");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(reply_for(lines, 1)["ok"]["word"], "Zebra");
  EXPECT_EQ(lines[1].dump(), R"({"id":null,"error":"Invalid JSON request"})");
  EXPECT_EQ(reply_for(lines, 2)["error"], "Unknown command: no_such_command");
  EXPECT_THAT(reply_for(lines, 3)["error"].get<std::string>(), ::testing::HasSubstr("missing required key word"));
  EXPECT_TRUE(reply_for(lines, 4).contains("error"));
  EXPECT_EQ(lines[5]["id"], nullptr);
  EXPECT_EQ(lines[6]["id"], "five");
  EXPECT_EQ(lines[6]["ok"].size(), 1u);
}

TEST(HeadlessHost, KeepsDataAcrossRuns) {
  testing::TempDir dir;
  run_lines(dir.path(), R"({"id": 1, "cmd": "add_prompt", "args": {"title": "t", "content": "c", "tags": "[]"}})" "\n");
  auto lines = run_lines(dir.path(), R"({"id": 1, "cmd": "get_prompts"})" "\n");
  EXPECT_EQ(lines[0]["ok"][0]["title"], "t");
}

TEST(HeadlessHost, StartFailureIsReported) {
  testing::TempDir dir;
  std::ofstream(dir / "file") << "x";
  HeadlessOptions options;
  options.data_dir = dir / "file";
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(run_headless(options, in, out, err), 1);
  EXPECT_THAT(err.str(), ::testing::StartsWith("Failed to create DatabaseService: DirectoryCreationFailed("));
}

TEST(HeadlessHost, ParsesItsOptions) {
  const char* argv[] = {"quirn-headless", "--data-dir", "/tmp/x", "--window", "overlay", "--speech-model", "m.bin"};
  HeadlessOptions options;
  EXPECT_EQ(parse_headless_args(7, const_cast<char**>(argv), options), std::nullopt);
  EXPECT_EQ(options.data_dir, "/tmp/x");
  EXPECT_EQ(options.window, "overlay");
  EXPECT_EQ(options.speech_model, "m.bin");
  const char* bad[] = {"quirn-headless", "--data-dir"};
  EXPECT_NE(parse_headless_args(2, const_cast<char**>(bad), options), std::nullopt);
  const char* unknown[] = {"quirn-headless", "--frobnicate"};
  EXPECT_NE(parse_headless_args(2, const_cast<char**>(unknown), options), std::nullopt);
}

}  // namespace
}  // namespace quirn
