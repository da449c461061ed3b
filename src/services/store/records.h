// The store's records. Field order is the JSON key order the web UI reads.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace quirn {

struct TranscriptionRecord {
  std::string id;  // UUID v4 text for dictations; the caller's id otherwise
  std::string text;
  int64_t timestamp = 0;   // Unix ms, when the dictation happened
  int64_t duration = 0;    // ms of recording
  int64_t created_at = 0;  // Unix ms, when it was stored
  std::string mode = "transcribe";
  bool operator==(const TranscriptionRecord&) const = default;
};

struct ShortcutRecord {
  int64_t id = 0;
  std::string shortcut_str;
  std::string mode = "transcribe";
  int64_t created_at = 0;
  bool operator==(const ShortcutRecord&) const = default;
};

struct VocabularyRecord {
  int64_t id = 0;
  std::string word;
  int64_t created_at = 0;
  bool operator==(const VocabularyRecord&) const = default;
};

struct PromptRecord {
  int64_t id = 0;
  std::string title;
  std::string content;
  std::string tags = "[]";  // a JSON array of strings, kept as the caller's text
  bool pinned = false;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool operator==(const PromptRecord&) const = default;
};

void to_json(Json& j, const TranscriptionRecord& r);
void to_json(Json& j, const ShortcutRecord& r);
void to_json(Json& j, const VocabularyRecord& r);
void to_json(Json& j, const PromptRecord& r);

}  // namespace quirn
