// A shell that records every event it is asked to emit, with a fake tray icon
// "main-tray" and fake windows "main" and "overlay" that tests may remove or
// make fail.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/thread_annotations.h"
#include "platform/fake/fake_app_window.h"
#include "platform/fake/fake_tray_icon.h"
#include "platform/shell.h"

namespace quirn {

class FakeShell : public Shell {
 public:
  FakeShell() {
    trays_["main-tray"] = std::make_shared<FakeTrayIcon>();
    windows_["main"] = std::make_shared<FakeAppWindow>();
    windows_["overlay"] = std::make_shared<FakeAppWindow>();
  }

  void emit(const std::string& event, const Json& payload) override {
    MutexLock lock(mutex_);
    events_.emplace_back(event, payload);
  }
  std::vector<std::pair<std::string, Json>> events() const {
    MutexLock lock(mutex_);
    return events_;
  }

  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) override { return tray(id); }
  std::shared_ptr<AppWindow> window_by_label(std::string_view label) override { return window(label); }

  std::shared_ptr<FakeTrayIcon> tray(std::string_view id = "main-tray") const {
    MutexLock lock(mutex_);
    auto it = trays_.find(std::string(id));
    return it == trays_.end() ? nullptr : it->second;
  }
  std::shared_ptr<FakeAppWindow> window(std::string_view label) const {
    MutexLock lock(mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  // Puts in (or, with null, removes) the tray icon or window of that name.
  void set_tray(const std::string& id, std::shared_ptr<FakeTrayIcon> tray) {
    MutexLock lock(mutex_);
    if (tray)
      trays_[id] = std::move(tray);
    else
      trays_.erase(id);
  }
  void set_window(const std::string& label, std::shared_ptr<FakeAppWindow> window) {
    MutexLock lock(mutex_);
    if (window)
      windows_[label] = std::move(window);
    else
      windows_.erase(label);
  }

 private:
  mutable Mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_ GUARDED_BY(mutex_);
  std::map<std::string, std::shared_ptr<FakeTrayIcon>> trays_ GUARDED_BY(mutex_);
  std::map<std::string, std::shared_ptr<FakeAppWindow>> windows_ GUARDED_BY(mutex_);
};

}  // namespace quirn
