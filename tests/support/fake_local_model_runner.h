// A local model runner that records its calls and answers a set reply.
#pragma once

#include <mutex>
#include <vector>

#include "services/cleanup/local_model_runner.h"

namespace quirn::testing {

class FakeLocalModelRunner : public LocalModelRunner {
 public:
  struct Call {
    // Copies of the arguments, which generate() gets by reference, so a test can look at them
    // after the caller has dropped its own.
    std::filesystem::path model;
    std::vector<cleanup_prompts::PromptSegment> prompt;
  };

  std::expected<std::string, LlmError> generate(const std::filesystem::path& model,
                                                const std::vector<cleanup_prompts::PromptSegment>& prompt,
                                                std::stop_token) override {
    std::lock_guard lock(mutex_);
    calls.push_back({model, prompt});
    return reply;
  }

  std::expected<std::string, LlmError> reply = std::string("cleaned");
  // The mutex is private and taken only in generate(), so read this field, and change reply, when
  // no generate() can be running.
  std::vector<Call> calls;

 private:
  std::mutex mutex_;
};

}  // namespace quirn::testing
