// The tray icon "main-tray" in its two forms: idle (a black microphone glyph,
// recoloured by the desktop as a template image, tooltip "Quirn_ I") and
// recording (the same glyph in red 255, 59, 48, tooltip "Quirn_ I -
// Recording...").
#pragma once

#include <expected>
#include <string>

#include "platform/tray_icon.h"

namespace quirn {

class Shell;

inline constexpr const char* MAIN_TRAY_ID = "main-tray";

// 33 x 33 RGBA images of the glyph on a transparent background. The idle one
// is also the shell's icon when it has no image file of its own.
const TrayImage& idle_tray_image();
const TrayImage& recording_tray_image();

// Switches "main-tray" to its recording or idle form: image, template flag,
// tooltip, in that order. Errors: "Tray not found" when the shell has no such
// icon; otherwise the shell's text of the first operation that failed (the
// operations before it stay done).
std::expected<void, std::string> set_tray_icon(Shell& shell, bool recording);

}  // namespace quirn
