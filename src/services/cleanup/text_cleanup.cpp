#include "services/cleanup/text_cleanup.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/text.h"
#include "core/thread_annotations.h"
#include "services/cleanup/cloud_cleanup.h"
#include "services/cleanup/llm_cleanup.h"

namespace quirn {

std::expected<std::string, std::string> ServiceCleaner::cleanup_local(const CleanupRequest& request,
                                                                      std::stop_token stop) {
  auto cleaned = local_->cleanup_text(request.text, request.preset, request.locale, request.profile, stop);
  if (!cleaned) return std::unexpected(cleaned.error().display());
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
  // Shared by the caller, the run and the timer: whichever is last frees it.
  struct Slot {
    Mutex mutex;
    std::condition_variable changed;
    std::optional<std::expected<std::string, std::string>> answer GUARDED_BY(mutex);
    bool expired GUARDED_BY(mutex) = false;
    std::stop_source stop;
  };
  auto slot = std::make_shared<Slot>();
  auto timer = workers.timers.schedule(limit, [slot] {
    {
      MutexLock lock(slot->mutex);
      slot->expired = true;
    }
    slot->changed.notify_all();
  });
  workers.blocking.post([slot, cleaner = std::move(cleaner), request = std::move(request), cloud = std::move(cloud)] {
    std::expected<std::string, std::string> answer = std::unexpected(std::string("unknown error"));
    try {
      auto stop = slot->stop.get_token();
      answer = cloud ? cleaner->cleanup_cloud(request, *cloud, stop) : cleaner->cleanup_local(request, stop);
    } catch (const std::exception& e) {
      answer = std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    {
      MutexLock lock(slot->mutex);
      slot->answer = std::move(answer);
    }
    slot->changed.notify_all();
  });

  UniqueLock lock(slot->mutex);
  slot->changed.wait(lock.native(), [&]() REQUIRES(slot->mutex) { return slot->answer.has_value() || slot->expired; });
  if (!slot->answer) {
    lock.unlock();
    slot->stop.request_stop();
    return {CleanupOutcome::TimedOut, {}};
  }
  auto answer = std::move(*slot->answer);
  lock.unlock();
  timer.cancel();
  if (!answer) return {CleanupOutcome::Failed, std::move(answer.error())};
  if (text::trim(*answer).empty()) return {CleanupOutcome::Empty, std::move(*answer)};
  return {CleanupOutcome::Cleaned, std::move(*answer)};
}

}  // namespace quirn
