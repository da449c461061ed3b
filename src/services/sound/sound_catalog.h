// The three fixed cue tables (start, success, processing): id, label and clip
// of every selectable cue, in the order the lists show them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "services/sound/sound_config.h"

namespace quirn::sound {

enum class Category { Start, Success, Processing };

struct CueEntry {
  std::string_view id;
  std::string_view label;
  std::string_view clip_file;  // name of the embedded clip
};

// "start", "success", "processing" (exact, case-sensitive); nothing otherwise.
std::optional<Category> parse_category(std::string_view name);

std::span<const CueEntry> cue_table(Category category);

// The clip of `id` in the table of `category` (exact, case-sensitive match);
// nothing when that table does not hold the id.
std::optional<std::span<const uint8_t>> find_clip(Category category, std::string_view id);

std::vector<SoundInfo> list_start_sounds();
std::vector<SoundInfo> list_success_sounds();
std::vector<SoundInfo> list_processing_sounds();

}  // namespace quirn::sound
