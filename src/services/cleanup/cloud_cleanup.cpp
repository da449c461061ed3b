/*
 * Cleans a dictation through one of four cloud model providers. cloud_cleanup_text strips fillers,
 * builds the system prompt and passes both to call_provider, which picks the provider's method by
 * name. That method describes its request as a Provider: address, headers, JSON body and the path
 * to the reply text. send hands it to exchange, which does the HTTP call and yields either the
 * reply text or an error text, and then takes the API key out of whichever came back. A new
 * provider call should go through send as well, or its texts would skip that last step.
 */
#include "services/cleanup/cloud_cleanup.h"

#include <unicode/unistr.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <variant>
#include <vector>

#include "core/http_status.h"
#include "core/log.h"
#include "core/text.h"
#include "services/cleanup/cleanup_prompts.h"
#include "services/cleanup/filler_stripper.h"

namespace quirn {
namespace {

// Shared by exchange and timed_out_text, so both word a failed request alike.
std::string request_failed_text(const HttpError& error) { return "Request failed: " + error.message; }

constexpr const char* TARGET = "quirn_lib::services::cloud_cleanup";
// Bounds the memory one reply can take, and keeps its length within the int32_t that body_text
// passes to ICU.
constexpr size_t MAX_REPLY_BYTES = 8 * 1024 * 1024;
constexpr int MAX_TOKENS = 1024;
constexpr double TEMPERATURE = 0.3;

// Request bodies are plain nlohmann::json on purpose: its objects keep their
// keys in ascending byte order, which is the order the wire format wants at
// every level.
using WireJson = nlohmann::json;

using PathStep = std::variant<const char*, size_t>;

// All that differs between providers, so that exchange can treat them alike.
struct Provider {
  const char* word;  // as in "<word> API error ({}): {}"
  std::string url;
  std::vector<HttpHeader> headers;
  WireJson body;
  // Steps from the root of the reply JSON to its text: a string is an object key, a size_t an
  // array index. Indexes are written size_t{0} to name that alternative of the variant outright.
  std::vector<PathStep> reply_path;
};

// Everything but the unreserved characters is escaped, so a model name stays
// one path segment whatever it holds.
std::string percent_encode(std::string_view s) {
  std::string out;
  // The unsigned type matters: isalnum is undefined for negative values, which a plain char may
  // hold for bytes above 127. As an example, "a/b" becomes "a%2Fb".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// OpenAI's chat completions, which OpenRouter speaks as well.
Provider chat_completions(const char* word, std::string url, std::string_view api_key, std::string_view system_prompt,
                          std::string_view user_text, std::string_view model) {
  // Only the word, the address and any added headers differ between the two users of this format.
  // array() is spelled out so the message list cannot be taken for an object.
  return Provider{word,
                  std::move(url),
                  {{"Authorization", fmt::format("Bearer {}", api_key)}, {"content-type", "application/json"}},
                  WireJson{{"max_tokens", MAX_TOKENS},
                           {"messages", WireJson::array({WireJson{{"content", system_prompt}, {"role", "system"}},
                                                         WireJson{{"content", user_text}, {"role", "user"}}})},
                           {"model", model},
                           {"temperature", TEMPERATURE}},
                  {"choices", size_t{0}, "message", "content"}};
}

// The body as text: converted from the charset the reply declares, UTF-8
// when it declares none; undecodable bytes become U+FFFD.
std::string body_text(const HttpResponseHead& head, const std::string& bytes) {
  std::string charset;
  if (auto type = head.header("Content-Type")) {
    std::string lower = text::to_lower(*type);
    if (auto at = lower.find("charset="); at != std::string::npos) {
      // Skips the 8 characters of "charset=" and stops at the next separator; with none, substr
      // takes the rest. From text/html; charset="ISO-8859-1" this leaves iso-8859-1 once the
      // quotes are cut off below.
      charset = lower.substr(at + 8);
      charset = charset.substr(0, charset.find_first_of("; \t"));
      if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
        charset = charset.substr(1, charset.size() - 2);
    }
  }
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return text::repair_utf8(bytes);
  icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), charset.c_str());
  // ICU marks the string bogus when it has no converter for the declared name; the bytes are then
  // read as UTF-8.
  if (decoded.isBogus()) return text::repair_utf8(bytes);
  std::string out;
  decoded.toUTF8String(out);
  return out;
}

CloudReply exchange(HttpClient& http, const Provider& p, const CloudCallLimits& limits) {
  HttpRequest request;
  request.method = "POST";
  request.url = p.url;
  request.headers = p.headers;
  // With the replace handler, invalid UTF-8 in the dictation or profile becomes U+FFFD; the
  // default handler would throw instead.
  request.body = p.body.dump(-1, ' ', false, WireJson::error_handler_t::replace);
  // The request carries the API key in its headers, so it is meant for this address only.
  request.max_redirects = 0;
  request.timeout = limits.timeout;
  std::atomic<bool> cancelled{false};
  // If a stop was already requested, the callback runs right here, before the request is sent. It
  // is declared after the flag, so it is destroyed first and cannot write to a flag that is gone.
  std::stop_callback on_stop(limits.stop, [&cancelled] { cancelled = true; });
  request.cancel = &cancelled;
  // A provider may think for a long time before its head arrives; the
  // overall time-out and the cancel flag bound the wait instead.
  request.low_speed_window = std::chrono::milliseconds(0);

  // These two flags tell apart three failures of send: no reply at all, a reply cut off at the
  // size limit, and a reply that broke off.
  bool head_seen = false;
  bool too_large = false;
  std::string bytes;
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpResponseHead&) {
    head_seen = true;
    return true;
  };
  handlers.on_body = [&](std::string_view chunk) {
    // Checked before appending, so the buffer never exceeds the limit; a reply of exactly 8388608
    // bytes still passes.
    if (bytes.size() + chunk.size() > MAX_REPLY_BYTES) {
      too_large = true;
      return false;
    }
    bytes.append(chunk);
    return true;
  };
  auto head = http.send(request, handlers);
  if (!head) {
    if (!head_seen) return std::unexpected(request_failed_text(head.error()));
    if (too_large)
      return std::unexpected(fmt::format("Failed to read response: reply larger than {} bytes", MAX_REPLY_BYTES));
    return std::unexpected("Failed to read response: " + head.error().message);
  }

  // Decoded before the status is looked at, because an error status quotes the body in its text.
  std::string body = body_text(*head, bytes);
  if (head->status < 200 || head->status > 299)
    return std::unexpected(fmt::format("{} API error ({}): {}", p.word, http_status_text(head->status), body));

  WireJson reply;
  try {
    reply = WireJson::parse(body);
  } catch (const WireJson::exception& e) {
    return std::unexpected(fmt::format("Invalid JSON: {}", e.what()));
  }
  const WireJson* at = &reply;
  // Each step checks type and presence first: on a const value, operator[] with a missing key or
  // index is undefined rather than an error. For chat completions the walk is choices, element 0,
  // message, content.
  for (const auto& step : p.reply_path) {
    if (const auto* key = std::get_if<const char*>(&step)) {
      if (!at->is_object() || !at->contains(*key)) {
        at = nullptr;
        break;
      }
      at = &(*at)[*key];
    } else {
      const size_t index = std::get<size_t>(step);
      if (!at->is_array() || at->size() <= index) {
        at = nullptr;
        break;
      }
      at = &(*at)[index];
    }
  }
  // Reached also when the path exists but ends in something else, such as a null content.
  if (!at || !at->is_string()) return std::unexpected("Unexpected response format: " + body);
  return at->get<std::string>();
}

// `text` with every occurrence of the key, as sent or as a JSON string
// writes it, replaced by "[redacted]". A masked form ("sk-ab...yz") is not the
// key and stays.
std::string without_key(std::string text, std::string_view api_key) {
  if (api_key.empty()) return text;
  constexpr std::string_view MARK = "[redacted]";
  // A key holding a quote or backslash looks different inside a JSON body: a"b is written a\"b.
  // Dumping the key as a JSON string gives that form, and the next line drops the surrounding
  // quotes.
  std::string in_json = WireJson(std::string(api_key)).dump(-1, ' ', false, WireJson::error_handler_t::replace);
  in_json = in_json.substr(1, in_json.size() - 2);
  for (std::string_view form : {api_key, std::string_view(in_json)}) {
    // The search resumes after the inserted mark, so a key that is itself part of the mark, such
    // as "act", cannot loop forever.
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + MARK.size()))
      text.replace(at, form.size(), MARK);
  }
  // Only a key that shares characters with the mark could be formed anew
  // across it; such a text is given up whole.
  if (text.find(api_key) != std::string::npos) return std::string(MARK);
  return text;
}

// One request. Whatever the provider sends back (an error body that quotes
// the key, a reply that repeats it) reaches the caller without the key.
CloudReply send(HttpClient& http, const Provider& p, std::string_view api_key, const CloudCallLimits& limits) {
  // Both outcomes are cleaned, since an error text may quote the whole body.
  auto reply = exchange(http, p, limits);
  if (!reply) return std::unexpected(without_key(std::move(reply.error()), api_key));
  return without_key(std::move(*reply), api_key);
}

}  // namespace

CloudReply CloudCleanup::call_openai(std::string_view system_prompt, std::string_view user_text,
                                     std::string_view api_key, std::string_view model,
                                     const CloudCallLimits& limits) const {
  return send(*http_,
              chat_completions("OpenAI", endpoints_.openai + "/v1/chat/completions", api_key, system_prompt, user_text,
                               model),
              api_key, limits);
}

CloudReply CloudCleanup::call_anthropic(std::string_view system_prompt, std::string_view user_text,
                                        std::string_view api_key, std::string_view model,
                                        const CloudCallLimits& limits) const {
  // The system prompt is a top-level field here, not a message, and the key travels in x-api-key
  // instead of a bearer header. No temperature is sent.
  Provider p{"Anthropic",
             endpoints_.anthropic + "/v1/messages",
             {{"x-api-key", std::string(api_key)},
              {"anthropic-version", "2023-06-01"},
              {"content-type", "application/json"}},
             WireJson{{"max_tokens", MAX_TOKENS},
                      {"messages", WireJson::array({WireJson{{"content", user_text}, {"role", "user"}}})},
                      {"model", model},
                      {"system", system_prompt}},
             {"content", size_t{0}, "text"}};
  return send(*http_, p, api_key, limits);
}

CloudReply CloudCleanup::call_google(std::string_view system_prompt, std::string_view user_text,
                                     std::string_view api_key, std::string_view model,
                                     const CloudCallLimits& limits) const {
  // Wraps a text in the parts list that the user content and the system instruction both use.
  auto parts = [](std::string_view text) { return WireJson{{"parts", WireJson::array({WireJson{{"text", text}}})}}; };
  // The model is part of the path here, hence the encoding; the key stays in a header and out of
  // the URL. The reply text lies at candidates[0].content.parts[0].text.
  Provider p{"Google",
             endpoints_.google + "/v1beta/models/" + percent_encode(model) + ":generateContent",
             {{"x-goog-api-key", std::string(api_key)}, {"content-type", "application/json"}},
             WireJson{{"contents", WireJson::array({parts(user_text)})},
                      {"generationConfig", WireJson{{"maxOutputTokens", MAX_TOKENS}, {"temperature", TEMPERATURE}}},
                      {"systemInstruction", parts(system_prompt)}},
             {"candidates", size_t{0}, "content", "parts", size_t{0}, "text"}};
  return send(*http_, p, api_key, limits);
}

CloudReply CloudCleanup::call_openrouter(std::string_view system_prompt, std::string_view user_text,
                                         std::string_view api_key, std::string_view model,
                                         const CloudCallLimits& limits) const {
  Provider p = chat_completions("OpenRouter", endpoints_.openrouter + "/api/v1/chat/completions", api_key,
                                system_prompt, user_text, model);
  // Added to the shared chat-completions request; these two headers name the calling application.
  p.headers.emplace_back("HTTP-Referer", OPENROUTER_REFERER);
  p.headers.emplace_back("X-Title", "Quirn");
  return send(*http_, p, api_key, limits);
}

CloudReply CloudCleanup::call_provider(std::string_view provider, std::string_view system_prompt,
                                       std::string_view user_text, std::string_view api_key, std::string_view model,
                                       const CloudCallLimits& limits) const {
  // Names are compared exactly. Any other name, "local" and "OpenAI" included, ends in the error
  // below without a request.
  if (provider == "openai") return call_openai(system_prompt, user_text, api_key, model, limits);
  if (provider == "anthropic") return call_anthropic(system_prompt, user_text, api_key, model, limits);
  if (provider == "google") return call_google(system_prompt, user_text, api_key, model, limits);
  if (provider == "openrouter") return call_openrouter(system_prompt, user_text, api_key, model, limits);
  return std::unexpected(fmt::format("Unknown provider: {}", provider));
}

CloudReply CloudCleanup::cloud_cleanup_text(std::string_view text, std::string_view preset, std::string_view locale,
                                            std::string_view provider, std::string_view api_key, std::string_view model,
                                            const std::optional<std::string>& profile,
                                            const CloudCallLimits& limits) const {
  // Blank input comes back unchanged, blanks and all, and costs no request.
  if (text::trim(text).empty()) return std::string(text);
  std::string stripped = strip_fillers(text);
  // Input made only of fillers, on the other hand, has an empty result: there is nothing left to
  // send.
  if (text::trim(stripped).empty()) return std::string();
  std::string system_prompt = cleanup_prompts::build_system_prompt(preset, locale, profile);

  QLOG_INFO(TARGET, "Cloud cleanup via {} (model: {})", provider, model);
  QLOG_DEBUG(TARGET, "Input text: {}", stripped);
  // The stripped text is sent, not the original. A failure is returned as it is, so falling back
  // to the uncleaned text is up to the caller.
  auto reply = call_provider(provider, system_prompt, stripped, api_key, model, limits);
  if (!reply) return reply;
  std::string cleaned = text::trim(*reply);
  QLOG_INFO(TARGET, "Cloud cleaned text: {}", cleaned);
  return cleaned;
}

// Gives a caller that keeps its own time limit the same wording as a request that timed out in
// exchange.
std::string CloudCleanup::timed_out_text(std::chrono::milliseconds limit) {
  return request_failed_text(HttpError::timed_out(limit));
}

CloudReply CloudCleanup::test_connection(std::string_view provider, std::string_view api_key, std::string_view model,
                                         const CloudCallLimits& limits) const {
  // Runs the same path as a real cleanup, but without filler stripping, preset or trimming.
  // Success means a 2xx status and a string at the expected place; the answer is not compared with
  // "OK" here.
  return call_provider(provider, "Reply with exactly: OK", "Hello world", api_key, model, limits);
}

}  // namespace quirn
