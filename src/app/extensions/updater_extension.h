// "plugin:updater|check", "|download", "|install", "|download_and_install":
// the self-update operations of the page.
//
//   check {}                          -> null, or {"rid", "available": true, "currentVersion", "version",
//                                        "date", "body", "rawJson"}
//   download {rid?}                   -> null; "update-download-progress" events
//                                        ({"downloaded", "total", "percentage"}) to every window
//   install {rid?}                    -> null (the page then calls "plugin:process|restart")
//   download_and_install {rid?}       -> null
// Without a rid, the update the latest check found.
#pragma once

#include <memory>

namespace quirn {
class CommandRegistry;
class Updater;

inline constexpr const char* UPDATE_PROGRESS_EVENT = "update-download-progress";

void register_updater_extension(CommandRegistry& registry, std::shared_ptr<Updater> updater);

}  // namespace quirn
