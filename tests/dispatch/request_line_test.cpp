#include "dispatch/request_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quirn {
namespace {

std::string nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(RequestLine, RefusesDeepNestingWithoutBuildingIt) {
  const std::string deep = nested(50'000);
  struct Case {
    const char* where;
    std::string line;
    Json id;  // the id the error is answered under
  } cases[] = {
      {"in args", R"({"id":1,"cmd":"get_llm_model_name","args":{"x":)" + deep + "}}", 1},
      {"in id", R"({"id":)" + deep + R"(,"cmd":"get_llm_model_name"})", nullptr},
      {"in an unknown key", R"({"id":"a","junk":)" + deep + R"(,"cmd":"get_llm_model_name"})", "a"},
      {"at the top", deep, nullptr},
      {"objects",
       R"({"id":2,"cmd":"x","args":)" +
           [] {
             std::string s;
             for (int i = 0; i < 50'000; ++i) s += "{\"a\":";
             return s + "1" + std::string(50'000, '}');
           }() +
           "}",
       2},
      {"one level over", R"({"id":3,"cmd":"x","args":)" + nested(MAX_REQUEST_DEPTH) + "}", 3},
  };
  for (const auto& c : cases) {
    auto read = read_request_line(c.line);
    ASSERT_FALSE(read) << c.where;
    EXPECT_EQ(read.error().text, "Request nested too deeply: the limit is 64 levels") << c.where;
    EXPECT_EQ(read.error().id, c.id) << c.where;
  }
  // The request object itself is the first level.
  auto at_limit = read_request_line(R"({"id":4,"cmd":"x","args":)" + nested(MAX_REQUEST_DEPTH - 1) + "}");
  ASSERT_TRUE(at_limit) << at_limit.error().text;
  EXPECT_EQ(at_limit->args.dump(), nested(MAX_REQUEST_DEPTH - 1));
}

TEST(RequestLine, ReadsLikeTheLibraryParser) {
  // Same trees, same key order; a key given twice keeps its first place and
  // its last value.
  const char* lines[] = {
      R"({"id":1,"cmd":"add_prompt","args":{"title":"t","content":"c","tags":"[\"a\"]"}})",
      R"({"cmd":"a","id":[1,{"b":null}],"cmd":"b","args":{"z":1,"a":2,"z":3}})",
      R"({"cmd":"x","args":{"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,)"
      R"("k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k3":"again","k16":"again","k17":[]}})",
      R"({"cmd":"x","args":[1.5,-2,18446744073709551615,"\u00e9",true,{}]})",
  };
  for (const char* text : lines) {
    auto expected = Json::parse(text);
    auto read = read_request_line(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->cmd, expected["cmd"]) << text;
    EXPECT_EQ(read->id.dump(), expected.value("id", Json()).dump()) << text;
    EXPECT_EQ(read->args.dump(), expected["args"].dump()) << text;
  }
}

TEST(RequestLine, ReadsObjectsWithManyKeys) {
  // 160,000 keys, 2.5 MB: the library's ordered objects would take minutes.
  std::string line = R"({"id":7,"cmd":"get_llm_model_name","args":{)";
  for (int i = 0; i < 160'000; ++i) line += fmt::format("{}\"key{}\":{}", i ? "," : "", i, i);
  line += R"(,"key5":"last"}})";
  auto read = read_request_line(line);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->args.size(), 160'000u);
  EXPECT_EQ(read->args["key5"], "last");
  EXPECT_EQ(read->args.begin().key(), "key0");
  EXPECT_EQ((--read->args.end()).key(), "key159999");
}

TEST(RequestLine, RefusesMalformedAndOversizedRequests) {
  struct Case {
    std::string line;
    const char* error;
    Json id;
  } cases[] = {
      {"not json", "Invalid JSON request", nullptr},
      {R"({"id":1,"cmd":"x")", "Invalid JSON request", 1},
      {"{\"id\":1,\"cmd\":\"\xff\"}", "Invalid JSON request", 1},
      // A lone surrogate escape, as JSON.stringify writes one.
      {R"({"id":12,"cmd":"add_vocabulary_word","args":{"word":"lone\ud800x"}})", "Invalid JSON request", 12},
      {R"({"id":1,"cmd":5})", "Invalid request: expected an object with a \"cmd\" text", 1},
      {R"([1,2])", "Invalid request: expected an object with a \"cmd\" text", nullptr},
      {R"({"id":1,"cmd":"x","args":")" + std::string(MAX_REQUEST_BYTES, 'a') + "\"}",
       "Request too large: the limit is 67108864 bytes", 1},
      {R"( { "id" : "r-9" , "cmd":"x","args":")" + std::string(MAX_REQUEST_BYTES, 'a') + "\"}",
       "Request too large: the limit is 67108864 bytes", "r-9"},
  };
  for (const auto& c : cases) {
    auto read = read_request_line(c.line);
    ASSERT_FALSE(read) << c.line.substr(0, 40);
    EXPECT_EQ(read.error().text, c.error);
    EXPECT_EQ(read.error().id, c.id);
  }
}

TEST(RequestLine, AnUnreadableRequestIsAnsweredUnderItsLeadingIdOnlyWhenThatIsPlain) {
  // The id is taken only from the start of the text, and only when it is a
  // whole short number or text; anything else is answered for no id.
  struct Case {
    std::string line;
    Json id;
  } cases[] = {
      {R"({"id":-3.5e2,"cmd":)", -350.0},
      {R"({"id":"a b","cmd":)", "a b"},
      {R"({"cmd":"x","id":4,)", nullptr},                                // not the first member
      {R"({"id":"a\"b","cmd":)", nullptr},                               // an escape
      {R"({"id":[1],"cmd":)", nullptr},                                  // not a number or a text
      {R"({"id":12)", nullptr},                                          // cut before its end
      {R"({"id":1-2,"cmd":)", nullptr},                                  // not a number
      {R"({"id":")" + std::string(100, 'a') + R"(","cmd":)", nullptr},   // too long
      {"{\"id\":\"\xff\",\"cmd\":", nullptr},                            // not UTF-8
      {R"({"id"  )" + std::string(300, ' ') + R"(:5,"cmd":)", nullptr},  // beyond the bytes looked at
  };
  for (const auto& c : cases) {
    auto read = read_request_line(c.line);
    ASSERT_FALSE(read) << c.line;
    EXPECT_EQ(read.error().text, "Invalid JSON request") << c.line;
    EXPECT_EQ(read.error().id, c.id) << c.line;
  }
}

TEST(RequestLine, ReadsLinesOfAnyLengthWithBoundedMemory) {
  std::string long_line(MAX_REQUEST_BYTES + 100'000, 'x');
  std::string exact_chunk(65'535, 'y');
  std::istringstream in("\n" + exact_chunk + "\n" + std::string(65'536, 'z') + "\r\n" + long_line + "\nlast");
  std::string line;
  std::vector<size_t> sizes;
  while (read_request_text(in, line)) sizes.push_back(line.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{0, 65'535, 65'537, MAX_REQUEST_BYTES + 1, 4}));
  EXPECT_EQ(line, "");
}

TEST(RequestLine, OnlyShortBlankLinesGoUnanswered) {
  EXPECT_TRUE(is_blank_request(""));
  EXPECT_TRUE(is_blank_request(" \t\r "));
  EXPECT_TRUE(is_blank_request(std::string(MAX_REQUEST_BYTES, ' ')));
  EXPECT_FALSE(is_blank_request(" x "));
  EXPECT_FALSE(is_blank_request("\v"));

  // Blanks filling the whole limit, then a request: what is kept is blanks
  // only, and it must still be answered as too large.
  std::istringstream in(std::string(MAX_REQUEST_BYTES + 10, ' ') + R"({"id":1,"cmd":"get_shortcuts"})" + "\n");
  std::string line;
  ASSERT_TRUE(read_request_text(in, line));
  EXPECT_FALSE(is_blank_request(line));
  auto request = read_request_line(line);
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().text, "Request too large: the limit is 67108864 bytes");
}

}  // namespace
}  // namespace quirn
