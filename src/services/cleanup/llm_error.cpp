/*
 * Renders an LlmError as a sentence for the user or in a diagnostic form, adding the detail only
 * for the kinds that carry one.
 */
#include "services/cleanup/llm_error.h"

#include <fmt/format.h>

namespace quirn {

std::string LlmError::display() const {
  switch (kind) {
    case Kind::ModelNotFound: return "Model not found. Please download the LLM model first.";
    case Kind::ModelLoadFailed: return "Failed to load model: " + detail;
    case Kind::InferenceFailed: return "Inference failed: " + detail;
    case Kind::NoDataDir: return "Could not determine app data directory";
  }
  // Reached only when kind holds no named enumerator; a string is still returned.
  return "Inference failed: " + detail;
}

std::string LlmError::debug() const {
  // The {:?} format quotes and escapes the detail, so a quotation mark inside it appears as \".
  auto with = [&](const char* name) { return fmt::format("{}({:?})", name, detail); };
  switch (kind) {
    case Kind::ModelNotFound: return "ModelNotFound";
    case Kind::ModelLoadFailed: return with("ModelLoadFailed");
    case Kind::InferenceFailed: return with("InferenceFailed");
    case Kind::NoDataDir: return "NoDataDir";
  }
  return with("InferenceFailed");
}

}  // namespace quirn
