#include "commands/llm.h"

#include <filesystem>

#include "lib/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::llm";
constexpr const char* LOCAL_MODEL_NAME = "Qwen2.5-0.5B-Instruct";
constexpr const char* LOCAL_MODEL_SIZE = "~491MB";
constexpr const char* LOCAL_MODEL_FILE = "qwen2.5-0.5b-instruct-q4_k_m.gguf";

}  // namespace

void register_llm_settings_commands(CommandRegistry& r) {
  r.add<std::string, std::optional<std::string>, std::string>(
      "set_llm_provider", CommandKind::Sync, {"provider", "apiKey", "model"},
      [](CommandContext& c, std::string provider, std::optional<std::string> api_key, std::string model) -> Reply {
        log_command(TARGET, "Command: set_llm_provider (provider: {}, model: {})", provider, model);
        if (auto r = c.state.db->set_llm_config("provider", provider); !r) return std::unexpected(r.error().display());
        if (api_key && !api_key->empty())
          if (auto r = c.state.api_keys->set(*api_key); !r) return std::unexpected(r.error());
        if (auto r = c.state.db->set_llm_config("model", model); !r) return std::unexpected(r.error().display());
        return Json();
      });
  r.add<>("clear_llm_provider", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: clear_llm_provider");
    if (auto r = c.state.db->delete_llm_config("provider"); !r) return std::unexpected(r.error().display());
    if (auto r = c.state.api_keys->remove(); !r) return std::unexpected(r.error());
    if (auto r = c.state.db->delete_llm_config("model"); !r) return std::unexpected(r.error().display());
    return Json();
  });
  r.add<>("get_llm_provider_config", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    auto provider = c.state.db->get_llm_config("provider");
    auto model = c.state.db->get_llm_config("model");
    return Json{{"provider", provider && *provider ? **provider : std::string("local")},
                {"model", model && *model ? **model : std::string()},
                {"has_key", c.state.api_keys->get().has_value()}};
  });
  r.add<>("is_llm_model_downloaded", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    std::error_code ec;
    return Json(!c.state.models_dir.empty() &&
                std::filesystem::is_regular_file(c.state.models_dir / LOCAL_MODEL_FILE, ec));
  });
  r.add<>("get_llm_model_name", CommandKind::Sync, {}, [](CommandContext&) -> Reply { return Json(LOCAL_MODEL_NAME); });
  r.add<>("get_llm_model_size", CommandKind::Sync, {}, [](CommandContext&) -> Reply { return Json(LOCAL_MODEL_SIZE); });
}

}  // namespace quirn
