// The store's files on disk: what may stand at their names, keeping a
// damaged file aside, and putting a carried-over file in its place in steps
// that a crash at any instant cannot break.
//
// A carry-over builds the new file whole at <db>.recovering while the
// damaged file stays where it is. Only once the new file is complete on the
// disk is the marker <db>.carry written, naming the copy the damaged file is
// kept as; then the damaged file's journals and the file itself are renamed
// to that name and the new file takes the database's name. A start that
// finds the marker finishes those renames before anything opens the store,
// so the store is always either the damaged file with its journals or the
// new file with the kept copy beside it. A <db>.recovering without a marker
// is an unfinished build: the damaged file is still in place, and the build
// is done again. Each step is synced to the disk before the next is taken; a
// sync that fails stops the steps as a crash would, and the next start goes
// on from there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quirn {

// The names beside the database file that belong to it, the file itself first.
inline constexpr const char* STORE_FILE_SUFFIXES[] = {"", "-wal", "-shm", "-journal"};

// Fails with the text for the person when something other than a regular
// file stands at one of the journals' names of the database file `path` (a
// FIFO would block the open for good). Missing journals are fine.
std::expected<void, std::string> check_journal_kinds(const std::filesystem::path& path);

// "a FIFO", "a socket", ...: what stands where a file was expected.
std::string file_kind(mode_t mode);

// The name the damaged file `path` is kept under, not taken yet:
// <path>.damaged-<UTC time>, with a number after a second one within a second.
std::filesystem::path kept_name(const std::filesystem::path& path, int64_t now_ms);

// Removes `path` and its journals, whatever is there.
void remove_store_files(const std::filesystem::path& path);

// Writes the file's data and then the folder's entries to the disk.
std::expected<void, int> sync_file(const std::filesystem::path& path);
std::expected<void, int> sync_folder(const std::filesystem::path& folder);

// Where the new file of a carry-over of `path` is built.
std::filesystem::path carry_build_name(const std::filesystem::path& path);

// Marks the complete, synced new file at carry_build_name(path) as the one
// to take the place of `path`, which is to be kept as `kept` with its
// journals (finish_carry_over does the renames). Whatever stands at the
// marker's temporary name is removed first. Fails with errno, and then
// nothing is marked (a marker whose last sync failed is removed again).
std::expected<void, int> write_carry_marker(const std::filesystem::path& path, const std::filesystem::path& kept);

// Finishes a carry-over whose marker is found beside `path`: returns the
// name of the kept copy, or nothing when no carry-over was under way (or its
// renames were all done and the copy it names is no longer there). Fails
// with the text for the person when a rename or a sync fails (the marker
// stays for the next try), and when the marker cannot be read or names no
// kept copy of `path` ("...: move it away and start Quirn again").
std::expected<std::optional<std::filesystem::path>, std::string> finish_carry_over(const std::filesystem::path& path);

// For tests: `hook` is called with the name of each step of a carry-over,
// before it is taken, so a test can stop the process there.
using CarryStepHook = void (*)(const char* step);
void set_carry_step_hook(CarryStepHook hook);
void carry_step(const char* step);

}  // namespace quirn
