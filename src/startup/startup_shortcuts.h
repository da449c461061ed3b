// The shortcut steps of start-up: make sure a shortcut is stored, note which
// special keys the stored shortcuts use, and start the special-key listener
// for them. Called by the headless host once AppState is built, and by the
// desktop app (the second step from its setup hook, once the loop runs).
#pragma once

#include "services/shortcuts/fn_key_listener.h"
#include "services/shortcuts/special_key_modes.h"
#include "services/store/database_service.h"

namespace quirn {

struct SpecialShortcutFlags {
  bool has_fn_shortcut = false;
  bool has_section_shortcut = false;
  bool has_special_shortcut() const { return has_fn_shortcut || has_section_shortcut; }
};

// Reads the stored shortcuts; when the read fails or finds none, stores "F6"
// with mode "transcribe" and goes on with it (a failed write is a WARN). The
// flags say whether a Fn/Globe or a "§" shortcut is stored, and the modes of
// stored special-key shortcuts are written to `modes`, so those keys dictate
// in their stored mode from the start.
SpecialShortcutFlags prepare_startup_shortcuts(DatabaseService& db, SpecialKeyModes& modes);

// Starts the listener and enables the keys the flags name; with no special
// shortcut stored, starts nothing.
void start_special_key_listener(const SpecialShortcutFlags& flags, FnKeyListener& listener);

}  // namespace quirn
