// One run of a local language model over a prepared chat prompt. The real
// runner is LlamaRunner; tests of the cleanup flow use a fake.
#pragma once

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "services/cleanup/cleanup_prompts.h"
#include "services/cleanup/llm_error.h"

namespace quirn {

class LocalModelRunner {
 public:
  virtual ~LocalModelRunner() = default;

  // Loads `model`, decodes `prompt`, generates greedily and returns the
  // generated text (valid UTF-8, not trimmed), releasing everything it
  // created before it returns. Errors: ModelLoadFailed (also when another run
  // holds the model library: "BackendAlreadyInitialized") or InferenceFailed.
  // A requested `stop` ends the run at its next step with InferenceFailed.
  virtual std::expected<std::string, LlmError> generate(const std::filesystem::path& model,
                                                        const std::vector<cleanup_prompts::PromptSegment>& prompt,
                                                        std::stop_token stop) = 0;
};

}  // namespace quirn
