// Log lines: one line per event with time, level, target and message.
//
// The target is the emitting module's path ("quirn_lib::services::database").
// Lines go to every installed sink; start-up installs the console sink, tests
// install a TestSink to read what was logged.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quirn::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4 };

struct Record {
  Level level;
  std::string target;
  std::string message;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record) = 0;
};

// Adds a sink; lines logged afterwards reach it until it is removed.
void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);

// Writes "2026-12-17T05:24:49.123Z INFO quirn_lib::x: message" lines to a FILE
// (stdout for the app, stderr for the headless host whose stdout is its protocol).
std::shared_ptr<Sink> make_console_sink(std::FILE* out);

// Formats one line the way the console sink writes it (without the time).
// Control characters of the message are escaped (a newline as \n, a tab as
// \t, other C0 controls and DEL as \x1b, C1 controls and the Unicode line
// and paragraph separators as \u{0085}), so the line is always one line.
std::string format_record(const Record& record);

void write(Level level, std::string_view target, std::string message);

template <typename... Args>
void logf(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

// Collects the records logged while it lives; for tests.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> records() const;
  // Messages only, in order, optionally only those of one target.
  std::vector<std::string> messages(std::string_view target = {}) const;
  bool contains(std::string_view message) const;
  bool contains_substring(std::string_view part) const;
  void clear();

 private:
  class Collector;
  std::shared_ptr<Collector> collector_;
};

}  // namespace quirn::log

#define QLOG_ERROR(target, ...) ::quirn::log::logf(::quirn::log::Level::Error, target, __VA_ARGS__)
#define QLOG_WARN(target, ...) ::quirn::log::logf(::quirn::log::Level::Warn, target, __VA_ARGS__)
#define QLOG_INFO(target, ...) ::quirn::log::logf(::quirn::log::Level::Info, target, __VA_ARGS__)
#define QLOG_DEBUG(target, ...) ::quirn::log::logf(::quirn::log::Level::Debug, target, __VA_ARGS__)
