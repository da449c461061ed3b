#include "support/minisign_tool.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "platform/linux/child_process.h"

namespace quirn::testing {
namespace {

void run_minisign(const std::vector<std::string>& argv) {
  auto run = run_child(argv, "", std::chrono::seconds(20));
  if (!run) {
    ADD_FAILURE() << "minisign could not run: " << run.error().detail;
    return;
  }
  if (!run->succeeded()) ADD_FAILURE() << "minisign failed: " << run->failure_text();
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(length);
  return out;
}

MinisignKeys::MinisignKeys(const std::filesystem::path& dir)
    : dir_(dir), public_key_(dir / "minisign.pub"), secret_key_(dir / "minisign.key") {
  std::filesystem::create_directories(dir);
  run_minisign({"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s", secret_key_.string()});
}

std::string MinisignKeys::public_key_base64() const { return base64(read_file(public_key_)); }

std::string MinisignKeys::sign(const std::string& data, bool legacy, const std::string& trusted_comment) const {
  static std::atomic<int> counter{0};
  auto file = dir_ / ("signed-" + std::to_string(counter++));
  std::ofstream(file, std::ios::binary) << data;
  std::vector<std::string> argv = {"minisign", "-S",          "-s", secret_key_.string(),
                                   "-m",       file.string(), "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  run_minisign(argv);
  return base64(read_file(file.string() + ".minisig"));
}

}  // namespace quirn::testing
