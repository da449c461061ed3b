/*
 * Replaces a small stand-alone program file in a temporary folder and checks what is left on disk
 * after success and after failure. The fixture creates the file with known content and mode; each
 * test then compares the content, the error or the number of folder entries. That number shows
 * whether a temporary file was left behind.
 */
#include "services/update/program_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/as_other_user.h"
#include "support/minisign_tool.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

namespace fs = std::filesystem;

class ProgramFileTest : public ::testing::Test {
 protected:
  ProgramFileTest() {
    fs::permissions(dir.path(), fs::perms(0755));  // "nobody" may look inside
    fs::create_directories(bin);
    std::ofstream(program, std::ios::binary) << "old program";
    // An unusual mode, so that a replacement created with default permissions would be noticed.
    fs::permissions(program, fs::perms(0751));
  }
  size_t entries() const { return std::distance(fs::directory_iterator(bin), fs::directory_iterator()); }

  testing::TempDir dir;
  fs::path bin = dir / "bin";
  fs::path program = bin / "quirn";
};

TEST_F(ProgramFileTest, ReplacesTheFileInPlaceKeepingItsMode) {
  struct stat before {};
  ::stat(program.c_str(), &before);
  ASSERT_TRUE(check_program_replaceable(program));
  ASSERT_TRUE(replace_program_file(program, "new program"));
  EXPECT_EQ(testing::read_file(program), "new program");
  struct stat after {};
  ::stat(program.c_str(), &after);
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place, not the old one rewritten
  EXPECT_EQ(entries(), 1u);                // no temporary file left behind
}

TEST_F(ProgramFileTest, AFileInAFolderTheUserCannotWriteIsLeftAndTheErrorSaysHowToUpdate) {
  // Renaming a file into a folder needs write permission on the folder, whatever the file's own
  // mode is.
  fs::permissions(bin, fs::perms(0555));
  auto text = testing::run_as_other_user([&] {
    auto checked = check_program_replaceable(program);
    auto replaced = replace_program_file(program, "new program");
    // If either call succeeds, this text fails the comparison below.
    if (checked || replaced) return std::string("replaced");
    return checked.error().display() + "\n" + replaced.error().display();
  });
  // Write permission returns before the first assertion, so a failing test still leaves a folder
  // that can be cleaned up.
  fs::permissions(bin, fs::perms(0755));
  ASSERT_TRUE(text);
  const std::string expected = "Quirn cannot replace its program file " + program.string() +
                               " (Permission denied (os error 13)): it is installed for the whole system. Update it "
                               "with your distribution's package manager, or reinstall it from a newer release.";
  // The check made beforehand and the replacement itself must give the same message.
  EXPECT_EQ(*text, expected + "\n" + expected);
  EXPECT_EQ(testing::read_file(program), "old program");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ProgramFileTest, AMissingProgramFileIsAnInstallError) {
  auto replaced = replace_program_file(bin / "gone", "new program");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().kind, UpdateError::Kind::Install);
  // The one entry is the old program: the failed call created neither "gone" nor a temporary file.
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace quirn
