// Rewriting a dictation through a cloud language-model provider: OpenAI,
// Anthropic, Google Gemini or OpenRouter, one HTTPS request per call.
//
// The API key is a secret: it travels only in its request header (Google's
// too: `x-goog-api-key`, never the address) and appears in no error text, no
// reply and no log line: wherever a provider sends it back (an error body
// that quotes it), it is replaced by "[redacted]", as sent and as a JSON
// string writes it. Errors are plain texts:
//   "Unknown provider: {}"            the name is none of the four (exact)
//   "Request failed: {}"              not sent (bad header value, refused
//                                     address), or no reply head (connection,
//                                     TLS, time-out, cancel)
//   "Failed to read response: {}"     the body broke off, timed out, was
//                                     cancelled or was too large
//   "<Word> API error ({}): {}"       status outside 2xx: "401 Unauthorized"
//                                     and the body as received
//   "Invalid JSON: {}"                the body is not JSON
//   "Unexpected response format: {}"  the reply path ends elsewhere than at a
//                                     string; the whole body
//
// Every request ends: the caller's time-out (default 120 s) or stop request
// ends the transfer itself, so an abandoned call holds no thread for long.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace quirn {

// Where each provider's public API lives; tests point them at a loopback server.
struct CloudEndpoints {
  std::string openai = "https://api.openai.com";
  std::string anthropic = "https://api.anthropic.com";
  std::string google = "https://generativelanguage.googleapis.com";
  std::string openrouter = "https://openrouter.ai";
};

// The product's web address, sent to OpenRouter as HTTP-Referer.
inline constexpr const char* OPENROUTER_REFERER = "https://quirn.app";

struct CloudCallLimits {
  // The whole request, from connecting to the last body byte.
  std::chrono::milliseconds timeout{120'000};
  // Once stop is requested (from any thread), the transfer ends within about
  // 100 ms and the call fails ("Request failed: the request was cancelled").
  std::stop_token stop{};
};

// A provider's reply text, untrimmed, or an error text.
using CloudReply = std::expected<std::string, std::string>;

class CloudCleanup {
 public:
  explicit CloudCleanup(std::shared_ptr<HttpClient> http, CloudEndpoints endpoints = {})
      : http_(std::move(http)), endpoints_(std::move(endpoints)) {}

  // The whole cloud cleanup:
  //   blank text -> returned unchanged, no request, no log line;
  //   nothing left after strip_fillers -> "", no request, no log line;
  //   logs INFO "Cloud cleanup via {} (model: {})" and DEBUG "Input text: {}",
  //   picks the request by the exact provider name, sends the stripped text
  //   with the system prompt of preset, locale and profile, and returns the
  //   reply trimmed (logging INFO "Cloud cleaned text: {}"), or the request's
  //   error text unchanged (logging nothing more).
  CloudReply cloud_cleanup_text(std::string_view text, std::string_view preset, std::string_view locale,
                                std::string_view provider, std::string_view api_key, std::string_view model,
                                const std::optional<std::string>& profile, const CloudCallLimits& limits = {}) const;

  // The error text of a request that got no complete reply within `limit`
  // (the caller's time-out): "Request failed: no complete reply within {} ms".
  static std::string timed_out_text(std::chrono::milliseconds limit);

  // One fixed request ("Reply with exactly: OK" / "Hello world") to check a
  // provider, key and model; returns the reply exactly as received.
  CloudReply test_connection(std::string_view provider, std::string_view api_key, std::string_view model,
                             const CloudCallLimits& limits = {}) const;

  // One request each: the reply text exactly as the provider returned it.
  CloudReply call_openai(std::string_view system_prompt, std::string_view user_text, std::string_view api_key,
                         std::string_view model, const CloudCallLimits& limits = {}) const;
  CloudReply call_anthropic(std::string_view system_prompt, std::string_view user_text, std::string_view api_key,
                            std::string_view model, const CloudCallLimits& limits = {}) const;
  CloudReply call_google(std::string_view system_prompt, std::string_view user_text, std::string_view api_key,
                         std::string_view model, const CloudCallLimits& limits = {}) const;
  CloudReply call_openrouter(std::string_view system_prompt, std::string_view user_text, std::string_view api_key,
                             std::string_view model, const CloudCallLimits& limits = {}) const;

 private:
  // Picks the request by provider name; an unknown name gives the error.
  CloudReply call_provider(std::string_view provider, std::string_view system_prompt, std::string_view user_text,
                           std::string_view api_key, std::string_view model, const CloudCallLimits& limits) const;

  std::shared_ptr<HttpClient> http_;
  CloudEndpoints endpoints_;
};

}  // namespace quirn
