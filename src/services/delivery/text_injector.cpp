/*
 * Delivers text through the clipboard and, for a paste, sends the keystroke that suits the focused
 * window. inject_via_clipboard writes the text, polls until it can be read back, picks the keys
 * from the window's names, fills the PRIMARY selection if those keys need it, and then sends them.
 * Failures before the keys are picked are returned as errors; later ones are logged and the call
 * succeeds, because the clipboard already holds the text.
 */
#include "services/delivery/text_injector.h"

#include <array>
#include <chrono>
#include <span>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::text_injector";
// The shortest pause between the copy and the paste keystroke.
constexpr std::chrono::milliseconds PASTE_DELAY{50};
// How often a paste looks again whether the selection holds the text.
constexpr std::chrono::milliseconds TAKE_POLL{10};

// WM_CLASS names (lower case) of the common terminal emulators.
constexpr std::array<std::string_view, 34> TERMINALS = {"alacritty",
                                                        "aterm",
                                                        "blackbox",
                                                        "konsole",
                                                        "kitty",
                                                        "contour",
                                                        "cool-retro-term",
                                                        "eterm",
                                                        "foot",
                                                        "footclient",
                                                        "ghostty",
                                                        "gnome-terminal",
                                                        "gnome-terminal-server",
                                                        "guake",
                                                        "kgx",
                                                        "lxterminal",
                                                        "mate-terminal",
                                                        "org.gnome.console",
                                                        "org.wezfurlong.wezterm",
                                                        "qterminal",
                                                        "roxterm",
                                                        "rxvt",
                                                        "sakura",
                                                        "st",
                                                        "st-256color",
                                                        "terminator",
                                                        "terminology",
                                                        "tilda",
                                                        "tilix",
                                                        "urxvt",
                                                        "uxterm",
                                                        "wezterm",
                                                        "xfce4-terminal",
                                                        "xterm"};

// Terminals of the table that bind no Ctrl+Shift+V by default: Ctrl+V would
// reach them as "insert the next key literally". They paste the PRIMARY
// selection with Shift+Insert.
constexpr std::array<std::string_view, 6> SHIFT_INSERT_TERMINALS = {"aterm", "eterm",  "rxvt",
                                                                    "urxvt", "uxterm", "xterm"};

// Looks for an exact match of either name after lower-casing it, so "XTerm" matches "xterm". Table
// entries must therefore be lower case. A substring test would not do: "st" occurs inside many
// unrelated names.
bool has_wm_name(const ActiveWindow& window, std::span<const std::string_view> names) {
  for (const auto& name : {window.wm_class, window.wm_instance}) {
    auto lower = text::to_lower(name);
    for (auto known : names)
      if (lower == known) return true;
  }
  return false;
}

}  // namespace

bool is_terminal_window(const ActiveWindow& window) { return has_wm_name(window, TERMINALS); }

// The narrower table goes first because its six names are also in TERMINALS; the other way round,
// xterm would get Ctrl+Shift+V. As it stands, "xterm" gives Shift+Insert, "kitty" gives
// Ctrl+Shift+V, and a name in neither table gives Ctrl+V.
PasteKeys paste_keys_for(const ActiveWindow& window) {
  if (has_wm_name(window, SHIFT_INSERT_TERMINALS)) return PasteKeys::ShiftInsert;
  if (is_terminal_window(window)) return PasteKeys::CtrlShiftV;
  return PasteKeys::CtrlV;
}

TextInjector::TextInjector(std::shared_ptr<Clipboard> clipboard, std::shared_ptr<WindowSystem> windows,
                           const Clock& clock, Sleeper& sleeper)
    : clipboard_(std::move(clipboard)), windows_(std::move(windows)), clock_(clock), sleeper_(sleeper) {}

std::expected<void, std::string> TextInjector::copy_to_clipboard(std::string_view text) {
  // Success here means that the write was reported as done. Whether the selection already gives
  // the text back is for wait_until_held to find out.
  if (auto written = clipboard_->write_text(text); !written) return std::unexpected(written.error().display());
  QLOG_DEBUG(TARGET, "Text copied to clipboard");
  return {};
}

std::expected<void, std::string> TextInjector::inject_text(std::string_view text) {
  if (text.empty()) {
    QLOG_DEBUG(TARGET, "Empty text, nothing to inject");
    return {};
  }
  QLOG_INFO(TARGET, "Copying to clipboard: \"{}\"", text);
  // No wait follows, since no keystroke depends on the selection here.
  return copy_to_clipboard(text);
}

std::expected<void, std::string> TextInjector::inject_via_clipboard(std::string_view text) {
  if (text.empty()) return {};
  QLOG_INFO(TARGET, "Copying to clipboard: \"{}\"", text);
  if (auto copied = copy_to_clipboard(text); !copied) return copied;

  // xclip takes the selection from a child it leaves behind, which may run
  // only after the tool has exited: until then the keystroke would paste what
  // the clipboard held before (an earlier dictation, a copied password).
  if (auto held = wait_until_held(text, PASTE_DELAY, &Clipboard::read_text); !held)
    return std::unexpected("the clipboard " + held.error() + "; nothing was pasted");
  // Asked after the wait, which can last about two seconds, so that a change of focus in the
  // meantime is still taken into account.
  PasteKeys keys = paste_keys_for_focused_window();
  if (keys == PasteKeys::ShiftInsert) {
    // Shift+Insert pastes the PRIMARY selection: without the text there it
    // would paste whatever was selected last.
    auto primary = clipboard_->write_primary(text);
    // Collects a failed write and a failed wait, so both leave through the same exit. The wait has
    // a minimum of zero because the pause before the keystroke was already spent on the clipboard.
    std::string failure;
    if (!primary) {
      failure = primary.error().display();
    } else if (auto held = wait_until_held(text, std::chrono::milliseconds(0), &Clipboard::read_primary); !held) {
      failure = "the primary selection " + held.error();
    }
    if (!failure.empty()) {
      QLOG_WARN(TARGET, "Auto-paste failed (text is in clipboard, the primary selection could not be set): {}",
                failure);
      // Leaves before the keystroke is sent, yet reports success: the text is on the clipboard and
      // can still be pasted by hand.
      return {};
    }
  }
  if (auto pasted = windows_->send_paste(keys); !pasted) {
    QLOG_WARN(TARGET, "Auto-paste failed (text is in clipboard, paste with {}): {}", paste_keys_name(keys),
              pasted.error());
  } else {
    QLOG_DEBUG(TARGET, "Auto-paste successful");
  }
  return {};
}

std::expected<void, std::string> TextInjector::wait_until_held(
    std::string_view text, std::chrono::milliseconds at_least,
    std::expected<std::string, ClipboardError> (Clipboard::*read)()) {
  // Taken before the first read, so the time the reads take counts towards both the minimum and
  // the bound.
  const auto start = clock_.monotonic();
  for (;;) {
    // The member pointer lets one loop serve both selections. std::shared_ptr has no ->* operator,
    // hence the get().
    auto held = (clipboard_.get()->*read)();
    // The whole text must match. A failed read is treated like a mismatch and tried again until
    // the bound.
    if (held && *held == text) break;
    // Tested after the read, so at least one read is made, and a match found late still counts.
    // The call can overrun the bound slightly: at 1995 ms it sleeps another 10 ms and reads once
    // more before giving up.
    if (clock_.monotonic() - start >= TAKE_BOUND) {
      std::string failure = fmt::format("did not take the text within {} ms", TAKE_BOUND.count());
      if (!held) failure += " (" + held.error().display() + ")";
      return std::unexpected(failure);
    }
    sleeper_.sleep_for(TAKE_POLL);
  }
  // The cast drops fractions, so the pause is never cut short: 49.9 ms counts as 49 and 1 ms more
  // is slept. With a minimum of 50 ms, a match after 20 ms sleeps 30 more, and one after 70 ms
  // returns at once.
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonic() - start);
  if (waited < at_least) sleeper_.sleep_for(at_least - waited);
  return {};
}

// The keystroke goes to whichever window has the focus when it is sent, so
// that window decides the keystroke.
PasteKeys TextInjector::paste_keys_for_focused_window() {
  auto active = windows_->active_window();
  // The outer test covers a failed query, the inner one a desktop without a focused window. Either
  // way the paste goes ahead with Ctrl+V.
  if (active && *active) return paste_keys_for(**active);
  return PasteKeys::CtrlV;
}

}  // namespace quirn
