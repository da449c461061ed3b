// A global hotkey service in memory: records what it was asked, can be told to
// fail, and lets tests press and release registered combinations. Refuses a
// second registration of a combination as the real one does.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/thread_annotations.h"
#include "platform/fake/call_log.h"
#include "platform/global_hotkeys.h"

namespace quirn {

class FakeGlobalHotkeys : public GlobalHotkeys {
 public:
  Result<> start() override {
    MutexLock lock(mutex_);
    calls_.add("start");
    if (start_error_) return std::unexpected(*start_error_);
    started_ = true;
    return {};
  }

  Result<> register_hotkey(const Hotkey& hotkey, HotkeyCallbacks callbacks) override {
    MutexLock lock(mutex_);
    auto text = hotkey_text(hotkey);
    calls_.add("register " + text);
    if (!started_) return std::unexpected(HotkeyError{HotkeyError::Kind::NotStarted, {}});
    if (auto it = register_errors_.find(text); it != register_errors_.end()) return std::unexpected(it->second);
    if (find(hotkey) != registered_.end())
      return std::unexpected(HotkeyError{HotkeyError::Kind::AlreadyRegistered, text});
    registered_.push_back({hotkey, std::move(callbacks)});
    return {};
  }

  Result<> unregister_hotkey(const Hotkey& hotkey) override {
    MutexLock lock(mutex_);
    auto text = hotkey_text(hotkey);
    calls_.add("unregister " + text);
    if (!started_) return std::unexpected(HotkeyError{HotkeyError::Kind::NotStarted, {}});
    auto it = find(hotkey);
    if (it == registered_.end()) return std::unexpected(HotkeyError{HotkeyError::Kind::NotRegistered, text});
    registered_.erase(it);
    return {};
  }

  void stop() override {
    MutexLock lock(mutex_);
    started_ = false;
    registered_.clear();
  }

  // Test controls. A press or release of a combination that is not
  // registered does nothing, as with the real service.
  void press(const Hotkey& hotkey) { fire(hotkey, true); }
  void release(const Hotkey& hotkey) { fire(hotkey, false); }

  void fail_start(std::optional<HotkeyError> error) {
    MutexLock lock(mutex_);
    start_error_ = std::move(error);
  }
  // Registering the combination with this text ("Alt+Ctrl+K") fails.
  void fail_register(const std::string& text, HotkeyError error) {
    MutexLock lock(mutex_);
    register_errors_.insert_or_assign(text, std::move(error));
  }
  void clear_register_failures() {
    MutexLock lock(mutex_);
    register_errors_.clear();
  }

  bool started() const {
    MutexLock lock(mutex_);
    return started_;
  }
  // Texts of the registered combinations, in registration order.
  std::vector<std::string> registered() const {
    MutexLock lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : registered_) out.push_back(hotkey_text(r.hotkey));
    return out;
  }
  // "start", "register Alt+Ctrl+K", "unregister F6", ... in call order.
  std::vector<std::string> calls() const { return calls_.calls(); }
  void clear_calls() { calls_.clear(); }

 private:
  struct Registration {
    Hotkey hotkey;
    HotkeyCallbacks callbacks;
  };

  std::vector<Registration>::iterator find(const Hotkey& hotkey) REQUIRES(mutex_) {
    return std::find_if(registered_.begin(), registered_.end(), [&](const auto& r) { return r.hotkey == hotkey; });
  }

  void fire(const Hotkey& hotkey, bool pressed) {
    std::function<void()> callback;
    {
      MutexLock lock(mutex_);
      auto it = find(hotkey);
      if (it == registered_.end()) return;
      callback = pressed ? it->callbacks.on_press : it->callbacks.on_release;
    }
    if (callback) callback();
  }

  mutable Mutex mutex_;
  bool started_ GUARDED_BY(mutex_) = false;
  std::vector<Registration> registered_ GUARDED_BY(mutex_);
  std::optional<HotkeyError> start_error_ GUARDED_BY(mutex_);
  std::map<std::string, HotkeyError> register_errors_ GUARDED_BY(mutex_);
  CallLog calls_;
};

}  // namespace quirn
