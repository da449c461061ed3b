/*
 * Keeps three things in step: the stored shortcut rows, the combinations registered with the
 * hotkey service, and the special-key listener. Commands that change shortcuts run one at a time
 * under operations_mutex_; the live bindings in current_ have their own short lock, which the
 * hotkey handler also takes. Add and update acquire the new key first, then write the row, and
 * give the key back if the write fails. Nothing ordinary is registered until init_global_shortcuts
 * has been requested, and until one run succeeds in full, each successful change tries the failed
 * registrations again.
 */
#include "services/shortcuts/shortcut_service.h"

#include <algorithm>

#include "core/log.h"
#include "core/thread_annotations.h"
#include "services/shortcuts/shortcut_parser.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::shortcuts";

std::string error_text(const ShortcutValidationError::Kind kind) { return ShortcutValidationError(kind).display(); }

// Whether a stored ordinary shortcut other than `except_id` is the same key
// combination under another text ("Cmd+Cmd+K" and "Cmd+K", "Cmd+§" and
// "Cmd+SECTION"): both could never be registered.
bool combination_in_use(const std::vector<ShortcutRecord>& stored, const Hotkey& hotkey,
                        std::optional<int64_t> except_id) {
  // An empty `except_id` equals no id, so adding compares against each row, while updating leaves
  // out the row being changed. Special shortcuts are skipped because the listener serves them, and
  // a stored text that does not parse matches nothing.
  return std::any_of(stored.begin(), stored.end(), [&](const ShortcutRecord& r) {
    if (r.id == except_id || is_special_shortcut(r.shortcut_str)) return false;
    auto parsed = parse_shortcut(r.shortcut_str);
    return parsed && *parsed == hotkey;
  });
}

}  // namespace

void to_json(Json& j, const ShortcutProblem& p) {
  j = Json{{"id", p.id}, {"shortcut_str", p.shortcut_str}, {"reason", p.reason}};
}

// Does nothing for an ordinary text, so callers need not test first. There is one mode per special
// key: with both "Fn" and "Cmd+Fn" stored, the one set last decides.
void set_special_key_mode(SpecialKeyModes& modes, std::string_view text, const std::string& mode) {
  if (is_fn_shortcut(text))
    modes.set_fn_shortcut_mode(mode);
  else if (is_section_shortcut(text))
    modes.set_section_shortcut_mode(mode);
}

// All but the hotkey service are held by reference and must outlive this object.
ShortcutService::ShortcutService(DatabaseService& db, std::shared_ptr<GlobalHotkeys> hotkeys, FnKeyListener& listener,
                                 SpecialKeyModes& modes, RecordingTrigger& trigger)
    : db_(db), hotkeys_(std::move(hotkeys)), listener_(listener), modes_(modes), trigger_(trigger) {}

ShortcutService::~ShortcutService() {
  // The hotkey service calls back into this object; no event may outlive it.
  hotkeys_->stop();
}

GlobalHotkeys::Result<> ShortcutService::register_changed_hotkey(const Hotkey& hotkey) {
  // Until every stored shortcut is registered, the service may not have
  // started (no display at the first try): starting again is harmless.
  if (!initialized()) {
    if (auto started = hotkeys_->start(); !started) return started;
  }
  return register_hotkey(hotkey);
}

// Turns the "§" key on before its row is written, so that a key that cannot be grabbed is never
// stored by the calling command.
ShortcutService::Result<void> ShortcutService::grab_section_key() {
  if (!listener_.listener_initialized()) listener_.init_fn_key_listener();
  auto grabbed = listener_.set_section_key_enabled(true);
  if (grabbed) return {};
  // The new text is not stored yet, so recomputing from the rows turns the flag off again, unless
  // another stored "§" shortcut still needs it.
  update_fn_listener_state();
  return std::unexpected(ShortcutValidationError::unavailable(grabbed.error().display()).display());
}

// The callbacks carry the combination, not the text or mode. on_hotkey_event looks the binding up
// at each event, so a new mode or spelling needs no new registration.
GlobalHotkeys::Result<> ShortcutService::register_hotkey(const Hotkey& hotkey) {
  return hotkeys_->register_hotkey(hotkey, {[this, hotkey] { on_hotkey_event(hotkey, true); },
                                            [this, hotkey] { on_hotkey_event(hotkey, false); }});
}

// Compares exact texts, so pass the text as stored; another spelling of the same keys is not
// found.
bool ShortcutService::is_listed(const std::string& text) const {
  MutexLock lock(list_mutex_);
  return std::any_of(current_.begin(), current_.end(), [&](const auto& b) { return b.text == text; });
}

// Returns a copy, so the caller can go through it without holding the lock.
std::vector<ShortcutBinding> ShortcutService::current_shortcuts() const {
  MutexLock lock(list_mutex_);
  return current_;
}

ShortcutService::Result<void> ShortcutService::init_global_shortcuts() {
  if (initialized()) {
    QLOG_INFO(TARGET, "Global shortcuts already initialized, skipping");
    return {};
  }
  MutexLock operation(operations_mutex_);
  if (initialized()) {  // a concurrent call got there first
    QLOG_INFO(TARGET, "Global shortcuts already initialized, skipping");
    return {};
  }
  // Set before anything can fail: from here on add and update register their keys at once, and
  // retry_failed_registrations may finish the job if this run does not.
  requested_.store(true, std::memory_order_release);
  auto stored = db_.get_shortcuts();
  if (!stored) return std::unexpected(stored.error().display());
  std::vector<ShortcutBinding> bindings;
  for (const auto& r : *stored) bindings.push_back({r.shortcut_str, r.mode});
  // After a partial failure initialized_ stays false, so a later call runs again instead of being
  // skipped; what did register is already live.
  if (auto done = init_shortcuts(bindings); !done) return done;
  initialized_.store(true, std::memory_order_release);
  QLOG_INFO(TARGET, "Global shortcuts initialized from frontend request");
  return {};
}

// The caller must hold operations_mutex_, which also protects failures_. May run repeatedly:
// combinations already live are kept, the others are tried again, and current_ is replaced by the
// result.
ShortcutService::Result<void> ShortcutService::init_shortcuts(const std::vector<ShortcutBinding>& bindings) {
  // Rebuilt on each run, so a shortcut that has since been registered or removed no longer shows
  // an old reason.
  failures_.clear();
  if (auto started = hotkeys_->start(); !started) {
    // No shortcut can work: each one is reported with the reason.
    for (const auto& b : bindings)
      if (!is_special_shortcut(b.text)) failures_[b.text] = started.error().display();
    return std::unexpected(started.error().display());
  }

  for (const auto& b : bindings) set_special_key_mode(modes_, b.text, b.mode);

  // The combinations registered so far, by an earlier run or by a single command. Registering one
  // of them again is what the check further down avoids.
  std::vector<Hotkey> live_hotkeys;
  {
    MutexLock lock(list_mutex_);
    for (const auto& b : current_)
      if (auto parsed = parse_shortcut(b.text)) live_hotkeys.push_back(*parsed);
  }
  std::vector<ShortcutBinding> live;
  std::vector<Hotkey> served;
  // A failure does not end the loop: the remaining shortcuts are still registered, and only the
  // first message is returned.
  std::optional<std::string> first_failure;
  bool section_tried = false;
  for (const auto& b : bindings) {
    // "§" and "SECTION" may both be stored but share one key, so it is tried once per run.
    if (is_section_shortcut(b.text) && !section_tried) {
      // The "§" key is grabbed by the listener: tried again here like the
      // ordinary shortcuts that failed; its problem is the listener's.
      section_tried = true;
      if (!listener_.listener_initialized()) listener_.init_fn_key_listener();
      if (auto grabbed = listener_.set_section_key_enabled(true); !grabbed) {
        auto failure = fmt::format("Failed to register shortcut '{}': {}", b.text, grabbed.error().display());
        QLOG_ERROR(TARGET, "{}", failure);
        if (!first_failure) first_failure = failure;
      }
    }
    if (is_special_shortcut(b.text)) continue;
    auto hotkey = parse_shortcut(b.text);
    if (!hotkey) {
      failures_[b.text] = hotkey.error();
      if (!first_failure) first_failure = hotkey.error();
      continue;
    }
    if (std::find(served.begin(), served.end(), *hotkey) != served.end()) {
      // Two stored texts for one combination (written before such pairs were
      // refused): the first one serves it.
      QLOG_WARN(TARGET, "Skipping shortcut '{}': another stored shortcut has the same keys", b.text);
      continue;
    }
    // A retry after a partial failure: what works already stays as it is.
    if (std::find(live_hotkeys.begin(), live_hotkeys.end(), *hotkey) == live_hotkeys.end()) {
      if (auto done = register_hotkey(*hotkey); !done) {
        // Logged here too: the page that asked may only show it in its console.
        auto failure = fmt::format("Failed to register shortcut '{}': {}", b.text, done.error().display());
        QLOG_ERROR(TARGET, "{}", failure);
        failures_[b.text] = done.error().display();
        if (!first_failure) first_failure = failure;
        continue;
      }
      QLOG_INFO(TARGET, "Registered global shortcut: {}", b.text);
    }
    // Reached by kept and newly registered combinations alike, so a later text with the same keys
    // is recognised as a duplicate in both cases.
    served.push_back(*hotkey);
    live.push_back(b);
  }
  {
    // Swapped in one step, so the handler sees either the old list or the new one. A press of a
    // key registered above but not yet listed finds no binding and is ignored.
    MutexLock lock(list_mutex_);
    current_ = live;
  }
  QLOG_INFO(TARGET, "Initialized {} global shortcuts", live.size());
  if (first_failure) return std::unexpected(*first_failure);
  return {};
}

// Called at the end of each successful add, update or remove, with operations_mutex_ already held.
// A change can free what blocked another shortcut. It returns nothing because the command itself
// has succeeded; reasons for ordinary shortcuts stay in failures_.
void ShortcutService::retry_failed_registrations() {
  // Before the first request nothing should be registered yet, and after a full success nothing is
  // left to retry.
  if (!requested_.load(std::memory_order_acquire) || initialized()) return;
  auto stored = db_.get_shortcuts();
  if (!stored) return;
  std::vector<ShortcutBinding> bindings;
  for (const auto& r : *stored) bindings.push_back({r.shortcut_str, r.mode});
  if (!init_shortcuts(bindings)) return;
  initialized_.store(true, std::memory_order_release);
  QLOG_INFO(TARGET, "Global shortcuts initialized after a shortcut change");
}

bool ShortcutService::fn_unavailable(std::string_view canonical) const {
  return is_fn_shortcut(canonical) && !listener_.fn_key_visible();
}

ShortcutService::Result<ShortcutRecord> ShortcutService::add_shortcut(const std::string& text,
                                                                      const std::optional<std::string>& mode_arg) {
  const std::string mode = mode_arg.value_or("transcribe");
  QLOG_INFO(TARGET, "Command: add_shortcut(\"{}\", mode={})", text, mode);
  MutexLock operation(operations_mutex_);

  auto count = db_.get_shortcut_count();
  if (!count) return std::unexpected(count.error().display());
  // Five rows is the limit: with four stored a fifth is accepted, with five the next is refused
  // before its text is looked at.
  if (*count >= 5) return std::unexpected(error_text(ShortcutValidationError::Kind::LimitReached));
  if (auto valid = validate_shortcut(text); !valid) return std::unexpected(valid.error().display());
  const std::string canonical = normalize_shortcut(text);
  // Catches equal canonical texts only. Different texts for the same keys, such as "Cmd+Return"
  // and "Cmd+Enter", are caught further down by combination_in_use.
  auto exists = db_.shortcut_exists(canonical);
  if (!exists) return std::unexpected(exists.error().display());
  if (*exists) return std::unexpected(error_text(ShortcutValidationError::Kind::AlreadyExists));

  // Classify what will be stored, so that the shortcut is served the same way
  // now and after the next start.
  const bool special = is_special_shortcut(canonical);
  if (fn_unavailable(canonical))
    return std::unexpected(ShortcutValidationError::unavailable(FN_KEY_UNAVAILABLE).display());
  // Set only when this call registered a combination; it tells the failure path what to undo and
  // the success path what to list.
  std::optional<Hotkey> registered;
  if (special) {
    if (!listener_.listener_initialized()) {
      QLOG_INFO(TARGET, "Initializing special key listener for shortcut: {}", text);
      listener_.init_fn_key_listener();
    }
    if (is_section_shortcut(canonical)) {
      if (auto grabbed = grab_section_key(); !grabbed) return std::unexpected(grabbed.error());
    }
  } else {
    auto hotkey = parse_shortcut(text);
    // Refuses what validation lets through: unknown keys and texts made of modifiers alone.
    if (!hotkey) return std::unexpected(hotkey.error());
    auto stored = db_.get_shortcuts();
    if (!stored) return std::unexpected(stored.error().display());
    if (combination_in_use(*stored, *hotkey, std::nullopt))
      return std::unexpected(error_text(ShortcutValidationError::Kind::AlreadyExists));
    // Without a request yet, the shortcut is only stored; init_global_shortcuts reads it from the
    // store and registers it later.
    if (requested_.load(std::memory_order_acquire)) {
      if (auto done = register_changed_hotkey(*hotkey); !done)
        return std::unexpected(ShortcutValidationError::unavailable(done.error().display()).display());
      registered = *hotkey;
    }
  }

  // Written only after the key was obtained, so a combination another program holds is refused
  // instead of being stored.
  auto record = db_.add_shortcut(canonical, mode);
  if (!record) {
    if (registered) {
      if (auto undone = hotkeys_->unregister_hotkey(*registered); !undone)
        QLOG_WARN(TARGET, "Failed to unregister shortcut: {}", undone.error().display());
    }
    if (special) update_fn_listener_state();  // a "§" grab made for it is let go
    return std::unexpected(record.error().display());
  }
  // Listed only once the row exists. A press that arrives between registering and this point finds
  // no binding and starts nothing.
  if (registered) {
    MutexLock lock(list_mutex_);
    current_.push_back({canonical, mode});
  }
  if (special) set_special_key_mode(modes_, canonical, mode);
  update_fn_listener_state();
  // Comes after the new binding is listed, so a retry finds the combination among the live ones
  // and does not register it twice.
  retry_failed_registrations();
  QLOG_INFO(TARGET, "Successfully added shortcut: {} mode={}", canonical, mode);
  return *record;
}

ShortcutService::Result<ShortcutRecord> ShortcutService::update_shortcut(int64_t id, const std::string& text,
                                                                         const std::optional<std::string>& mode_arg) {
  const std::string mode = mode_arg.value_or("transcribe");
  QLOG_INFO(TARGET, "Command: update_shortcut({}, \"{}\", mode={})", id, text, mode);
  MutexLock operation(operations_mutex_);

  if (auto valid = validate_shortcut(text); !valid) return std::unexpected(valid.error().display());
  const std::string canonical = normalize_shortcut(text);
  auto stored = db_.get_shortcuts();
  if (!stored) return std::unexpected(stored.error().display());
  auto it = std::find_if(stored->begin(), stored->end(), [&](const auto& r) { return r.id == id; });
  if (it == stored->end()) return std::unexpected(std::string("Shortcut not found"));
  // Copied because the old text is still needed after the row has been overwritten, to release its
  // key and drop its binding.
  const ShortcutRecord old = *it;
  // With an unchanged text the row would find itself in the store, and a change of mode alone
  // would be refused as a duplicate.
  if (old.shortcut_str != canonical) {
    auto exists = db_.shortcut_exists(canonical);
    if (!exists) return std::unexpected(exists.error().display());
    if (*exists) return std::unexpected(error_text(ShortcutValidationError::Kind::AlreadyExists));
  }

  // Another key is refused; a stored one keeps its text (a new mode).
  if (old.shortcut_str != canonical && fn_unavailable(canonical))
    return std::unexpected(ShortcutValidationError::unavailable(FN_KEY_UNAVAILABLE).display());

  // The old combination is live exactly when its text is listed.
  const bool old_live = is_listed(old.shortcut_str);
  // Stays empty for a special shortcut or a stored text that does not parse; there is then no
  // ordinary registration to compare or release.
  std::optional<Hotkey> old_hotkey;
  if (!is_special_shortcut(old.shortcut_str)) {
    if (auto parsed = parse_shortcut(old.shortcut_str)) old_hotkey = *parsed;
  }
  const bool new_special = is_special_shortcut(canonical);
  std::optional<Hotkey> new_hotkey;
  if (!new_special) {
    auto parsed = parse_shortcut(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (combination_in_use(*stored, *parsed, id))
      return std::unexpected(error_text(ShortcutValidationError::Kind::AlreadyExists));
    new_hotkey = *parsed;
  }

  // Same keys (a new mode, another spelling): the registration stays as it is
  // (one that failed is tried again below, with the others that failed).
  const bool same_keys = old_hotkey && new_hotkey && *old_hotkey == *new_hotkey;
  // Going from "Cmd+Return" to "Cmd+Enter" changes the text but gives equal hotkeys, so nothing
  // new is registered.
  const bool register_new = new_hotkey && requested_.load(std::memory_order_acquire) && !same_keys;
  if (new_special && !listener_.listener_initialized()) listener_.init_fn_key_listener();
  // Going from "§" to "SECTION" keeps the same physical key, so no new grab is made and none has
  // to be undone.
  const bool grab_new = is_section_shortcut(canonical) && !is_section_shortcut(old.shortcut_str);
  if (grab_new) {
    if (auto grabbed = grab_section_key(); !grabbed) return std::unexpected(grabbed.error());
  }
  if (register_new) {
    // The new combination is taken while the old one is still held, so a refusal here leaves the
    // old shortcut working.
    if (auto done = register_changed_hotkey(*new_hotkey); !done)
      return std::unexpected(ShortcutValidationError::unavailable(done.error().display()).display());
  }

  if (auto updated = db_.update_shortcut(id, canonical, mode); !updated) {
    if (register_new) {
      if (auto undone = hotkeys_->unregister_hotkey(*new_hotkey); !undone)
        QLOG_WARN(TARGET, "Failed to unregister shortcut: {}", undone.error().display());
    }
    if (grab_new) update_fn_listener_state();  // the "§" grab made for it is let go
    return std::unexpected(updated.error().display());
  }
  // Released only after the row is updated, since a failed write must leave the old shortcut in
  // service. One that was not live has no registration to give up.
  if (old_live && old_hotkey && !same_keys) {
    if (auto released = hotkeys_->unregister_hotkey(*old_hotkey); !released)
      QLOG_WARN(TARGET, "Failed to unregister old shortcut: {}", released.error().display());
  }
  {
    // One step, so that the handler never sees the shortcut missing.
    MutexLock lock(list_mutex_);
    std::erase_if(current_, [&](const auto& b) { return b.text == old.shortcut_str; });
    // Left out when no ordinary registration is live: for a special key, before the first request,
    // or when the old registration had failed. The retry below lists that last kind if it now
    // succeeds.
    if (register_new || (same_keys && old_live)) current_.push_back({canonical, mode});
  }
  set_special_key_mode(modes_, canonical, mode);
  // If the old shortcut was the last "§" or Fn one, this turns the key off again, as its row no
  // longer exists.
  update_fn_listener_state();
  retry_failed_registrations();
  QLOG_INFO(TARGET, "Successfully updated shortcut {} from '{}' to '{}' mode={}", id, old.shortcut_str, canonical,
            mode);
  return ShortcutRecord{id, canonical, mode, old.created_at};
}

ShortcutService::Result<bool> ShortcutService::remove_shortcut(int64_t id) {
  QLOG_INFO(TARGET, "Command: remove_shortcut({})", id);
  MutexLock operation(operations_mutex_);

  auto count = db_.get_shortcut_count();
  if (!count) return std::unexpected(count.error().display());
  // Tested before the id is looked up, so with a single row even an unknown id gives this error
  // instead of false.
  if (*count < 2) return std::unexpected(std::string("Cannot remove the last shortcut"));
  auto stored = db_.get_shortcuts();
  if (!stored) return std::unexpected(stored.error().display());
  auto it = std::find_if(stored->begin(), stored->end(), [&](const auto& r) { return r.id == id; });
  if (it == stored->end()) return false;
  const ShortcutRecord record = *it;

  // The row goes first: when the store fails, the shortcut stays whole.
  auto deleted = db_.remove_shortcut(id);
  if (!deleted) return std::unexpected(deleted.error().display());
  // Only a listed shortcut holds a registration. Special ones are never listed; their key is let
  // go by update_fn_listener_state below.
  if (*deleted && is_listed(record.shortcut_str)) {
    if (auto hotkey = parse_shortcut(record.shortcut_str)) {
      if (auto released = hotkeys_->unregister_hotkey(*hotkey); !released)
        QLOG_WARN(TARGET, "Failed to unregister shortcut: {}", released.error().display());
    }
    MutexLock lock(list_mutex_);
    std::erase_if(current_, [&](const auto& b) { return b.text == record.shortcut_str; });
  }
  update_fn_listener_state();
  retry_failed_registrations();
  QLOG_INFO(TARGET, "Successfully removed shortcut id: {}", id);
  return *deleted;
}

// Gives the first live ordinary binding, or a fixed text when there is none. An updated binding is
// put at the end of the list, so the answer can change after an update.
std::string ShortcutService::get_current_shortcut() const {
  MutexLock lock(list_mutex_);
  return current_.empty() ? std::string("Shift+Z") : current_.front().text;
}

ShortcutService::Result<std::vector<ShortcutRecord>> ShortcutService::get_shortcuts() {
  auto stored = db_.get_shortcuts();
  if (!stored) return std::unexpected(stored.error().display());
  return *stored;
}

ShortcutService::Result<std::vector<ShortcutProblem>> ShortcutService::get_shortcut_problems() {
  // Needed because failures_ is rewritten by the commands; the lock keeps the rows and the reasons
  // in step.
  MutexLock operation(operations_mutex_);
  auto stored = db_.get_shortcuts();
  if (!stored) return std::unexpected(stored.error().display());
  std::vector<ShortcutProblem> problems;
  for (const auto& r : *stored) {
    // Tested first because Fn shortcuts are never entered in failures_; their reason is the
    // platform, not a failed registration.
    if (fn_unavailable(r.shortcut_str)) {
      problems.push_back({r.id, r.shortcut_str, FN_KEY_UNAVAILABLE});
    } else if (is_section_shortcut(r.shortcut_str)) {
      if (auto problem = listener_.section_key_problem())
        problems.push_back({r.id, r.shortcut_str, problem->display()});
    } else if (auto it = failures_.find(r.shortcut_str); it != failures_.end()) {
      problems.push_back({r.id, r.shortcut_str, it->second});
    }
  }
  return problems;
}

// Derives both flags from the rows as they are now, so the same call serves after a change and
// after a failed write, when it undoes a grab made for a row that was never stored.
void ShortcutService::update_fn_listener_state() {
  auto stored = db_.get_shortcuts();
  // With the rows unreadable both flags stay as they are, so working keys are not switched off by
  // a failed read.
  if (!stored) return;
  auto any = [&](bool (*test)(std::string_view)) {
    return std::any_of(stored->begin(), stored->end(), [&](const auto& r) { return test(r.shortcut_str); });
  };
  bool fn = any(is_fn_shortcut);
  listener_.set_fn_key_enabled(fn);
  QLOG_INFO(TARGET, "Fn key listener enabled: {}", fn);
  bool section = any(is_section_shortcut);
  (void)listener_.set_section_key_enabled(section);  // a failure is the listener's problem to report
  QLOG_INFO(TARGET, "Section key listener enabled: {}", section);
}

void ShortcutService::on_hotkey_event(const Hotkey& hotkey, bool pressed) {
  std::optional<ShortcutBinding> match;
  {
    MutexLock lock(list_mutex_);
    for (const auto& b : current_) {
      auto parsed = parse_shortcut(b.text);
      // Compared by parsed combination, since the callback knows only the keys. At most one live
      // binding has a given combination, so the first match is enough.
      if (parsed && *parsed == hotkey) {
        // Copied so that the mode and text stay valid after the lock is released, even if a
        // command changes the list meanwhile.
        match = b;
        break;
      }
    }
  }
  // The trigger returns at once (the press is queued for the dictation's own
  // thread); it is called without the list's lock all the same, as no call
  // out of this service holds a lock the commands take.
  if (!match) return;
  if (pressed) {
    QLOG_INFO(TARGET, "Global shortcut pressed: {} (mode={})", match->text, match->mode);
    trigger_.on_hotkey_down(match->mode);
  } else {
    QLOG_INFO(TARGET, "Global shortcut released: {}", match->text);
    trigger_.on_hotkey_up();
  }
}

}  // namespace quirn
