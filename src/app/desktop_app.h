// The desktop app `quirn`: start-up, the GTK main loop on the main thread,
// the setup hook once the windows exist.
//
//   quirn [--data-dir DIR] [--speech-model FILE] [--llm-model FILE] [--pages-dir DIR]
//   quirn --help | --version
//
// The options are for tests and benchmarks: another data folder, generated
// models in place of the downloaded ones, pages from a folder in place of the
// embedded web UI. Without them Quirn behaves as it does for its users.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "webview/page_source.h"

namespace quirn {

struct DesktopOptions {
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> speech_model;
  std::optional<std::filesystem::path> llm_model;
  std::optional<std::filesystem::path> pages_dir;
  // -h/--help or --version: print that and exit, start nothing. The first
  // of them on the line wins; the arguments after it are not read.
  bool help = false;
  bool version = false;
};

// An error text for unknown or incomplete options.
std::optional<std::string> parse_desktop_args(int argc, char** argv, DesktopOptions& options);

// What --help prints: the usage line, what Quirn is, the options.
std::string desktop_usage();

// Runs the app; returns only when it cannot start (the status to exit with:
// 101 when the configuration cannot be built, 1 for other start-up
// failures, among them no display; the reason goes to standard error after
// the start-up log lines). Quirn ends from its tray menu or Ctrl+Q with status 0.
int run_desktop(const DesktopOptions& options, std::span<const EmbeddedPage> pages);

}  // namespace quirn
