/*
 * Keeps two independent mode slots, each behind its own mutex, so access to one never waits for
 * the other. Setters store the text unchanged and the default is applied on reading, so an empty
 * slot stays empty.
 */
#include "services/shortcuts/special_key_modes.h"
#include "core/thread_annotations.h"

namespace quirn {
namespace {
std::string or_default(const std::string& mode) { return mode.empty() ? "transcribe" : mode; }
}  // namespace

std::string SpecialKeyModes::get_fn_shortcut_mode() const {
  MutexLock lock(fn_mutex_);
  return or_default(fn_mode_);
}

std::string SpecialKeyModes::get_section_shortcut_mode() const {
  MutexLock lock(section_mutex_);
  return or_default(section_mode_);
}

void SpecialKeyModes::set_fn_shortcut_mode(const std::string& mode) {
  MutexLock lock(fn_mutex_);
  fn_mode_ = mode;
}

void SpecialKeyModes::set_section_shortcut_mode(const std::string& mode) {
  MutexLock lock(section_mutex_);
  section_mode_ = mode;
}

}  // namespace quirn
