// The local cleanup model's error values, with their fixed display texts.
#pragma once

#include <string>

namespace quirn {

struct LlmError {
  enum class Kind {
    ModelNotFound,
    ModelLoadFailed,
    InferenceFailed,
    NoDataDir,
  };

  Kind kind;
  std::string detail;  // the library's description; empty otherwise

  static LlmError model_not_found() { return {Kind::ModelNotFound, {}}; }
  static LlmError model_load_failed(std::string d) { return {Kind::ModelLoadFailed, std::move(d)}; }
  static LlmError inference_failed(std::string d) { return {Kind::InferenceFailed, std::move(d)}; }
  static LlmError no_data_dir() { return {Kind::NoDataDir, {}}; }

  // "Model not found. Please download the LLM model first.",
  // "Failed to load model: BackendAlreadyInitialized", ...
  std::string display() const;
  // Diagnostic form: "ModelNotFound", "ModelLoadFailed(\"...\")", ...
  std::string debug() const;

  bool operator==(const LlmError&) const = default;
};

}  // namespace quirn
