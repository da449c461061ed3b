// Microphone capture's error values, with their fixed display texts.
#pragma once

#include <string>

namespace quirn {

struct AudioError {
  enum class Kind {
    NoInputDevice,
    DefaultConfigFailed,
    BuildStreamFailed,
    StartStreamFailed,
    RecordingNotStarted,
    DeviceNotFound,
    RecordingThreadFailed,
  };

  Kind kind;
  // The audio system's text, the selected device name, or the thread failure;
  // empty for the kinds that carry nothing.
  std::string detail;

  static AudioError no_input_device() { return {Kind::NoInputDevice, {}}; }
  static AudioError default_config_failed(std::string text) { return {Kind::DefaultConfigFailed, std::move(text)}; }
  static AudioError build_stream_failed(std::string text) { return {Kind::BuildStreamFailed, std::move(text)}; }
  static AudioError start_stream_failed(std::string text) { return {Kind::StartStreamFailed, std::move(text)}; }
  static AudioError recording_not_started() { return {Kind::RecordingNotStarted, {}}; }
  static AudioError device_not_found(std::string name) { return {Kind::DeviceNotFound, std::move(name)}; }
  static AudioError recording_thread_failed(std::string text) { return {Kind::RecordingThreadFailed, std::move(text)}; }

  // "No input device available", "Device not found: USB Mic", ...
  std::string display() const;
  // Diagnostic form: "DeviceNotFound(\"USB Mic\")", "RecordingNotStarted", ...
  std::string debug() const;

  bool operator==(const AudioError&) const = default;
};

}  // namespace quirn
