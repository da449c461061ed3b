/*
 * Tests how the model manager finds, downloads and checks model files, using a local HTTP server
 * that the fixture starts. A download goes into a .part file in the models folder, is checked for
 * length and SHA-256, and is renamed to its final name only when both match. Progress goes to the
 * shell as events, and failures come back as error values whose text is compared exactly. Replies
 * that are cut, paused, too long or altered drive the failure cases, and a gate holds one transfer
 * open while a second caller arrives.
 */
#include "services/speech/model_manager.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/log.h"
#include "support/model_hub_fixture.h"

namespace quirn {
namespace {

using testing::TestGate;
using testing::TestResponse;
using namespace std::chrono_literals;

// Goes between the hub address and the file name, so it must keep its slash at both ends.
constexpr const char* HUB_PATH = "/ggerganov/whisper.cpp/resolve/main/";

TEST(ModelManagerFiles, KnownFilesHaveTheirOwnExactSize) {
  EXPECT_EQ(ENGLISH_MODEL.url(DEFAULT_MODEL_HUB),
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin");
  EXPECT_EQ(MULTILINGUAL_MODEL.url(DEFAULT_MODEL_HUB),
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");

  testing::TempDir dir;
  // The rows are one byte short, one byte long and 1000 bytes short, and the last gives the
  // multilingual file the English size. There is no tolerance, and the two sizes cannot stand for
  // each other.
  struct Case {
    const ModelFile& file;
    uintmax_t size;
    bool present;
  } cases[] = {
      {ENGLISH_MODEL, 147'964'211, true},      {ENGLISH_MODEL, 147'964'210, false},
      {ENGLISH_MODEL, 147'963'211, false},     {ENGLISH_MODEL, 147'964'212, false},
      {MULTILINGUAL_MODEL, 147'951'465, true}, {MULTILINGUAL_MODEL, 147'964'211, false},
  };
  for (const auto& c : cases) {
    // Rows for the same model share one path, so each sets the file's size anew.
    testing::make_file_of_size(dir / c.file.name, c.size);
    EXPECT_EQ(ModelManager::check_model_file(dir / c.file.name, c.file.size), c.present)
        << c.file.name << " at " << c.size;
  }
  EXPECT_FALSE(ModelManager::check_model_file(dir / "missing.bin", 1));
  EXPECT_FALSE(ModelManager::check_model_file(dir.path(), 4096));  // a folder is no model
}

TEST(ModelManagerFiles, NeedsADataFolder) {
  // A null downloader is enough here, because the absent data folder is reported before one is
  // needed.
  auto manager = ModelManager::create(std::nullopt, nullptr);
  ASSERT_FALSE(manager);
  EXPECT_EQ(manager.error().display(), "Could not determine app data directory");
  EXPECT_EQ(manager.error().debug(), "NoDataDir");
}

// Gives each test a manager whose English model is a small file on the local server. The server,
// data folder, downloader and shell come from the base fixture.
class ModelManagerTest : public testing::ModelHubFixture {
 protected:
  void SetUp() override {
    content = testing::model_bytes(200'000);
    // The returned entry carries the size and hash of the content, and make_manager copies it into
    // its options, so these three assignments must keep their order.
    english = serve("ggml-base.en.bin", HUB_PATH, content);
    manager = make_manager();
  }

  // A null `via` selects the fixture's downloader. With an override file, the manager uses that
  // file in place of the English model.
  std::unique_ptr<ModelManager> make_manager(std::shared_ptr<Downloader> via = nullptr,
                                             std::optional<std::filesystem::path> override_file = std::nullopt) {
    ModelManagerOptions options;
    options.hub = server.url();
    options.english = english;
    options.english_override = std::move(override_file);
    return *ModelManager::create(data_dir.path(), via ? via : downloader, options);
  }

  std::filesystem::path final_path() const { return data_dir / "models" / "ggml-base.en.bin"; }
  // It sits in the same folder as the final file, so the last move is a rename within one file
  // system.
  std::filesystem::path part_path() const { return data_dir / "models" / "ggml-base.en.bin.part"; }

  std::string content;
  ModelFile english;
  std::unique_ptr<ModelManager> manager;
};

TEST_F(ModelManagerTest, DownloadsWithProgressThenRenamesIntoPlace) {
  auto response = TestResponse::ok(content);
  // 200,000 bytes in pieces of 16,384 make 13 pieces, so progress can be reported more than once.
  response.piece_size = 16'384;
  server.route("GET", std::string(HUB_PATH) + english.name, response);
  log::LogCapture logs;

  auto path = manager->download_model(&shell);
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(*path, final_path());
  EXPECT_EQ(testing::read_file(*path), content);
  EXPECT_FALSE(std::filesystem::exists(part_path()));
  // The mask drops the set-id and sticky bits. What remains must be 0700: no rights for the group
  // or others.
  EXPECT_EQ((std::filesystem::status(data_dir / "models").permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_all);
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin");

  auto events = shell.events();
  ASSERT_FALSE(events.empty());
  // Starting at 0 with a strict comparison means that the first event must report at least one
  // byte and that no amount is reported twice.
  uint64_t last = 0;
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "model-download-progress");
    EXPECT_EQ(payload.dump().substr(0, 14), "{\"downloaded\":");  // key order
    EXPECT_EQ(payload["total"], content.size());
    EXPECT_GT(payload["downloaded"].get<uint64_t>(), last);
    last = payload["downloaded"].get<uint64_t>();
    EXPECT_FLOAT_EQ(payload["percentage"].get<float>(),
                    static_cast<float>(last) / static_cast<float>(content.size()) * 100.0f);
  }
  // The doubled braces are fmt's way to write literal ones, and {0} fills in the size twice.
  EXPECT_EQ(events.back().second.dump(),
            fmt::format(R"({{"downloaded":{0},"total":{0},"percentage":100.0}})", content.size()));

  const char* target = "quirn_lib::services::model_manager";
  auto lines = logs.messages(target);
  // The start, the 100% line and the success line are required; the number of progress lines
  // between them is left open.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "Downloading model from " + server.url(std::string(HUB_PATH) + "ggml-base.en.bin"));
  EXPECT_EQ(lines[lines.size() - 2], fmt::format("Download progress: 100.0% ({0}/{0})", content.size()));
  EXPECT_EQ(lines.back(), fmt::format("Model downloaded successfully to \"{}\"", final_path().string()));
}

TEST_F(ModelManagerTest, PresentFileIsUsedOnlyAtItsExactSize) {
  struct Case {
    int64_t size_delta;
    bool downloads;
  } cases[] = {{0, false}, {-1, true}, {+1, true}};
  for (const auto& c : cases) {
    // Adding -1 to the unsigned size wraps around to 199,999 as intended. The helper knows only
    // the length and not the served bytes, so the row with delta 0 also shows that an existing
    // file is accepted by size, without a hash check.
    testing::make_file_of_size(final_path(), content.size() + c.size_delta);
    // The server counts across all rows, so each row compares against its own starting point.
    size_t before = server.request_count();
    FakeShell events;
    log::LogCapture logs;
    auto path = manager->download_model(&events);
    ASSERT_TRUE(path) << path.error().display();
    EXPECT_EQ(server.request_count() - before, c.downloads ? 1u : 0u) << c.size_delta;
    EXPECT_EQ(events.events().empty(), !c.downloads);
    if (!c.downloads) {
      EXPECT_EQ(logs.messages("quirn_lib::services::model_manager"),
                std::vector<std::string>{fmt::format("Model already exists at \"{}\"", final_path().string())});
      EXPECT_EQ(std::filesystem::file_size(final_path()), content.size());
    } else {
      EXPECT_EQ(testing::read_file(final_path()), content);
    }
  }
}

TEST_F(ModelManagerTest, ReplyWithoutLengthReportsTheExpectedSize) {
  auto response = TestResponse::ok(content);
  // The reply now has no Content-Length and its end is marked by closing the connection, so the
  // total in the events has to come from the model entry.
  response.framing = TestResponse::Framing::UntilClose;
  server.route("GET", std::string(HUB_PATH) + english.name, response);
  ASSERT_TRUE(manager->download_model(&shell));
  for (const auto& [name, payload] : shell.events()) EXPECT_EQ(payload["total"], english.size);
}

// Every failure leaves nothing under the final name and no .part file.
TEST_F(ModelManagerTest, FailedDownloadsLeaveNothingBehind) {
  // Starts from a good reply and applies one change, so each row differs from a working download
  // only in the fault it names.
  auto with = [&](auto change) {
    auto r = TestResponse::ok(content);
    change(r);
    return r;
  };
  std::string longer = content + "extra";
  std::string tampered = content;
  // Flipping one bit keeps the length at 200,000, so only the hash can tell the file apart.
  tampered[1000] ^= 1;
  struct Case {
    const char* what;
    TestResponse response;
    std::string error;
  } cases[] = {
      {"404", TestResponse::status_only(404), "Download failed: HTTP error: 404 Not Found"},
      {"500", TestResponse::status_only(500), "Download failed: HTTP error: 500 Internal Server Error"},
      {"599", TestResponse::status_only(599), "Download failed: HTTP error: 599 <unknown status code>"},
      {"cut", with([](TestResponse& r) { r.cut_at = 50'000; }),
       "Request error: Transferred a partial file: transfer closed with 150000 bytes remaining to read"},
      {"short without length", with([](TestResponse& r) {
         // Without a length, the closed connection looks like a normal end of the reply. Only the
         // comparison with the expected size reveals 150,000 of 200,000 bytes, whereas in the
         // "cut" row the transfer itself reports the gap.
         r.framing = TestResponse::Framing::UntilClose;
         r.body.resize(150'000);
       }),
       "Download failed: received 150000 bytes, expected 200000"},
      {"long without length", with([&](TestResponse& r) {
         r.framing = TestResponse::Framing::UntilClose;
         // Five bytes more than expected, again with no length in the reply that could give it
         // away beforehand.
         r.body = longer;
       }),
       "Download failed: the file is longer than 200000 bytes"},
      {"wrong length", with([](TestResponse& r) { r.body.resize(199'999); }),
       "Download failed: the server announced 199999 bytes, expected 200000"},
      {"wrong hash", with([&](TestResponse& r) { r.body = tampered; }),
       fmt::format("Download failed: SHA-256 mismatch: got {}, expected {}", testing::sha256_hex(tampered),
                   english.sha256)},
      {"stall", with([](TestResponse& r) { r.pause_at = 60'000; }),
       "Request error: the transfer stalled: fewer than 1024 bytes in 1000 ms"},
      {"redirect to http", TestResponse::redirect(302, "http://example.com/ggml-base.en.bin"),
       "Request error: redirect refused: only HTTPS addresses are allowed (http://example.com:80)"},
  };
  // One manager serves all rows in turn, so a failed download must not keep the next from
  // starting.
  for (const auto& c : cases) {
    server.route("GET", std::string(HUB_PATH) + english.name, c.response);
    auto path = manager->download_model(&shell);
    ASSERT_FALSE(path) << c.what;
    EXPECT_EQ(path.error().display(), c.error) << c.what;
    EXPECT_FALSE(std::filesystem::exists(final_path())) << c.what;
    EXPECT_FALSE(std::filesystem::exists(part_path())) << c.what;
  }
}

TEST_F(ModelManagerTest, FailedDownloadKeepsAnOlderFileAsItWas) {
  // At 10 bytes the file has the wrong size, so a download is tried. It must survive the failure,
  // since the final name is touched only by the closing rename.
  testing::make_file_of_size(final_path(), 10);
  server.route("GET", std::string(HUB_PATH) + english.name, TestResponse::status_only(503));
  ASSERT_FALSE(manager->download_model(&shell));
  EXPECT_EQ(std::filesystem::file_size(final_path()), 10u);
}

TEST_F(ModelManagerTest, RefusesPlainHttpHubWithTheRealClient) {
  // The fixture's client accepts the plain HTTP test server, but a CurlHttpClient built with its
  // defaults does not, even for the local machine.
  auto https_only = std::make_shared<Downloader>(std::make_shared<CurlHttpClient>());
  auto path = make_manager(https_only)->download_model(&shell);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().display(),
            fmt::format("Request error: only HTTPS addresses are allowed (http://127.0.0.1:{})", server.port()));
  // The address is refused before a connection is made, so the server sees nothing.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(part_path()));
}

TEST_F(ModelManagerTest, FileSystemFailures) {
  // The models folder cannot be made under a file.
  std::ofstream(data_dir / "blocker").put('x');
  auto blocked = *ModelManager::create(data_dir / "blocker", downloader,
                                       ModelManagerOptions{server.url(), english, english, std::nullopt});
  auto path = blocked->download_model(&shell);
  ASSERT_FALSE(path);
  // The text comes from Linux error numbers: 20 is ENOTDIR, and 21 further down is EISDIR.
  EXPECT_EQ(path.error().display(), "Failed to create model directory: Not a directory (os error 20)");

  // The .part file cannot be opened.
  std::filesystem::create_directories(part_path());
  path = manager->download_model(&shell);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().display(), "IO error: Is a directory (os error 21)");
  // Covers both cases: the folder is made and the .part file opened before the request goes out,
  // so a local failure costs no traffic.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ModelManagerTest, SecondCallerWaitsForTheFirstAndFindsTheFile) {
  auto gate = std::make_shared<TestGate>();
  auto paused = TestResponse::ok(content);
  // The reply halts halfway and goes on only when the gate opens, which keeps the first download
  // running while the second caller arrives.
  paused.pause_at = 100'000;
  paused.resume = gate;
  server.route("GET", std::string(HUB_PATH) + english.name, paused);
  // Keep the paused transfer alive: only a stall of a whole second counts here.
  auto patient = std::make_shared<Downloader>(http, DownloadLimits{2000ms, 1, 10'000ms});
  manager = make_manager(patient);
  log::LogCapture logs;

  // Each thread fills its own result, and both are read only after the joins.
  std::expected<std::filesystem::path, ModelError> first, second;
  std::thread a([&] { first = manager->download_model(&shell); });
  // The first caller must own the download before the second thread starts, or the roles could be
  // swapped.
  ASSERT_TRUE(server.wait_for_requests(1));
  std::thread b([&] { second = manager->download_model(nullptr); });
  auto waiting = fmt::format("Waiting for another download of \"{}\"", final_path().string());
  // Waits up to 1000 × 5 ms, about five seconds. If the gate opened before the second caller was
  // waiting, that caller could simply find the finished file and the waiting would go untested.
  for (int i = 0; i < 1000 && !logs.contains(waiting); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(logs.contains(waiting));
  gate->open();
  a.join();
  b.join();

  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // The second caller checks for the file again after its wait, so one request serves both.
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(testing::read_file(final_path()), content);
  EXPECT_TRUE(logs.contains(fmt::format("Model already exists at \"{}\"", final_path().string())));
}

TEST_F(ModelManagerTest, WaitingCallerDownloadsItselfWhenTheFirstFails) {
  auto gate = std::make_shared<TestGate>();
  int calls = 0;
  server.route("GET", std::string(HUB_PATH) + english.name, [&](const testing::TestRequest&) {
    auto r = TestResponse::ok(content);
    // The first reply pauses at 100,000 bytes and is cut there once the gate opens. Later requests
    // get the whole file.
    if (++calls == 1) {
      r.pause_at = 100'000;
      r.resume = gate;
      r.cut_at = 100'000;
    }
    return r;
  });
  manager = make_manager(std::make_shared<Downloader>(http, DownloadLimits{2000ms, 1, 10'000ms}));
  log::LogCapture logs;

  std::expected<std::filesystem::path, ModelError> first, second;
  // Neither caller passes a shell here: a download also works with nobody to receive its events.
  std::thread a([&] { first = manager->download_model(nullptr); });
  ASSERT_TRUE(server.wait_for_requests(1));
  std::thread b([&] { second = manager->download_model(nullptr); });
  for (int i = 0; i < 1000 && !logs.contains_substring("Waiting for another download"); ++i)
    std::this_thread::sleep_for(5ms);
  gate->open();
  a.join();
  b.join();

  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, ModelError::Kind::RequestError);
  ASSERT_TRUE(second) << second.error().display();
  // The waiting caller does not inherit the first one's error but makes a request of its own.
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_EQ(testing::read_file(final_path()), content);
  EXPECT_FALSE(std::filesystem::exists(part_path()));
}

TEST_F(ModelManagerTest, UndeliverableEventsDoNotStopTheDownload) {
  struct BrokenShell : Shell {
    // An exception from the shell must not leave download_model, because events only report
    // progress and have no say in the result.
    void emit(const std::string&, const Json&) override { throw std::runtime_error("window gone"); }
  } broken;
  EXPECT_TRUE(manager->download_model(&broken));
}

TEST_F(ModelManagerTest, OverrideFileStandsInForTheEnglishModel) {
  auto own = data_dir / "tiny-model.bin";
  // One byte is enough: an override file is accepted whatever its size, unlike the model file it
  // replaces.
  std::ofstream(own).put('m');
  auto with_override = make_manager(nullptr, own);
  EXPECT_EQ(with_override->english_model_path(), own);
  EXPECT_TRUE(with_override->is_english_model_present());
  EXPECT_EQ(with_override->download_model(&shell), own);

  // An override that does not exist is an error and not a reason to fetch the normal model, so a
  // wrong path does not go unnoticed.
  auto missing = make_manager(nullptr, data_dir / "missing.bin");
  EXPECT_FALSE(missing->is_english_model_present());
  auto path = missing->download_model(&shell);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().display(), "IO error: No such file or directory (os error 2)");
  // Counts both managers: neither the present nor the absent override leads to a request.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(ModelManagerTest, MultilingualModelUsesItsOwnFile) {
  auto multi = serve("ggml-base.bin", HUB_PATH, testing::model_bytes(5000, 2));
  // The manager's options do not mention this file, so its name, size and hash come from the
  // argument, as does the event name.
  auto path = manager->download_model_file(multi, "model-download-progress", &shell);
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(*path, data_dir / "models" / "ggml-base.bin");
  EXPECT_TRUE(ModelManager::check_model_file(*path, multi.size));
  // The English model's name must stay unused, since the two files share the models folder.
  EXPECT_FALSE(std::filesystem::exists(final_path()));
}

}  // namespace
}  // namespace quirn
