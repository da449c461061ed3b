/*
 * Turns a capture error into text in two forms. display() gives a sentence and appends the detail
 * for the kinds that carry one; debug() gives the kind's name with the detail quoted. Both switch
 * over the kinds without a default, so a new kind needs a case in each.
 */
#include "services/capture/audio_error.h"

#include <fmt/format.h>

namespace quirn {

std::string AudioError::display() const {
  switch (kind) {
    case Kind::NoInputDevice: return "No input device available";
    case Kind::DefaultConfigFailed: return "Failed to get default input config: " + detail;
    case Kind::BuildStreamFailed: return "Failed to build input stream: " + detail;
    case Kind::StartStreamFailed: return "Failed to start stream: " + detail;
    case Kind::RecordingNotStarted: return "Recording not started";
    case Kind::DeviceNotFound: return "Device not found: " + detail;
    case Kind::RecordingThreadFailed: return "Recording thread error: " + detail;
  }
  // Reached only when kind holds a value outside the enumerators.
  return "Recording thread error: " + detail;
}

std::string AudioError::debug() const {
  switch (kind) {
    case Kind::NoInputDevice: return "NoInputDevice";
    // {:?} quotes and escapes the detail, so a name such as a"b shows as "a\"b".
    case Kind::DefaultConfigFailed: return fmt::format("DefaultConfigFailed({:?})", detail);
    case Kind::BuildStreamFailed: return fmt::format("BuildStreamFailed({:?})", detail);
    case Kind::StartStreamFailed: return fmt::format("StartStreamFailed({:?})", detail);
    case Kind::RecordingNotStarted: return "RecordingNotStarted";
    case Kind::DeviceNotFound: return fmt::format("DeviceNotFound({:?})", detail);
    case Kind::RecordingThreadFailed: return fmt::format("RecordingThreadFailed({:?})", detail);
  }
  return "RecordingThreadFailed";
}

}  // namespace quirn
