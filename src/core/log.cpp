#include "core/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/thread_annotations.h"

namespace quirn::log {
namespace {

Mutex& sinks_mutex() {
  static Mutex mutex;
  return mutex;
}

// guarded by sinks_mutex()
std::vector<std::shared_ptr<Sink>>& sinks() {
  static std::vector<std::shared_ptr<Sink>> list;
  return list;
}

class ConsoleSink : public Sink {
 public:
  explicit ConsoleSink(std::FILE* out) : out_(out) {}
  void write(const Record& record) override {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto secs = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string line = fmt::format("{}.{:03}Z {}\n", stamp, millis, format_record(record));
    MutexLock lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  Mutex mutex_;  // keeps lines from different threads whole
};

// "ERROR", "WARN", "INFO", "DEBUG".
std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
  }
  return "INFO";
}

}  // namespace

void add_sink(std::shared_ptr<Sink> sink) {
  MutexLock lock(sinks_mutex());
  sinks().push_back(std::move(sink));
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  MutexLock lock(sinks_mutex());
  auto& list = sinks();
  list.erase(std::remove(list.begin(), list.end(), sink), list.end());
}

std::shared_ptr<Sink> make_console_sink(std::FILE* out) { return std::make_shared<ConsoleSink>(out); }

namespace {

// `text` with its control characters escaped as format_record does.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    auto after = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F, the C1 controls
      out += fmt::format("\\u{{{:04x}}}", next);
      ++i;
    } else if (c == 0xe2 && next == 0x80 && (after == 0xa8 || after == 0xa9)) {  // line and paragraph separators
      out += fmt::format("\\u{{{:04x}}}", 0x2000 + after - 0x80);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string format_record(const Record& record) {
  // Messages carry text from outside (words, titles, window names): escaped,
  // so that one record is always one line and cannot pose as another.
  return fmt::format("{} {}: {}", level_name(record.level), record.target, escape_controls(record.message));
}

void write(Level level, std::string_view target, std::string message) {
  Record record{level, std::string(target), std::move(message)};
  std::vector<std::shared_ptr<Sink>> targets;
  {
    MutexLock lock(sinks_mutex());
    targets = sinks();
  }
  for (auto& sink : targets) sink->write(record);
}

class LogCapture::Collector : public Sink {
 public:
  void write(const Record& record) override {
    MutexLock lock(mutex);
    records.push_back(record);
  }
  mutable Mutex mutex;
  std::vector<Record> records GUARDED_BY(mutex);
};

LogCapture::LogCapture() : collector_(std::make_shared<Collector>()) { add_sink(collector_); }
LogCapture::~LogCapture() { remove_sink(collector_); }

std::vector<Record> LogCapture::records() const {
  MutexLock lock(collector_->mutex);
  return collector_->records;
}

std::vector<std::string> LogCapture::messages(std::string_view target) const {
  std::vector<std::string> out;
  for (const auto& r : records())
    if (target.empty() || r.target == target) out.push_back(r.message);
  return out;
}

bool LogCapture::contains(std::string_view message) const {
  auto all = records();
  return std::any_of(all.begin(), all.end(), [&](const Record& r) { return r.message == message; });
}

bool LogCapture::contains_substring(std::string_view part) const {
  auto all = records();
  return std::any_of(all.begin(), all.end(),
                     [&](const Record& r) { return r.message.find(part) != std::string::npos; });
}

void LogCapture::clear() {
  MutexLock lock(collector_->mutex);
  collector_->records.clear();
}

}  // namespace quirn::log
