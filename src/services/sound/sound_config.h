// The cue settings and the cue list entries. Held in memory only; the web UI
// pushes its stored copy. Key order is the JSON contract.
#pragma once

#include <string>

#include "core/json.h"

namespace quirn {

struct SoundConfig {
  std::string start_sound = "soft-pop";
  bool start_enabled = true;
  float start_volume = 0.6f;
  std::string success_sound = "gentle-alert";
  bool success_enabled = true;
  float success_volume = 0.3f;
  std::string processing_sound = "keyboard-close";
  bool processing_enabled = false;
  float processing_volume = 0.1f;
  bool operator==(const SoundConfig&) const = default;
};

// One selectable cue.
struct SoundInfo {
  std::string id;
  std::string label;
  bool operator==(const SoundInfo&) const = default;
};

// Volumes are written as the shortest decimal of the float (0.6, not 0.6000000238418579).
void to_json(Json& j, const SoundConfig& c);
void to_json(Json& j, const SoundInfo& s);

}  // namespace quirn
