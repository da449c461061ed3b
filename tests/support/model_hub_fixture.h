// A model hub on loopback for download tests: a temp data folder, a test
// server, an HTTPS client allowed plain HTTP to loopback only, and a
// Downloader with a 200 ms low-speed window, plus small model files with
// their real checksums.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/sha256.h"
#include "platform/fake/fake_shell.h"
#include "platform/linux/curl_http_client.h"
#include "services/download/downloader.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace quirn::testing {

// Deterministic bytes that differ from position to position.
inline std::string model_bytes(size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

inline std::string sha256_hex(std::string_view data) {
  Sha256 hash;
  hash.update(data);
  return hash.hex_digest();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sparse file of `size` bytes: cheap stand-in for a real model's length.
inline void make_file_of_size(const std::filesystem::path& path, uintmax_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, size);
}

class ModelHubFixture : public ::testing::Test {
 protected:
  // A hub file with the given content, served at file.hub_path + file.name.
  ModelFile serve(const std::string& name, const std::string& hub_path, const std::string& content) {
    ModelFile file{name, hub_path, content.size(), sha256_hex(content)};
    server.route("GET", hub_path + name, TestResponse::ok(content));
    return file;
  }

  TempDir data_dir;
  HttpTestServer server;
  std::shared_ptr<HttpClient> http =
      std::make_shared<CurlHttpClient>(CurlHttpClientOptions{.allow_loopback_http = true});
  // A stall is a whole second without data: a loopback server on a busy
  // two-core machine can pause for a few hundred milliseconds.
  std::shared_ptr<Downloader> downloader =
      std::make_shared<Downloader>(http, DownloadLimits{std::chrono::milliseconds(2000), 1024,
                                                        std::chrono::milliseconds(1000)});
  FakeShell shell;
};

}  // namespace quirn::testing
