/*
 * Builds the JSON objects for the cue settings and cue list entries. A field added to either
 * struct reaches the JSON only when its key is added here, and a new volume needs
 * `json_from_float` like the others.
 */
#include "services/sound/sound_config.h"

#include "core/json_float.h"

namespace quirn {

void to_json(Json& j, const SoundConfig& c) {
  j = Json{{"start_sound", c.start_sound},
           {"start_enabled", c.start_enabled},
           {"start_volume", json_from_float(c.start_volume)},
           {"success_sound", c.success_sound},
           {"success_enabled", c.success_enabled},
           {"success_volume", json_from_float(c.success_volume)},
           {"processing_sound", c.processing_sound},
           {"processing_enabled", c.processing_enabled},
           {"processing_volume", json_from_float(c.processing_volume)}};
}

void to_json(Json& j, const SoundInfo& s) { j = Json{{"id", s.id}, {"label", s.label}}; }

}  // namespace quirn
