// The remembered focus target: the window that had the focus when a
// recording started. Key order is the JSON contract.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace quirn {

struct WindowInfo {
  std::string app_name;
  std::string title;
  uint64_t process_id = 0;

  // "WindowInfo { app_name: \"Firefox\", title: \"Inbox\", process_id: 4242 }"
  std::string debug() const;
  bool operator==(const WindowInfo&) const = default;
};

void to_json(Json& j, const WindowInfo& w);

}  // namespace quirn
