// A tray icon that keeps what it was set to, records every call and can be
// told to fail one operation.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/thread_annotations.h"
#include "platform/fake/call_log.h"
#include "platform/tray_icon.h"

namespace quirn {

class FakeTrayIcon : public TrayIcon {
 public:
  enum class Op { SetIcon, SetTemplate, SetTooltip };

  std::expected<void, std::string> set_icon(const TrayImage& image) override {
    MutexLock lock(mutex_);
    calls_.add("set_icon");
    if (fail_op_ == Op::SetIcon) return std::unexpected(fail_text_);
    image_ = image;
    return {};
  }
  std::expected<void, std::string> set_icon_as_template(bool is_template) override {
    MutexLock lock(mutex_);
    calls_.add(is_template ? "set_template(true)" : "set_template(false)");
    if (fail_op_ == Op::SetTemplate) return std::unexpected(fail_text_);
    is_template_ = is_template;
    return {};
  }
  std::expected<void, std::string> set_tooltip(std::string_view tooltip) override {
    MutexLock lock(mutex_);
    calls_.add("set_tooltip(" + std::string(tooltip) + ")");
    if (fail_op_ == Op::SetTooltip) return std::unexpected(fail_text_);
    tooltip_ = std::string(tooltip);
    return {};
  }

  // Makes every later call of `op` fail with `text`.
  void fail(Op op, std::string text) {
    MutexLock lock(mutex_);
    fail_op_ = op;
    fail_text_ = std::move(text);
  }
  std::vector<std::string> calls() const { return calls_.calls(); }
  std::optional<TrayImage> image() const {
    MutexLock lock(mutex_);
    return image_;
  }
  std::optional<bool> is_template() const {
    MutexLock lock(mutex_);
    return is_template_;
  }
  std::optional<std::string> tooltip() const {
    MutexLock lock(mutex_);
    return tooltip_;
  }

 private:
  mutable Mutex mutex_;
  std::optional<TrayImage> image_ GUARDED_BY(mutex_);
  std::optional<bool> is_template_ GUARDED_BY(mutex_);
  std::optional<std::string> tooltip_ GUARDED_BY(mutex_);
  std::optional<Op> fail_op_ GUARDED_BY(mutex_);
  std::string fail_text_ GUARDED_BY(mutex_);
  CallLog calls_;
};

}  // namespace quirn
