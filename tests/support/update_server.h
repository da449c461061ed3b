// A loopback HTTPS update server with a minisign key pair made by the real
// minisign, and an installed program file to update, for updater tests.
//
//   UpdateServer s;
//   s.offer("1.0.4", s.new_program, s.sign(s.new_program, "1.0.4"));
//   Updater updater(s.config(), s.http);
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/json.h"
#include "platform/linux/curl_http_client.h"
#include "services/update/program_file.h"
#include "services/update/updater.h"
#include "support/http_test_server.h"
#include "support/minisign_tool.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace quirn::testing {

class UpdateServer {
 public:
  UpdateServer() {
    cert.write_certificate(ca);
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::create_directories(bin);
    std::ofstream(program, std::ios::binary) << old_program;
    std::filesystem::permissions(program, std::filesystem::perms(0755));
  }

  UpdaterConfig config() const {
    UpdaterConfig c;
    c.endpoints = {server.url("/update.json")};
    c.public_key = keys.public_key_base64();
    c.current_version = "1.0.3";
    c.program = program;
    return c;
  }

  // The signature of `package` as the release process makes it: its trusted
  // comment names the build ("quirn <version> <platform>").
  std::string sign(const std::string& package, const std::string& version,
                   std::string_view platform = update_platform_key(), bool legacy = false) const {
    return keys.sign(package, legacy, update_trusted_comment(version, platform));
  }

  // A program for this machine (the ELF header of the running test program)
  // followed by `body`.
  static std::string program_for_this_machine(const std::string& body) {
    std::string header(64, '\0');
    std::ifstream("/proc/self/exe", std::ios::binary).read(header.data(), 64);
    return header + body;
  }
  // The same with another ELF machine number (e_machine, little-endian) and
  // class (1: 32-bit, 2: 64-bit).
  static std::string program_for(uint16_t machine, uint8_t elf_class, const std::string& body) {
    std::string program = program_for_this_machine(body);
    program[4] = static_cast<char>(elf_class);
    program[18] = static_cast<char>(machine & 0xff);
    program[19] = static_cast<char>(machine >> 8);
    return program;
  }

  // Serves a manifest offering `version` at `url` (default: this server's
  // "/quirn-<version>", which serves `package`).
  void offer(const std::string& version, const std::string& package, const std::string& signature,
             std::string url = {}) {
    if (url.empty()) {
      url = server.url("/quirn-" + version);
      server.route("GET", "/quirn-" + version, TestResponse::ok(package));
    }
    Json platform = {{"url", url}};
    if (!signature.empty()) platform["signature"] = signature;
    Json manifest = {{"version", version},
                     {"notes", "Faster dictation"},
                     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms", {{std::string(update_platform_key()), platform}}}};
    server.route("GET", "/update.json", TestResponse::ok(manifest.dump(), "application/json"));
  }

  std::string installed() const { return read_file(program); }
  void reinstall_old_program() const { std::ofstream(program, std::ios::binary | std::ios::trunc) << old_program; }
  unsigned mode() const {
    struct stat st {};
    ::stat(program.c_str(), &st);
    return st.st_mode & 07777;
  }
  size_t files_in_bin() const {
    return std::distance(std::filesystem::directory_iterator(bin), std::filesystem::directory_iterator());
  }

  TempDir dir;
  TestCertificate cert = TestCertificate::for_loopback();
  HttpTestServer server{cert};
  std::filesystem::path ca = dir / "ca.pem";
  std::shared_ptr<HttpClient> http = std::make_shared<CurlHttpClient>(CurlHttpClientOptions{.ca_file = ca.string()});
  MinisignKeys keys{dir / "keys"};
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path program = bin / "quirn";
  const std::string old_program = program_for_this_machine("old program");
  // As small as a program can be; big enough to arrive in several chunks.
  const std::string new_program = program_for_this_machine(std::string(MIN_PROGRAM_SIZE, 'n'));
};

}  // namespace quirn::testing
