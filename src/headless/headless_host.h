// The command host without a desktop: reads one JSON request per line,
// writes one JSON reply per request and every event as a line of its own.
//
//   in:  {"id": 1, "cmd": "add_vocabulary_word", "args": {"word": "Zebra"}}
//   out: {"id": 1, "ok": <result>}  or  {"id": 1, "error": "<text>"}
//        {"event": "recording-state-changed", "payload": {...}}
//
// A line that is not a JSON object with a "cmd" text gets an error reply (with
// the request's id when one could be read) and the host goes on.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace quirn {

struct HeadlessOptions {
  std::optional<std::filesystem::path> data_dir;  // default: the normal per-user folder
  // A WAV file standing in for the microphone; without it there is no input device.
  std::optional<std::filesystem::path> audio_file;
  std::string window = "main";
  std::optional<std::filesystem::path> speech_model;
  std::optional<std::filesystem::path> llm_model;
  // -h/--help or --version: print that and exit, start nothing. The first
  // of them on the line wins; the arguments after it are not read.
  bool help = false;
  bool version = false;
};

// Parses the command line; an error text for unknown or incomplete options.
std::optional<std::string> parse_headless_args(int argc, char** argv, HeadlessOptions& options);

// What --help prints: the usage line, the protocol in brief, the options.
std::string headless_usage();

// Runs until `in` ends and every pending reply has been written; returns the
// process exit status (non-zero only when the backend cannot start).
int run_headless(const HeadlessOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace quirn
