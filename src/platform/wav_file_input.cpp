#include "platform/wav_file_input.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/thread_annotations.h"

namespace quirn {
namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct WavFormat {
  uint16_t code = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
};

std::expected<SampleFormat, std::string> sample_format_of(const WavFormat& f) {
  if (f.code == FORMAT_PCM) {
    if (f.bits == 8) return SampleFormat::U8;
    if (f.bits == 16) return SampleFormat::I16;
    if (f.bits == 32) return SampleFormat::I32;
  }
  if (f.code == FORMAT_FLOAT) {
    if (f.bits == 32) return SampleFormat::F32;
    if (f.bits == 64) return SampleFormat::F64;
  }
  return std::unexpected(fmt::format("unsupported WAV sample format (format {}, {} bits)", f.code, f.bits));
}

}  // namespace

class WavStream : public InputStream {
 public:
  WavStream(std::shared_ptr<WavFileInput> input, InputDataCallback on_data)
      : input_(std::move(input)), on_data_(std::move(on_data)) {}
  ~WavStream() override { stop(); }

  std::expected<void, std::string> start() override {
    if (thread_.joinable()) return {};
    try {
      thread_ = std::thread([this] { play(); });
    } catch (const std::system_error& e) {
      return std::unexpected(std::string(e.what()));
    }
    return {};
  }

  void stop() override {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void play() {
    std::visit(
        [this](const auto& samples) {
          using T = std::decay_t<decltype(samples)>;
          if constexpr (!std::is_same_v<T, std::monostate>) deliver(samples);
        },
        input_->samples_);
    // Like a microphone that has gone quiet: nothing more until stopped.
    UniqueLock lock(mutex_);
    wake_.wait(lock.native(), [&]() REQUIRES(mutex_) { return stopping_; });
  }

  template <typename T>
  void deliver(const std::vector<T>& samples) {
    const InputConfig& config = input_->config_;
    const size_t frames = input_->frames_;
    const size_t chunk = std::max<size_t>(1, config.sample_rate / 100);
    const auto begin = std::chrono::steady_clock::now();
    for (size_t frame = 0; frame < frames; frame += chunk) {
      size_t n = std::min(chunk, frames - frame);
      {
        UniqueLock lock(mutex_);
        if (input_->pacing_ == WavPacing::RealTime) {
          // A chunk is ready once its last sample would have been spoken.
          auto due = begin + std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(frame + n) * 1e9 /
                                                                           static_cast<double>(config.sample_rate)));
          if (wake_.wait_until(lock.native(), due, [&]() REQUIRES(mutex_) { return stopping_; })) return;
        } else if (stopping_) {
          return;
        }
      }
      on_data_(InputChunk(std::span<const T>(samples.data() + frame * config.channels, n * config.channels)));
    }
    input_->note_played();
  }

  std::shared_ptr<WavFileInput> input_;
  InputDataCallback on_data_;
  std::thread thread_;
  Mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ GUARDED_BY(mutex_) = false;
};

std::expected<std::shared_ptr<WavFileInput>, std::string> WavFileInput::open(const std::filesystem::path& path,
                                                                             WavPacing pacing) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(fmt::format("cannot open {}", path.string()));
  auto size = std::filesystem::file_size(path, ec);
  std::ifstream file(path, std::ios::binary);
  if (ec || !file) return std::unexpected(fmt::format("cannot open {}", path.string()));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return std::unexpected(fmt::format("cannot read {}", path.string()));
  auto bad = [&](std::string_view why) { return std::unexpected(fmt::format("{}: {}", path.string(), why)); };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return bad("not a WAV file");

  std::optional<WavFormat> format;
  const uint8_t* data = nullptr;
  size_t data_size = 0;
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + pos;
    size_t size = le32(chunk + 4);
    size_t available = bytes.size() - pos - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return bad("malformed fmt chunk");
      WavFormat f;
      f.code = le16(chunk + 8);
      f.channels = le16(chunk + 10);
      f.rate = le32(chunk + 12);
      f.block_align = le16(chunk + 20);
      f.bits = le16(chunk + 22);
      if (f.code == FORMAT_EXTENSIBLE) {
        if (size < 40) return bad("malformed extensible fmt chunk");
        f.code = le16(chunk + 8 + 24);  // the sub-format GUID starts with the format code
      }
      format = f;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = chunk + 8;
      // Streamed writers leave the size unknown; the data then runs to the end.
      data_size = std::min(size, available);
      break;
    }
    pos += 8 + size + (size & 1);
  }
  if (!format) return bad("no fmt chunk");
  if (!data) return bad("no data chunk");
  if (format->channels == 0 || format->rate == 0) return bad("no channels or no sample rate");
  auto sample_format = sample_format_of(*format);
  if (!sample_format) return bad(sample_format.error());
  if (format->block_align != format->channels * (format->bits / 8)) return bad("inconsistent block size");

  std::shared_ptr<WavFileInput> input(new WavFileInput());
  input->name_ = "WAV file: " + path.filename().string();
  input->config_ = InputConfig{format->rate, format->channels, *sample_format};
  input->frames_ = data_size / format->block_align;
  input->pacing_ = pacing;
  const size_t count = input->frames_ * format->channels;
  if (*sample_format == SampleFormat::I16) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(le16(data + 2 * i));
    input->samples_ = std::move(samples);
  } else if (*sample_format == SampleFormat::F32) {
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = std::bit_cast<float>(le32(data + 4 * i));
    input->samples_ = std::move(samples);
  }
  return input;
}

InputDevice WavFileInput::device() const { return InputDevice{0, name_, true, config_}; }

std::optional<InputDevice> WavFileInput::default_input_device() { return device(); }

std::expected<std::vector<InputDevice>, std::string> WavFileInput::input_devices() {
  return std::vector<InputDevice>{device()};
}

std::expected<std::unique_ptr<InputStream>, std::string> WavFileInput::open_stream(const InputDevice& device,
                                                                                   const InputConfig& config,
                                                                                   InputDataCallback on_data,
                                                                                   InputErrorCallback) {
  if (device.id != 0) return std::unexpected(std::string("no such device"));
  if (config.sample_rate != config_.sample_rate || config.channels != config_.channels ||
      config.format != config_.format)
    return std::unexpected(std::string("the file has another configuration"));
  if (std::holds_alternative<std::monostate>(samples_))
    return std::unexpected(fmt::format("sample format {} is not delivered", sample_format_name(config_.format)));
  return std::make_unique<WavStream>(shared_from_this(), std::move(on_data));
}

bool WavFileInput::wait_until_played(size_t count, std::chrono::milliseconds timeout) {
  UniqueLock lock(mutex_);
  return played_changed_.wait_for(lock.native(), timeout, [&]() REQUIRES(mutex_) { return played_ >= count; });
}

void WavFileInput::note_played() {
  MutexLock lock(mutex_);
  ++played_;
  played_changed_.notify_all();
}

}  // namespace quirn
