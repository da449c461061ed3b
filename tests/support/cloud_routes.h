// The four cloud providers as the tests' loopback server serves them: each
// provider's endpoint is the server's URL with the provider's prefix
// (cloud_endpoints), and its request arrives at `route`.
#pragma once

#include "services/cleanup/cloud_cleanup.h"
#include "support/http_test_server.h"

namespace quirn::testing {

struct CloudRoute {
  const char* name;   // the provider's id in the store
  const char* route;  // where its chat request arrives
  const char* word;   // how its errors name it
};

inline constexpr CloudRoute CLOUD_ROUTES[] = {
    {"openai", "/oa/v1/chat/completions", "OpenAI"},
    {"anthropic", "/an/v1/messages", "Anthropic"},
    {"google", "/go/v1beta/models/m:generateContent", "Google"},
    {"openrouter", "/or/api/v1/chat/completions", "OpenRouter"},
};

inline CloudEndpoints cloud_endpoints(const HttpTestServer& server) {
  return CloudEndpoints{server.url("/oa"), server.url("/an"), server.url("/go"), server.url("/or")};
}

}  // namespace quirn::testing
