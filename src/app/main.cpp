// quirn: push-to-talk dictation on the desktop (GTK 3, WebKitGTK 4.1, tray).
#include <cstdio>

#include "app/desktop_app.h"

int main(int argc, char** argv) {
  quirn::DesktopOptions options;
  if (auto error = quirn::parse_desktop_args(argc, argv, options)) {
    std::fprintf(stderr,
                 "quirn: %s\nusage: quirn [--data-dir DIR] [--speech-model FILE] [--llm-model FILE] "
                 "[--pages-dir DIR]\n",
                 error->c_str());
    return 2;
  }
  return quirn::run_desktop(options, quirn::embedded_page_files());
}
