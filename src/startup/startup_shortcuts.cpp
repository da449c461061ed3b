#include "startup/startup_shortcuts.h"

#include "core/log.h"
#include "services/shortcuts/shortcut_parser.h"
#include "services/shortcuts/shortcut_service.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib";
}

SpecialShortcutFlags prepare_startup_shortcuts(DatabaseService& db, SpecialKeyModes& modes) {
  std::vector<ShortcutRecord> shortcuts;
  if (auto stored = db.get_shortcuts(); stored && !stored->empty()) {
    QLOG_INFO(TARGET, "Loaded {} shortcuts from database", stored->size());
    shortcuts = std::move(*stored);
  } else {
    if (auto added = db.add_shortcut("F6", "transcribe"); !added)
      QLOG_WARN(TARGET, "Failed to save default shortcut: {}", added.error().display());
    QLOG_INFO(TARGET, "Using default shortcut: {}", "F6");
    shortcuts.push_back({0, "F6", "transcribe", 0});
  }

  // The same tests as the shortcut commands use, so that "Ctrl+§" (an
  // ordinary shortcut) does not turn on the bare "§" key.
  SpecialShortcutFlags flags;
  for (const auto& s : shortcuts) {
    flags.has_fn_shortcut = flags.has_fn_shortcut || is_fn_shortcut(s.shortcut_str);
    flags.has_section_shortcut = flags.has_section_shortcut || is_section_shortcut(s.shortcut_str);
    set_special_key_mode(modes, s.shortcut_str, s.mode);
  }
  return flags;
}

void start_special_key_listener(const SpecialShortcutFlags& flags, FnKeyListener& listener) {
  if (!flags.has_special_shortcut()) return;
  listener.init_fn_key_listener();
  if (flags.has_fn_shortcut) listener.set_fn_key_enabled(true);
  // A "§" key that cannot be grabbed is logged by the listener and reported
  // with the shortcuts' problems.
  if (flags.has_section_shortcut) (void)listener.set_section_key_enabled(true);
}

}  // namespace quirn
