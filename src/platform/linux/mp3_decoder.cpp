#include "platform/linux/mp3_decoder.h"

#include <mpg123.h>
#include <sys/types.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace quirn {
namespace {

// The clip as a seekable stream for mpg123's reader callbacks.
struct MemoryReader {
  std::span<const uint8_t> bytes;
  size_t position = 0;
};

ssize_t read_memory(void* handle, void* buffer, size_t count) {
  auto* reader = static_cast<MemoryReader*>(handle);
  size_t n = std::min(count, reader->bytes.size() - reader->position);
  std::memcpy(buffer, reader->bytes.data() + reader->position, n);
  reader->position += n;
  return static_cast<ssize_t>(n);
}

off_t seek_memory(void* handle, off_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(handle);
  off_t base = whence == SEEK_SET   ? 0
               : whence == SEEK_CUR ? static_cast<off_t>(reader->position)
                                    : static_cast<off_t>(reader->bytes.size());
  off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(reader->bytes.size())) return -1;
  reader->position = static_cast<size_t>(target);
  return target;
}

struct HandleDeleter {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};

}  // namespace

std::expected<AudioClip, std::string> decode_mp3_with_mpg123(std::span<const uint8_t> bytes) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });  // a no-op in current versions, required in old ones

  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
  if (!handle) return std::unexpected(std::string(mpg123_plain_strerror(error)));
  mpg123_handle* mh = handle.get();
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);

  // Float samples at whatever rate and channel count the file has.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

  MemoryReader reader{bytes, 0};
  if (mpg123_replace_reader_handle(mh, read_memory, seek_memory, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh, &reader) != MPG123_OK)
    return std::unexpected(std::string(mpg123_strerror(mh)));

  AudioClip clip;
  unsigned char buffer[16384];
  for (;;) {
    size_t done = 0;
    int result = mpg123_read(mh, buffer, sizeof buffer, &done);
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mh, &rate, &channels, &encoding);
      clip.sample_rate = static_cast<uint32_t>(rate);
      clip.channels = static_cast<uint16_t>(channels);
    }
    size_t floats = done / sizeof(float);
    size_t old_size = clip.samples.size();
    clip.samples.resize(old_size + floats);
    std::memcpy(clip.samples.data() + old_size, buffer, floats * sizeof(float));
    if (result == MPG123_DONE) break;
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) return std::unexpected(std::string(mpg123_strerror(mh)));
  }
  if (clip.samples.empty() || clip.sample_rate == 0 || clip.channels == 0)
    return std::unexpected(std::string("no audio frames found"));
  return clip;
}

}  // namespace quirn
