/*
 * Turns each store record into a JSON object through to_json overloads, which the JSON library
 * finds by argument-dependent lookup because they share the records' namespace.
 */
#include "services/store/records.h"

namespace quirn {

void to_json(Json& j, const TranscriptionRecord& r) {
  j = Json{{"id", r.id},
           {"text", r.text},
           {"timestamp", r.timestamp},
           {"duration", r.duration},
           {"created_at", r.created_at},
           {"mode", r.mode}};
}

void to_json(Json& j, const ShortcutRecord& r) {
  j = Json{{"id", r.id}, {"shortcut_str", r.shortcut_str}, {"mode", r.mode}, {"created_at", r.created_at}};
}

void to_json(Json& j, const VocabularyRecord& r) {
  j = Json{{"id", r.id}, {"word", r.word}, {"created_at", r.created_at}};
}

void to_json(Json& j, const PromptRecord& r) {
  // `tags` goes out as its stored text, so the default "[]" becomes a two-character JSON string,
  // not an empty array.
  j = Json{{"id", r.id},         {"title", r.title},           {"content", r.content},      {"tags", r.tags},
           {"pinned", r.pinned}, {"created_at", r.created_at}, {"updated_at", r.updated_at}};
}

}  // namespace quirn
