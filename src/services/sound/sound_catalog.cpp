/*
 * Answers cue lookups and lists from three constant tables. A category name is parsed to an enum
 * value, `cue_table` maps that to its table, and both the clip search and the lists walk the table
 * from the front. A new row is therefore listed and findable at once, but it plays only if its
 * file name matches an embedded clip.
 */
#include "services/sound/sound_catalog.h"

#include <array>

#include "services/sound/sound_clips.h"

namespace quirn::sound {
namespace {

// The row count is part of the type: more rows than the count do not compile, and fewer leave
// blank entries that would be listed.
constexpr std::array<CueEntry, 6> START = {{
    {"typing-beep", "Typing Beep", "typing-beep.mp3"},
    {"soft-pop", "Soft Pop", "soft-pop.mp3"},
    {"wood-click", "Wood Click", "wood-click.mp3"},
    {"subtle-click", "Subtle Click", "subtle-click.mp3"},
    {"futuristic", "Futuristic", "futuristic.mp3"},
    {"soft-notif", "Soft Notification", "soft-notif.mp3"},
}};

constexpr std::array<CueEntry, 8> SUCCESS = {{
    {"gentle-alert", "Gentle Alert", "gentle-alert.mp3"},
    {"crisp-click", "Crisp Click", "crisp-click.mp3"},
    {"magic-shimmer", "Magic Shimmer", "magic-shimmer.mp3"},
    {"digital-chime", "Digital Chime", "digital-chime.mp3"},
    {"sweet-alert", "Sweet Alert", "sweet-alert.mp3"},
    {"cheerful", "Cheerful", "cheerful.mp3"},
    {"soft-tick", "Soft Tick", "soft-tick.mp3"},
    {"appealing-click", "Appealing Click", "appealing-click.mp3"},
}};

constexpr std::array<CueEntry, 6> PROCESSING = {{
    {"keyboard-close", "Keyboard", "keyboard-close.mp3"},
    {"ai-processing", "AI Processing", "ai-processing.mp3"},
    {"mechanical", "Mechanical", "mechanical.mp3"},
    {"warm-immersive", "Warm Immersive", "warm-immersive.mp3"},
    {"cybernetic", "Cybernetic", "cybernetic.mp3"},
    {"data-processing", "Data Processing", "data-processing.mp3"},
}};

// Copies the texts into strings, so the result owns them.
std::vector<SoundInfo> list(Category category) {
  std::vector<SoundInfo> out;
  for (const auto& entry : cue_table(category)) out.push_back({std::string(entry.id), std::string(entry.label)});
  return out;
}

}  // namespace

std::optional<Category> parse_category(std::string_view name) {
  if (name == "start") return Category::Start;
  if (name == "success") return Category::Success;
  if (name == "processing") return Category::Processing;
  return std::nullopt;
}

// The returned span points into an array that lives as long as the program, so it may be kept.
std::span<const CueEntry> cue_table(Category category) {
  switch (category) {
    case Category::Start: return START;
    case Category::Success: return SUCCESS;
    case Category::Processing: return PROCESSING;
  }
  return {};
}

// An id is looked up only in its own table: "cheerful" is found under Success but not under Start.
// A listed id whose file is not embedded gives an empty span, not nullopt.
std::optional<std::span<const uint8_t>> find_clip(Category category, std::string_view id) {
  for (const auto& entry : cue_table(category))
    if (entry.id == id) return embedded_sound(entry.clip_file);
  return std::nullopt;
}

std::vector<SoundInfo> list_start_sounds() { return list(Category::Start); }
std::vector<SoundInfo> list_success_sounds() { return list(Category::Success); }
std::vector<SoundInfo> list_processing_sounds() { return list(Category::Processing); }

}  // namespace quirn::sound
