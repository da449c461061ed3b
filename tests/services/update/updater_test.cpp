/*
 * Runs Updater against a test server and checks what ends up in the program file. An update goes
 * through check(), which gives it a rid, then download(rid), which fetches the package without
 * touching the program, then install(rid), which replaces the file; download_and_install joins the
 * last two. The tests offer a version, a package and its signature, then compare the installed
 * bytes with the old or the new program. The test of leftover temporary files works on a plain
 * folder without an Updater.
 */
#include "services/update/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "core/log.h"
#include "services/update/program_file.h"
#include "support/as_other_user.h"
#include "support/update_server.h"

namespace quirn {
namespace {

class UpdaterTest : public ::testing::Test {
 protected:
  // Checks and expects an update; its rid.
  int64_t found(Updater& updater) {
    auto update = updater.check();
    // EXPECT, not ASSERT: an ASSERT returns without a value, which does not compile in a function
    // that returns a rid. After a failed check the -1 below lets the caller go on without reading
    // a missing update.
    EXPECT_TRUE(update) << update.error().display();
    EXPECT_TRUE(update && *update);
    return update && *update ? (*update)->rid : -1;
  }

  // Offers `package` as `version` and expects the update refused with an
  // error that starts with `error`, the program file left as it was.
  void expect_refused(const std::string& name, const std::string& version, const std::string& package,
                      const std::string& signature, const std::string& url, const std::string& error) {
    s.offer(version, package, signature, url);
    Updater updater(s.config(), s.http);
    auto done = updater.download_and_install(found(updater), {});
    // This ASSERT leaves the helper, not the test that called it, so a loop over cases still runs
    // the rest.
    ASSERT_FALSE(done) << name;
    EXPECT_TRUE(done.error().display().starts_with(error)) << name << ": " << done.error().display();
    EXPECT_EQ(s.installed(), s.old_program) << name;
    // The one file is the program itself: a refused update leaves no temporary file beside it.
    EXPECT_EQ(s.files_in_bin(), 1u) << name;
  }

  testing::UpdateServer s;
  log::LogCapture logs;
};

TEST_F(UpdaterTest, NewerSignedUpdateIsDownloadedVerifiedAndInstalledInPlace) {
  s.offer("1.0.4", s.new_program, s.sign(s.new_program, "1.0.4"));
  Updater updater(s.config(), s.http);
  auto update = updater.check();
  // Two layers: the outer value tells whether the check worked, the inner whether it found an
  // update. The message looks at the outer one first, because error() may be read only when there
  // is no value.
  ASSERT_TRUE(update && *update) << (update ? "no update" : update.error().display());
  auto json = (*update)->to_json();
  EXPECT_EQ(json["available"], true);
  EXPECT_EQ(json["currentVersion"], "1.0.3");
  EXPECT_EQ(json["version"], "1.0.4");
  EXPECT_EQ(json["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(json["body"], "Faster dictation");
  EXPECT_EQ(json["rawJson"]["version"], "1.0.4");

  std::vector<DownloadProgress> progress;
  auto done = updater.download_and_install((*update)->rid, [&](const DownloadProgress& p) { progress.push_back(p); });
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(s.installed(), s.new_program);
  EXPECT_EQ(s.mode(), 0755u);
  EXPECT_EQ(s.files_in_bin(), 1u);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back().downloaded, s.new_program.size());
  EXPECT_EQ(progress.back().total, s.new_program.size());
  EXPECT_FLOAT_EQ(progress.back().percentage, 100.0f);
  EXPECT_TRUE(logs.contains("Installed Quirn 1.0.4 into " + s.program.string()));
  // The rid is spent once installed.
  EXPECT_EQ(updater.install((*update)->rid).error().kind, UpdateError::Kind::UnknownUpdate);
}

TEST_F(UpdaterTest, LegacySignaturesAreAcceptedAndDownloadThenInstallWork) {
  // The trailing true asks for the legacy kind of signature; the platform is spelled out because
  // it stands before it. 2.0.0-rc.1 is a pre-release, yet newer than the installed 1.0.3.
  s.offer("2.0.0-rc.1", s.new_program, s.sign(s.new_program, "2.0.0-rc.1", update_platform_key(), true));
  Updater updater(s.config(), s.http);
  auto rid = found(updater);
  EXPECT_EQ(updater.install(rid).error().display(), "Update 2.0.0-rc.1 has not been downloaded");
  ASSERT_TRUE(updater.download(rid, {}));
  EXPECT_EQ(s.installed(), s.old_program);  // nothing is written before install
  ASSERT_TRUE(updater.install(rid));
  EXPECT_EQ(s.installed(), s.new_program);
}

TEST_F(UpdaterTest, BadPackagesAreRefusedAndTheProgramIsLeftAsItWas) {
  testing::TempDir other_dir;
  testing::MinisignKeys other_keys(other_dir / "keys");
  testing::HttpTestServer plain;  // plain HTTP on loopback
  plain.route("GET", "/quirn", testing::TestResponse::ok(s.new_program));
  std::string tampered = s.new_program;
  // Flips one bit in the middle: length and header stay as they were, so the refusal has to come
  // from the signature.
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string script = "#!/bin/sh\necho hello\n";

  struct Case {
    const char* name;
    std::string package, signature, url;
    std::string error;  // the start of the error text
  } cases[] = {
      {"tampered bytes", tampered, s.sign(s.new_program, "1.0.4"), "",
       "Update refused: the signature does not match the data"},
      {"wrong key", s.new_program, other_keys.sign(s.new_program, false, update_trusted_comment("1.0.4")), "",
       "Update refused: the signature was made with another key (key id "},
      {"no signature", s.new_program, "", "", "Update refused: the update has no signature"},
      {"garbage signature", s.new_program, "bm90IGEgc2lnbmF0dXJl", "",
       "Update refused: the signature is not a minisign signature file"},
      {"not a program", script, s.sign(script, "1.0.4"), "", "Update refused: the package is not a Linux program"},
      {"HTTP package", s.new_program, s.sign(s.new_program, "1.0.4"), plain.url("/quirn"),
       "Update refused: only HTTPS addresses are used for updates (http://127.0.0.1:"},
      {"redirect to HTTP", s.new_program, s.sign(s.new_program, "1.0.4"), s.server.url("/moved"),
       "Update refused: redirect refused: only HTTPS addresses are allowed (http://127.0.0.1:"},
  };
  // The package address itself is the HTTPS server's, so it passes the first address check; the
  // refusal has to come when the redirect points to plain HTTP.
  s.server.route("GET", "/moved", testing::TestResponse::redirect(302, plain.url("/quirn")));
  for (const auto& c : cases) expect_refused(c.name, "1.0.4", c.package, c.signature, c.url, c.error);
  EXPECT_EQ(plain.request_count(), 0u);  // nothing was fetched over plain HTTP
}

// `program` with another ELF file type (e_type, in this machine's byte order).
std::string with_type(std::string program, uint16_t type) {
  // Low byte first: type 4 is written as 04 00 at offsets 16 and 17. The string is passed by
  // value, so the caller's program is unchanged; it must hold at least 18 bytes.
  program[16] = static_cast<char>(type & 0xff);
  program[17] = static_cast<char>(type >> 8);
  return program;
}

TEST_F(UpdaterTest, OnlyTheSignedBuildOfTheOfferedVersionForThisSystemIsInstalled) {
  // A validly signed build is refused when it is not the one the manifest
  // offers, as the manifest writes its version: an older release offered as a
  // newer one (a replay), another build of the same version, a build for
  // another platform; and a signed file that is no program for this machine.
  const std::string here(update_platform_key());
  const std::string elsewhere = here == "linux-aarch64" ? "linux-x86_64" : "linux-aarch64";
  const uint16_t other_machine = here == "linux-aarch64" ? 62 : 183;  // EM_X86_64, EM_AARCH64
  // With a header in front, a body of the minimum size puts the package above the minimum, so the
  // size cannot be the reason for a refusal.
  const std::string body(MIN_PROGRAM_SIZE, 'b');
  const std::string foreign = testing::UpdateServer::program_for(other_machine, 2, body);
  const std::string narrow = testing::UpdateServer::program_for(3, 1, body);  // EM_386, 32-bit
  const std::string core = with_type(s.new_program, 4);                       // ET_CORE
  // Sixty-four bytes are a whole 64-bit ELF header, so the type can be read although the file is
  // far below the minimum size. The expected error names the core dump, which fixes the order:
  // type before size.
  const std::string bare_core = core.substr(0, 64);                           // just the header
  const std::string object = with_type(s.new_program, 1);                     // ET_REL
  // Ten bytes end before the type at offset 16, so this is not recognised as a program at all.
  const std::string truncated = s.new_program.substr(0, 10);
  // One byte short: 1048576 - 1 = 1048575, the size named in the expected text. The header is
  // intact, so the size is what is refused.
  const std::string small = s.new_program.substr(0, MIN_PROGRAM_SIZE - 1);
  const std::string refused = "Update refused: ";
  const std::string not_for_999 = "\", not for Quirn 9.9.9 on " + here;
  // The signed build name must equal quirn, version and platform as a whole. A matching beginning
  // is not enough, as the case with an extra 0 shows, and neither is an equal version: other build
  // metadata or a leading v makes it another build.
  struct Case {
    const char* name;
    std::string version, package, signature;
    std::string error;  // the start of the error text; empty: installed
  } cases[] = {
      {"older release offered as 9.9.9", "9.9.9", s.new_program, s.sign(s.new_program, "1.0.2"),
       refused + "the signature is for the build \"quirn 1.0.2 " + here + not_for_999},
      {"same version, another build", "9.9.9", s.new_program, s.sign(s.new_program, "9.9.9+other.build"),
       refused + "the signature is for the build \"quirn 9.9.9+other.build " + here + not_for_999},
      {"same version written with a v", "9.9.9", s.new_program, s.sign(s.new_program, "v9.9.9"),
       refused + "the signature is for the build \"quirn v9.9.9 " + here + not_for_999},
      {"other platform", "9.9.9", s.new_program, s.sign(s.new_program, "9.9.9", elsewhere),
       refused + "the signature is for the build \"quirn 9.9.9 " + elsewhere + not_for_999},
      {"no build named", "9.9.9", s.new_program, s.keys.sign(s.new_program),
       refused + "the signature is for the build \"timestamp:1781000000\tfile:quirn" + not_for_999},
      {"build name with more after it", "9.9.9", s.new_program,
       s.keys.sign(s.new_program, false, update_trusted_comment("9.9.9") + "0"),
       refused + "the signature is for the build \"quirn 9.9.9 " + here + "0\""},
      {"program for another machine", "9.9.9", foreign, s.sign(foreign, "9.9.9"),
       refused + "the package is a program for another machine (ELF 64-bit, machine " +
           std::to_string(other_machine) + "; this one is ELF 64-bit, machine "},
      {"32-bit program", "9.9.9", narrow, s.sign(narrow, "9.9.9"),
       refused + "the package is a program for another machine (ELF 32-bit, machine 3; this one is ELF 64-bit, "
                 "machine "},
      {"core dump", "9.9.9", core, s.sign(core, "9.9.9"),
       refused + "the package is not a program that can run but a core dump"},
      {"header of a core dump", "9.9.9", bare_core, s.sign(bare_core, "9.9.9"),
       refused + "the package is not a program that can run but a core dump"},
      {"object file", "9.9.9", object, s.sign(object, "9.9.9"),
       refused + "the package is not a program that can run but an object file"},
      {"cut-off program", "9.9.9", truncated, s.sign(truncated, "9.9.9"),
       refused + "the package is not a Linux program"},
      {"program too small", "9.9.9", small, s.sign(small, "9.9.9"),
       refused + "the package's size (1048575 bytes) is not that of a Quirn program (1048576 to 536870912 bytes)"},
      // The build the manifest names, on this machine, is installed.
      {"the offered build", "9.9.9", s.new_program, s.sign(s.new_program, "9.9.9"), ""},
      {"the offered build, with build metadata", "9.9.9+build.5", s.new_program,
       s.sign(s.new_program, "9.9.9+build.5"), ""},
      {"the offered build, written with a v", "v9.9.9", s.new_program, s.sign(s.new_program, "v9.9.9"), ""},
  };
  for (const auto& c : cases) {
    if (!c.error.empty()) {
      expect_refused(c.name, c.version, c.package, c.signature, "", c.error);
      continue;
    }
    s.offer(c.version, c.package, c.signature);
    Updater updater(s.config(), s.http);
    auto done = updater.download_and_install(found(updater), {});
    ASSERT_TRUE(done) << c.name << ": " << done.error().display();
    EXPECT_EQ(s.installed(), c.package) << c.name;
    // expect_refused compares the file with the old program, so it is put back to keep the cases
    // independent of their order.
    s.reinstall_old_program();
  }
  // A real program of this machine, whole, passes the program check.
  EXPECT_TRUE(check_program_package(testing::read_file("/proc/self/exe")));
}

TEST_F(UpdaterTest, OlderOrEqualVersionsAreNoUpdate) {
  // A pre-release comes before its release, so 1.0.3-rc.9 is older than 1.0.3. The leading v does
  // not count in this comparison, though it does in the signed build name.
  for (const char* version : {"1.0.2", "1.0.3", "1.0.3-rc.9", "0.9.9", "v1.0.3"}) {
    s.offer(version, s.new_program, s.sign(s.new_program, version));
    Updater updater(s.config(), s.http);
    auto update = updater.check();
    ASSERT_TRUE(update) << version << ": " << update.error().display();
    EXPECT_FALSE(*update) << version;
    EXPECT_TRUE(logs.contains_substring("is not newer than the installed 1.0.3")) << version;
  }
  // Five checks asked for the manifest alone: the version decides before a package is fetched.
  for (const auto& r : s.server.requests()) EXPECT_EQ(r.path, "/update.json");
  EXPECT_EQ(s.installed(), s.old_program);
}

TEST_F(UpdaterTest, ManifestOnlyOverHttps) {
  testing::HttpTestServer plain;
  plain.route("GET", "/update.json", testing::TestResponse::ok("{}"));
  s.server.route("GET", "/moved.json", testing::TestResponse::redirect(301, plain.url("/update.json")));
  struct Case {
    std::string endpoint, error;
  } cases[] = {
      {plain.url("/update.json"), "Update refused: only HTTPS addresses are used for updates (http://127.0.0.1:"},
      {s.server.url("/moved.json"), "Update refused: redirect refused: only HTTPS addresses are allowed (http://"},
      {s.server.url("/missing.json"), "Update request failed: HTTP error: 404 Not Found"},
  };
  for (const auto& c : cases) {
    auto config = s.config();
    config.endpoints = {c.endpoint};
    Updater updater(config, s.http);
    auto update = updater.check();
    ASSERT_FALSE(update) << c.endpoint;
    EXPECT_TRUE(update.error().display().starts_with(c.error)) << update.error().display();
  }
  EXPECT_EQ(plain.request_count(), 0u);
  s.server.route("GET", "/update.json", testing::TestResponse::ok("{\"version\": \"soon\"}"));
  EXPECT_EQ(Updater(s.config(), s.http).check().error().display(),
            "Invalid update manifest: the version \"soon\" is not a semantic version");
}

TEST_F(UpdaterTest, ASystemWideInstallationIsNotReplacedAndTheErrorSaysHowToUpdate) {
  s.offer("1.0.4", s.new_program, s.sign(s.new_program, "1.0.4"));
  Updater updater(s.config(), s.http);
  auto rid = found(updater);
  ASSERT_TRUE(updater.download(rid, {}));
  // Creating or renaming a file needs write permission on its folder, so 0555 here blocks the
  // replacement whatever the mode of the program file.
  std::filesystem::permissions(s.bin, std::filesystem::perms(0555));
  // Root is not held back by permission bits, so the install runs as another user and hands its
  // outcome back as text.
  auto text = testing::run_as_other_user([&] {
    auto done = updater.install(rid);
    return done ? std::string("installed") : done.error().display();
  });
  // Restored before the next ASSERT, which could otherwise end the test with the folder still
  // read-only.
  std::filesystem::permissions(s.bin, std::filesystem::perms(0755));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Quirn cannot replace its program file " + s.program.string() +
                       " (Permission denied (os error 13)): it is installed for the whole system. Update it with "
                       "your distribution's package manager, or reinstall it from a newer release.");
  EXPECT_EQ(s.installed(), s.old_program);
}

TEST_F(UpdaterTest, APackageThatArrivesTooSlowlyIsAbandonedAtItsDeadline) {
  // 1 KiB every 50 ms is well above the low-speed abort, and would take 51 s.
  s.offer("1.0.4", s.new_program, s.sign(s.new_program, "1.0.4"));
  auto slow = testing::TestResponse::ok(s.new_program);
  slow.piece_size = 1024;
  slow.piece_delay = std::chrono::milliseconds(50);
  s.server.route("GET", "/quirn-1.0.4", slow);
  auto config = s.config();
  // The deadline is this base plus the size divided by the minimum rate: 0.2 + 1,048,640 /
  // 3,500,000 = 0.4996 s, shown as 0.5. At 1 KiB every 50 ms about 10 KiB have arrived by then.
  config.package_time_base = std::chrono::milliseconds(200);
  config.package_min_rate = 3'500'000;  // 0.2 s + 0.3 s for the announced 1,048,640 bytes
  Updater updater(config, s.http);
  auto done = updater.download_and_install(found(updater), {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(), "Update request failed: the package did not arrive within 0.5 seconds");
  EXPECT_EQ(s.installed(), s.old_program);
  EXPECT_EQ(s.files_in_bin(), 1u);
}

TEST_F(UpdaterTest, ChecksAndInstallsAnswerWhileADownloadWaitsOnTheServer) {
  s.offer("1.0.4", s.new_program, s.sign(s.new_program, "1.0.4"));
  auto gate = std::make_shared<testing::TestGate>();
  auto held = testing::TestResponse::ok(s.new_program);
  // The server sends 4096 bytes and then waits for the gate, so the download is sure to be
  // unfinished while the other calls are made.
  held.pause_at = 4096;
  held.resume = gate;
  s.server.route("GET", "/quirn-1.0.4", held);
  Updater updater(s.config(), s.http);
  auto rid = found(updater);

  std::promise<void> arriving;
  // Progress is reported repeatedly, but a second set_value on the promise would throw.
  bool told = false;
  std::expected<void, UpdateError> downloaded = std::unexpected(UpdateError{UpdateError::Kind::Request, "not run"});
  std::thread downloading([&] {
    downloaded = updater.download(rid, [&](const DownloadProgress& p) {
      if (p.downloaded > 0 && !told) {
        told = true;
        arriving.set_value();
      }
    });
  });
  // Without this wait the calls below could run before the download has begun and would prove
  // nothing.
  arriving.get_future().wait();
  // The download is held by the server now.
  auto again = updater.check();
  ASSERT_TRUE(again && *again);
  // A second download of the same rid is refused at once rather than queued, and a package that
  // has partly arrived does not count as downloaded.
  EXPECT_EQ(updater.download(rid, {}).error().display(), "Update 1.0.4 is already being downloaded");
  EXPECT_EQ(updater.install(rid).error().display(), "Update 1.0.4 has not been downloaded");
  gate->open();
  // join() must come before downloaded is read: it makes the other thread's write visible here.
  downloading.join();
  ASSERT_TRUE(downloaded) << downloaded.error().display();
  ASSERT_TRUE(updater.install(rid));
  EXPECT_EQ(s.installed(), s.new_program);
}

TEST(ProgramFile, TemporaryFilesOfAnUnfinishedReplacementAreRemoved) {
  testing::TempDir dir;
  auto program = dir / "quirn";
  std::ofstream(program) << "program";
  auto make = [&](const std::string& name) { std::ofstream(dir / name) << "partial"; };
  for (const char* name : {".quirn.update-a1B2c3", ".quirn.update-ZZZZZZ"}) make(name);  // as mkostemp names them
  // A name must be a dot, the program's name, .update- and six characters. Here the ending has
  // five or seven, the program is another, the dot is missing, or the word is updated, which has
  // the same total length as a real name.
  for (const char* name : {".quirn.update-short", ".quirn.update-abcdefg", ".other.update-a1B2c3",
                           "quirn.update-a1B2c3", ".quirn.updated-a1B2c"})
    make(name);  // not ours: kept
  // These two names fit, with six characters each at the end, but a folder and a symbolic link are
  // not regular files and stay.
  std::filesystem::create_directory(dir / ".quirn.update-dir123");
  std::filesystem::create_symlink(program, dir / ".quirn.update-link12");

  EXPECT_EQ(remove_leftover_update_files(program), 2u);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".other.update-a1B2c3", ".quirn.update-abcdefg", ".quirn.update-dir123",
                                            ".quirn.update-link12", ".quirn.update-short", ".quirn.updated-a1B2c",
                                            "quirn", "quirn.update-a1B2c3"}));
  EXPECT_EQ(testing::read_file(program), "program");
}

TEST_F(UpdaterTest, UnknownUpdatesAreRefused) {
  // No check is made, so no rid has been handed out and 42 is unknown.
  Updater updater(s.config(), s.http);
  EXPECT_EQ(updater.download(42, {}).error().display(), "No update 42 is known: check for updates first");
  EXPECT_EQ(updater.install(42).error().kind, UpdateError::Kind::UnknownUpdate);
}

}  // namespace
}  // namespace quirn
