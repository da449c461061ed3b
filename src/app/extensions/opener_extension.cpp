/*
 * Hands addresses and folders from the pages to the desktop. Both operations check their argument
 * first and end in start_xdg_open, which turns a failed start into an error text and a successful
 * one into null. Each handler holds the launcher, so it lives as long as the registered commands.
 */
#include "app/extensions/opener_extension.h"

#include <filesystem>

#include "app/access_authority.h"
#include "dispatch/command_registry.h"
#include "platform/program_launcher.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::extensions::opener";

Reply start_xdg_open(ProgramLauncher& launcher, const std::string& what) {
  auto started = launcher.start({"xdg-open", what});
  if (!started) return std::unexpected("Failed to start xdg-open: " + started.error());
  return Json();
}

}  // namespace

void register_opener_extension(CommandRegistry& r, std::shared_ptr<ProgramLauncher> launcher) {
  r.add<std::string, std::optional<std::string>>(
      "plugin:opener|open_url", CommandKind::Async, {"url", "with"},
      [launcher](CommandContext&, std::string url, std::optional<std::string> with) -> Reply {
        if (!opener_may_open(url))
          return std::unexpected(
              std::string("Not allowed to open this address: only http, https, mailto and tel "
                          "addresses are opened"));
        // An empty "with" counts as none given.
        if (with && !with->empty())
          return std::unexpected(std::string("Opening an address with a chosen program is not available on Linux"));
        // The address itself stays out of this log line.
        QLOG_INFO(TARGET, "Opening an address with xdg-open");
        return start_xdg_open(*launcher, url);
      });
  r.add<std::string>("plugin:opener|reveal_item_in_dir", CommandKind::Async, {"path"},
                     [launcher](CommandContext&, std::string path) -> Reply {
                       std::filesystem::path item(path);
                       std::error_code ec;
                       // The error code form makes a failed lookup count as missing instead of
                       // throwing.
                       if (!item.is_absolute() || !std::filesystem::exists(item, ec))
                         return std::unexpected("No such file or folder: " + path);
                       // For /tmp/a.txt this opens /tmp, without naming the file.
                       return start_xdg_open(*launcher, item.parent_path().string());
                     });
}

}  // namespace quirn
