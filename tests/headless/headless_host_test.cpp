#include "headless/headless_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.h"
#include "dispatch/request_line.h"
#include "support/headless_process.h"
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

TEST(HeadlessHost, RefusesRequestsOverTheLimitsAndGoesOn) {
  testing::TempDir dir;
  const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
  std::string input;
  input += R"({"id":1,"cmd":"get_llm_model_name","args":{"x":)" + deep + "}}\n";
  input += R"({"id":)" + deep +
           R"(,"cmd":"get_llm_model_name"})"
           "\n";
  input += R"({"id":3,"other":)" + deep +
           R"(,"cmd":"get_llm_model_name","args":{}})"
           "\n";
  input += R"({"id":4,"cmd":"get_llm_model_name","args":")" + std::string(MAX_REQUEST_BYTES, 'a') + "\"}\n";
  input += R"({"id":5,"cmd":"get_llm_model_name"})"
           "\n";
  auto lines = run_lines(dir.path(), input);
  ASSERT_EQ(lines.size(), 5u);
  const char* too_deep = "Request nested too deeply: the limit is 64 levels";
  EXPECT_EQ(lines[0].dump(), Json({{"id", 1}, {"error", too_deep}}).dump());
  EXPECT_EQ(lines[1].dump(), Json({{"id", nullptr}, {"error", too_deep}}).dump());
  EXPECT_EQ(lines[2].dump(), Json({{"id", 3}, {"error", too_deep}}).dump());
  EXPECT_EQ(lines[3].dump(), Json({{"id", 4}, {"error", "Request too large: the limit is 67108864 bytes"}}).dump());
  EXPECT_EQ(lines[4].dump(), R"({"id":5,"ok":"Qwen2.5-0.5B-Instruct"})");
}

TEST(HeadlessHost, AnswersObjectsWithManyKeysPromptly) {
  // 160,000 keys in one request: reading them must not hold the host for the
  // tens of seconds that inserting them one by one into ordered objects takes.
  testing::TempDir dir;
  testing::HeadlessProcess::Options options;
  options.args = {"--data-dir", dir.path().string()};
  options.timeout = std::chrono::seconds(10);
  auto host = testing::HeadlessProcess::start(options);
  ASSERT_TRUE(host) << host.error();
  std::string line = R"({"id":1000,"cmd":"get_llm_model_name","args":{)";
  for (int i = 0; i < 160'000; ++i) line += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
  line += "}}";
  ASSERT_TRUE((*host)->send_line(line));
  auto reply = (*host)->wait_reply(1000);
  ASSERT_TRUE(reply) << "no reply within 10 s";
  EXPECT_EQ((*reply)["ok"], "Qwen2.5-0.5B-Instruct");
  EXPECT_EQ((*host)->call("get_llm_model_name"), Json("Qwen2.5-0.5B-Instruct"));
}

TEST(HeadlessHost, UserTextCannotForgeLogLines) {
  testing::TempDir dir;
  testing::HeadlessProcess::Options options;
  options.args = {"--data-dir", dir.path().string()};
  options.log_file = dir / "log.txt";
  auto host = testing::HeadlessProcess::start(options);
  ASSERT_TRUE(host) << host.error();
  const std::string forged = "2026-01-01T00:00:00.000Z ERROR quirn_lib::services::database: forged";
  for (const char* separator : {"\n", "\r\n", "\r", "\x1b[1A"}) {
    ASSERT_TRUE((*host)->call("add_vocabulary_word", {{"word", std::string("Zebra") + separator + forged}}));
    ASSERT_TRUE((*host)->call("add_prompt",
                              {{"title", std::string("T") + separator + forged}, {"content", "c"}, {"tags", "[]"}}));
  }
  (*host)->close_input();
  ASSERT_EQ((*host)->wait_exit(std::chrono::seconds(10)), 0);
  auto log = (*host)->log_text();
  EXPECT_NE(log.find("Command: add_vocabulary_word (Zebra\\n" + forged + ")"), std::string::npos) << log;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_NE(line.rfind(forged, 0), 0u) << line;
  }
}

TEST(HeadlessHost, KeepsDataAcrossRuns) {
  testing::TempDir dir;
  run_lines(dir.path(), R"({"id": 1, "cmd": "add_prompt", "args": {"title": "t", "content": "c", "tags": "[]"}})"
                        "\n");
  auto lines = run_lines(dir.path(), R"({"id": 1, "cmd": "get_prompts"})"
                                     "\n");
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
  EXPECT_EQ(err.str(), "Quirn cannot start on this data folder: Failed to create the data folder " +
                           (dir / "file").string() + ": Not a directory (os error 20)\n");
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
  const char* help[] = {"quirn-headless", "-h", "--frobnicate"};
  HeadlessOptions asked;
  EXPECT_EQ(parse_headless_args(3, const_cast<char**>(help), asked), std::nullopt);
  EXPECT_TRUE(asked.help);
  const char* version[] = {"quirn-headless", "--version"};
  EXPECT_EQ(parse_headless_args(2, const_cast<char**>(version), asked), std::nullopt);
  EXPECT_TRUE(asked.version);
}

}  // namespace
}  // namespace quirn
