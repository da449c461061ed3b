// quirn-headless and its data folder: one process per folder, whichever
// path reaches it; a folder reached through links is used by its real path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/as_other_user.h"
#include "support/headless_process.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessProcess;

std::unique_ptr<HeadlessProcess> start_host(const fs::path& data_dir, const fs::path& log_file) {
  HeadlessProcess::Options options;
  options.args = {"--data-dir", data_dir.string()};
  options.log_file = log_file;
  auto host = HeadlessProcess::start(std::move(options));
  EXPECT_TRUE(host) << host.error();
  return host ? std::move(*host) : nullptr;
}

TEST(HeadlessInstance, ASecondHostOnTheSameFolderIsRefusedAndTheFirstKeepsItsWrites) {
  testing::TempDir dir;
  const fs::path data = fs::canonical(dir.path()) / "data";
  auto first = start_host(data, dir / "first.log");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->call("add_vocabulary_word", {{"word", "Zebra"}})) << first->log_text();
  fs::create_directory_symlink(data, dir / "link");

  // By the same path and through a link: the same folder, the same lock.
  for (const fs::path& same : {data, dir / "link"}) {
    SCOPED_TRACE(same);
    auto second = start_host(same, dir / "second.log");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wait_exit(testing::PATIENCE), std::optional<int>(1)) << second->log_text();
    EXPECT_EQ(second->log_text(), "Quirn cannot start on this data folder: another Quirn is running on " +
                                      data.string() + "; end it first, or give another folder with --data-dir\n");
  }

  // The first host never saw the second: it goes on, and what it wrote is kept.
  ASSERT_TRUE(first->call("add_vocabulary_word", {{"word", "Yak"}}));
  first->close_input();
  ASSERT_EQ(first->wait_exit(testing::PATIENCE), std::optional<int>(0)) << first->log_text();
  auto next = start_host(dir / "link", dir / "next.log");
  ASSERT_TRUE(next);
  auto words = next->call("get_vocabulary");
  ASSERT_TRUE(words) << words.error() << next->log_text();
  ASSERT_EQ(words->size(), 2u) << words->dump();
  EXPECT_EQ((*words)[0]["word"], "Yak");
  EXPECT_EQ((*words)[1]["word"], "Zebra");
}

// A home folder or ~/.local/share that is a link, or a data folder moved to
// another disk and linked back: the host starts and its store is in the real
// folder. Only a link at quirn.db itself is refused.
TEST(HeadlessInstance, ADataFolderReachedThroughLinksIsUsed) {
  testing::TempDir dir;
  const fs::path disk = fs::canonical(dir.path()) / "disk";
  fs::create_directory(disk);
  fs::create_directory_symlink(disk, dir / "home");
  {
    auto host = start_host(dir / "home" / ".local" / "share" / "quirn", dir / "home.log");
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->call("add_vocabulary_word", {{"word", "Zebra"}})) << host->log_text();
    host->close_input();
    ASSERT_EQ(host->wait_exit(testing::PATIENCE), std::optional<int>(0)) << host->log_text();
  }
  const fs::path real = disk / ".local" / "share" / "quirn";
  EXPECT_TRUE(fs::is_regular_file(real / "quirn.db"));
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_all);

  fs::create_directory_symlink(real, dir / "quirn-link");
  {
    auto host = start_host(dir / "quirn-link", dir / "link.log");
    ASSERT_TRUE(host);
    auto words = host->call("get_vocabulary");
    ASSERT_TRUE(words) << words.error() << host->log_text();
    ASSERT_EQ(words->size(), 1u);
    EXPECT_EQ((*words)[0]["word"], "Zebra");
  }

  const fs::path linked_db = disk / "other";
  fs::create_directory(linked_db);
  std::ofstream(disk / "notes.txt") << "mine";
  fs::create_symlink(disk / "notes.txt", linked_db / "quirn.db");
  auto refused = start_host(dir / "home" / "other", dir / "refused.log");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->wait_exit(testing::PATIENCE), std::optional<int>(1)) << refused->log_text();
  EXPECT_NE(refused->log_text().find((linked_db / "quirn.db").string() + "\\\" is a symbolic link"), std::string::npos)
      << refused->log_text();
  EXPECT_TRUE(fs::is_symlink(linked_db / "quirn.db"));
  std::ifstream notes(disk / "notes.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "mine");
}

// Root on a user's folder, or a folder another user owns: the host cannot
// trust the lock there, so it does not start at all.
TEST(HeadlessInstance, AFolderOfAnotherUserIsRefused) {
  testing::TempDir dir;
  const fs::path theirs = fs::canonical(dir.path()) / "theirs";
  if (!testing::make_folder_of_other_user(theirs)) GTEST_SKIP() << "a folder of another user needs root to make";
  auto host = start_host(theirs, dir / "host.log");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->wait_exit(testing::PATIENCE), std::optional<int>(1)) << host->log_text();
  EXPECT_EQ(host->log_text(), "Quirn cannot start on this data folder: the data folder " + theirs.string() +
                                  " belongs to another user: start Quirn as that user, or give a folder of your "
                                  "own\n");
  EXPECT_TRUE(fs::is_empty(theirs));
}

}  // namespace
}  // namespace quirn
