// quirn: push-to-talk dictation on the desktop (GTK 3, WebKitGTK 4.1, tray).
#include <cstdio>

#include "app/desktop_app.h"
#include "core/version.h"

int main(int argc, char** argv) {
  quirn::DesktopOptions options;
  if (auto error = quirn::parse_desktop_args(argc, argv, options)) {
    std::fprintf(stderr, "quirn: %s\nTry 'quirn --help' for more information.\n", error->c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(quirn::desktop_usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", quirn::APP_VERSION);
    return 0;
  }
  return quirn::run_desktop(options, quirn::embedded_page_files());
}
