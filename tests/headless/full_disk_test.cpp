// The backend on a full disk: it starts, serves what is stored, and refuses
// writes with the store's own error. The disk is a small tmpfs
// (support/small_disk.h).
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "core/json.h"
#include "headless/headless_host.h"
#include "support/small_disk.h"

namespace quirn {
namespace {

std::vector<Json> run_host(const std::filesystem::path& data, const std::vector<Json>& requests, int& status) {
  HeadlessOptions options;
  options.data_dir = data;
  std::string input;
  for (const auto& r : requests) input += r.dump() + "\n";
  std::istringstream in(input);
  std::ostringstream out, err;
  status = run_headless(options, in, out, err);
  // Replies in the order of the requests (asynchronous ones may come later).
  std::vector<Json> replies(requests.size());
  std::istringstream reader(out.str());
  for (std::string line; std::getline(reader, line);) {
    auto reply = Json::parse(line);
    if (reply.contains("id") && reply["id"].is_number_integer() && reply["id"] >= 1 &&
        reply["id"] <= static_cast<int>(requests.size()))
      replies[reply["id"].get<size_t>() - 1] = reply;
  }
  return replies;
}

Json request(int id, const char* cmd, Json args = Json::object()) {
  return Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// The part that runs inside the mount namespace.
void run_on_a_full_disk(const std::filesystem::path& dir) {
  auto mnt = dir / "disk";
  if (!testing::mount_small_disk(mnt, "2m")) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  auto data = mnt / "data";
  int status = 0;
  auto first = run_host(data,
                        {request(1, "add_vocabulary_word", {{"word", "kept"}}),
                         request(2, "add_transcription",
                                 {{"id", "t1"}, {"text", "stored words"}, {"timestamp", 1000}, {"duration", 5}})},
                        status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_TRUE(first[0].contains("ok")) << first[0].dump();
  testing::fill_disk(mnt / "filler");

  auto full =
      run_host(data,
               {request(1, "get_vocabulary"), request(2, "get_transcription_history"),
                request(3, "add_vocabulary_word", {{"word", "new"}}),
                request(4, "add_prompt", {{"title", "t"}, {"content", std::string(100'000, 'c')}, {"tags", "[]"}})},
               status);
  EXPECT_EQ(status, 0) << "the backend must start on a full disk";
  ASSERT_EQ(full.size(), 4u);
  EXPECT_EQ(full[0]["ok"][0]["word"], "kept") << full[0].dump();
  EXPECT_EQ(full[1]["ok"][0]["text"], "stored words") << full[1].dump();
  EXPECT_EQ(full[2]["error"], "Database error: database or disk is full") << full[2].dump();
  EXPECT_EQ(full[3]["error"], "Database error: database or disk is full") << full[3].dump();

  // Room again: writes work again.
  std::filesystem::remove(mnt / "filler");
  auto after = run_host(data, {request(1, "add_vocabulary_word", {{"word", "later"}})}, status);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["ok"]["word"], "later") << after[0].dump();
  ::umount(mnt.c_str());
}

TEST(FullDisk, TheBackendStartsServesReadsAndRefusesWrites) {
  if (auto inner = testing::small_disk_folder()) {
    run_on_a_full_disk(*inner);
    return;
  }
  testing::rerun_with_small_disk("FullDisk.TheBackendStartsServesReadsAndRefusesWrites");
}

}  // namespace
}  // namespace quirn
