/*
 * Renders a WindowInfo as one line of debug text, both strings quoted and escaped, and as a JSON
 * object.
 */
#include "services/delivery/window_info.h"

#include <fmt/format.h>

namespace quirn {

std::string WindowInfo::debug() const {
  return fmt::format("WindowInfo {{ app_name: {:?}, title: {:?}, process_id: {} }}", app_name, title, process_id);
}

void to_json(Json& j, const WindowInfo& w) {
  j = Json{{"app_name", w.app_name}, {"title", w.title}, {"process_id", w.process_id}};
}

}  // namespace quirn
