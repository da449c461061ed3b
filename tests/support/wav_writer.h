// Writes small WAV files for tests: 16-bit PCM, 32-bit float, or any raw
// format code and bit depth (also as WAVE_FORMAT_EXTENSIBLE).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

namespace quirn::testing {

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(v & 0xff);
  out.push_back(v >> 8);
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
}

// `data` is the raw little-endian sample data.
inline void write_wav_raw(const std::filesystem::path& path, uint16_t format_code, uint16_t channels, uint32_t rate,
                          uint16_t bits, std::span<const uint8_t> data, bool extensible = false) {
  std::vector<uint8_t> fmt;
  put16(fmt, extensible ? 0xFFFE : format_code);
  put16(fmt, channels);
  put32(fmt, rate);
  put32(fmt, rate * channels * (bits / 8));
  put16(fmt, channels * (bits / 8));
  put16(fmt, bits);
  if (extensible) {
    put16(fmt, 22);
    put16(fmt, bits);
    put32(fmt, 0);
    put16(fmt, format_code);  // sub-format GUID: the code, then the fixed tail
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), tail, tail + 14);
  }
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  put32(out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, static_cast<uint32_t>(fmt.size()));
  out.insert(out.end(), fmt.begin(), fmt.end());
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
}

inline void write_wav_i16(const std::filesystem::path& path, uint32_t rate, uint16_t channels,
                          const std::vector<int16_t>& samples) {
  std::vector<uint8_t> data;
  for (int16_t s : samples) put16(data, static_cast<uint16_t>(s));
  write_wav_raw(path, 1, channels, rate, 16, data);
}

inline void write_wav_f32(const std::filesystem::path& path, uint32_t rate, uint16_t channels,
                          const std::vector<float>& samples, bool extensible = false) {
  std::vector<uint8_t> data;
  for (float s : samples) {
    uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put32(data, bits);
  }
  write_wav_raw(path, 3, channels, rate, 32, data, extensible);
}

// `seconds` of a rising tone at 16 kHz, 16-bit: audio with energy in every
// frame, standing in for a voice.
inline std::vector<int16_t> chirp_16k(double seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < samples.size(); ++i) {
    double t = double(i) / 16000.0;
    samples[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (300 + 400 * t) * t));
  }
  return samples;
}

}  // namespace quirn::testing
