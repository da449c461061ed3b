/*
 * Runs one cleanup under a time limit and sorts the result into four outcomes. clean_text puts the
 * work on a worker, where the presence of a cloud provider decides which TextCleaner method is
 * called. ServiceCleaner implements both methods by forwarding the request's fields to the local
 * or the cloud service.
 */
#include "services/cleanup/text_cleanup.h"

#include <exception>

#include "core/call_within.h"
#include "core/text.h"
#include "services/cleanup/cloud_cleanup.h"
#include "services/cleanup/llm_cleanup.h"

namespace quirn {

std::expected<std::string, std::string> ServiceCleaner::cleanup_local(const CleanupRequest& request,
                                                                      std::stop_token stop) {
  auto cleaned = local_->cleanup_text(request.text, request.preset, request.locale, request.profile, stop);
  if (!cleaned) return std::unexpected(cleaned.error().display());
  // The local result carries an LlmError and this one a string, so the text is moved into a new
  // expected.
  return std::move(*cleaned);
}

std::expected<std::string, std::string> ServiceCleaner::cleanup_cloud(const CleanupRequest& request,
                                                                      const CloudProvider& provider,
                                                                      std::stop_token stop) {
  return cloud_->cloud_cleanup_text(request.text, request.preset, request.locale, provider.provider, provider.api_key,
                                    provider.model, request.profile, {.stop = stop});
}

CleanupResult clean_text(std::shared_ptr<TextCleaner> cleaner, CleanupRequest request,
                         std::optional<CloudProvider> cloud, const CleanupWorkers& workers,
                         std::chrono::milliseconds limit) {
  using Answer = std::expected<std::string, std::string>;
  // The closure owns the cleaner, the request and the provider. After a timeout it may still be
  // running when this function has returned, and references to the parameters would then dangle.
  auto answer = call_within<Answer>(workers.blocking, workers.timers, limit,
                                    [cleaner = std::move(cleaner), request = std::move(request),
                                     cloud = std::move(cloud)](std::stop_token stop) {
                                      // An exception is turned into an error string on the worker
                                      // itself, so the waiting caller sees it as Failed.
                                      try {
                                        return cloud ? cleaner->cleanup_cloud(request, *cloud, stop)
                                                     : cleaner->cleanup_local(request, stop);
                                      } catch (const std::exception& e) {
                                        return Answer(std::unexpected(std::string(e.what())));
                                      } catch (...) {
                                        return Answer(std::unexpected(std::string("unknown error")));
                                      }
                                    });
  // The answer has two layers: the outer one is empty when the limit passed, the inner one holds
  // the cleaner's text or error. The outer test must come first, because the inner value exists
  // only after it.
  if (!answer) return {CleanupOutcome::TimedOut, {}};
  if (!*answer) return {CleanupOutcome::Failed, std::move(answer->error())};
  // Trimming serves the test only: an answer of two spaces gives Empty with both spaces kept.
  if (text::trim(**answer).empty()) return {CleanupOutcome::Empty, std::move(**answer)};
  return {CleanupOutcome::Cleaned, std::move(**answer)};
}

}  // namespace quirn
