// quirn-headless: Quirn's backend without a desktop, driven by JSON lines.
#include <iostream>

#include "core/log.h"
#include "core/version.h"
#include "headless/headless_host.h"

int main(int argc, char** argv) {
  // Requests are read in large blocks, not one character at a time through
  // C stdio; nothing in the process writes the protocol stream with printf.
  // Untied: reading must not flush std::cout, which reply threads write under
  // their own lock.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  quirn::HeadlessOptions options;
  if (auto error = quirn::parse_headless_args(argc, argv, options)) {
    std::cerr << "quirn-headless: " << *error << "\n"
              << "Try 'quirn-headless --help' for more information.\n";
    return 2;
  }
  if (options.help) {
    std::cout << quirn::headless_usage();
    return 0;
  }
  if (options.version) {
    std::cout << quirn::APP_VERSION << "\n";
    return 0;
  }
  // stdout carries the protocol; log lines go to stderr.
  quirn::log::add_sink(quirn::log::make_console_sink(stderr));
  return quirn::run_headless(options, std::cin, std::cout, std::cerr);
}
