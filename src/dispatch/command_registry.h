// The one table of named commands and the dispatcher over it.
//
// Every caller (the webview bridge, the headless host, tests) hands a request
// to `invoke_handler`. A synchronous command converts its arguments, runs and
// replies before `invoke_handler` returns; an asynchronous one does all of
// that as one task on the runtime's task pool. Every request gets exactly one
// reply: an unknown name gets "Unknown command: <name>" at once.
//
// Each name is registered once, at start-up; registering a name a second time
// is a programming error and throws (see `add`).
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json.h"
#include "core/log.h"
#include "dispatch/command_args.h"

namespace quirn {

class AppRuntime;
class AppState;

// A command's answer: its JSON result, or the error text that rejects the call.
using Reply = std::expected<Json, std::string>;

enum class CommandKind { Sync, Async };

// Where an asynchronous command runs. Quick: the task pool the dictation and
// the timers share. Slow: a pool of its own for the calls that wait on the
// network, a download, a model or a child process, so that however many of
// those wait, the quick commands and a dictation always find a worker.
// Delivery: the one thread that types or pastes text, so a delivery waits
// neither behind slow calls nor for another delivery to be half done.
// Keyring: the one thread that reads and writes the credential store, in
// arrival order (a key saved is seen by the read that follows), so a keyring
// waiting on its unlock prompt holds back no other command.
enum class Lane { Quick, Slow, Delivery, Keyring };

// What the shell supplies to every command besides its JSON arguments.
struct CommandContext {
  AppState& state;
  AppRuntime& runtime;  // the task pool, the timer queue, the cue threads
  std::string window;   // label of the calling window ("main", "overlay")
};

struct CommandRequest {
  std::string name;
  Json args = Json::object();
  std::string window = "main";
  std::function<void(Reply)> respond;
};

// The one answer of a command that answers later (CommandRegistry::
// add_deferred). Copies share it; the first call answers and later ones are
// ignored. When the last copy goes without having answered (a delayed step
// dropped at shutdown), it answers "Cancelled: the app is shutting down", so
// no call is ever left without its reply.
class Responder {
 public:
  explicit Responder(std::function<void(Reply)> respond);
  void operator()(Reply reply) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class CommandRegistry {
 public:
  // Asynchronous commands run on `runtime.tasks()`, those of the slow lane
  // on `runtime.slow_lane()`, deliveries on `runtime.delivery_lane()`, keyring
  // calls on `runtime.keyring_lane()`; all must outlive the registry.
  CommandRegistry(AppState& state, AppRuntime& runtime) : state_(state), runtime_(runtime) {}

  // Registers `name` with parameters taken from `keys`, in order, converted
  // to Params (std::string, std::optional<std::string>, int64_t,
  // std::optional<int64_t>, Byte, bool, float, double, std::vector<float>,
  // Json: the raw value). `lane` matters for Async commands. A name already
  // registered throws std::logic_error("Command registered twice: <name>")
  // and keeps the first.
  template <typename... Params>
  void add(std::string name, CommandKind kind, std::array<std::string_view, sizeof...(Params)> keys,
           std::type_identity_t<std::function<Reply(CommandContext&, Params...)>> body, Lane lane = Lane::Quick) {
    if (commands_.contains(name)) throw std::logic_error("Command registered twice: " + name);
    auto command_name = name;
    Handler handler = [command_name, keys, body = std::move(body)](CommandContext& ctx, const Json& args,
                                                                   const Responder& respond) {
      Reply reply;
      auto error = with_args<Params...>(command_name, keys, args, std::index_sequence_for<Params...>{},
                                        [&](Params&&... values) { reply = body(ctx, std::move(values)...); });
      respond(error ? Reply(std::unexpected(std::move(*error))) : std::move(reply));
    };
    commands_[std::move(name)] = Entry{kind, lane, std::move(handler)};
  }

  // An asynchronous command whose body answers through `respond`, possibly
  // later (after a pause on the timer queue). Its arguments are converted
  // as with add; a conversion error is answered before the body runs.
  template <typename... Params>
  void add_deferred(std::string name, std::array<std::string_view, sizeof...(Params)> keys,
                    std::type_identity_t<std::function<void(CommandContext&, Responder, Params...)>> body,
                    Lane lane = Lane::Quick) {
    if (commands_.contains(name)) throw std::logic_error("Command registered twice: " + name);
    auto command_name = name;
    Handler handler = [command_name, keys, body = std::move(body)](CommandContext& ctx, const Json& args,
                                                                   const Responder& respond) {
      auto error = with_args<Params...>(command_name, keys, args, std::index_sequence_for<Params...>{},
                                        [&](Params&&... values) { body(ctx, respond, std::move(values)...); });
      if (error) respond(std::unexpected(std::move(*error)));
    };
    commands_[std::move(name)] = Entry{CommandKind::Async, lane, std::move(handler)};
  }

  // Handles the request by its name (exact, case-sensitive); a name not
  // registered is answered "Unknown command: <name>" before this returns.
  void invoke_handler(CommandRequest request);

  bool has(const std::string& name) const { return commands_.contains(name); }
  std::optional<CommandKind> kind_of(const std::string& name) const;
  std::optional<Lane> lane_of(const std::string& name) const;
  size_t size() const { return commands_.size(); }

 private:
  using Handler = std::function<void(CommandContext&, const Json&, const Responder&)>;
  struct Entry {
    CommandKind kind;
    Lane lane;
    Handler handler;
  };

  // Converts the arguments in declaration order and calls `f` with them;
  // the first failure's text instead, and `f` does not run.
  template <typename... Params, size_t... I, typename F>
  static std::optional<std::string> with_args(const std::string& command,
                                              const std::array<std::string_view, sizeof...(Params)>& keys,
                                              const Json& args, std::index_sequence<I...>, F&& f) {
    std::tuple<std::optional<Params>...> values;
    std::string error;
    // Unused where the command takes no arguments.
    [[maybe_unused]] auto convert_one = [&]<size_t N>(std::integral_constant<size_t, N>) {
      if (!error.empty()) return;
      using T = std::tuple_element_t<N, std::tuple<Params...>>;
      auto v = take_arg<T>(args, command, keys[N]);
      if (v)
        std::get<N>(values) = std::move(*v);
      else
        error = v.error();
    };
    (convert_one(std::integral_constant<size_t, I>{}), ...);
    if (!error.empty()) return error;
    f(std::move(*std::get<I>(values))...);
    return std::nullopt;
  }

  static void run(const Entry& entry, CommandContext& ctx, const Json& args, const std::string& name,
                  const Responder& respond);

  AppState& state_;
  AppRuntime& runtime_;
  std::map<std::string, Entry, std::less<>> commands_;
};

// Writes a command's "Command: ..." entry line at INFO with the module target.
template <typename... Args>
void log_command(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log::write(log::Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}

// Turns a service result into a reply: its value as JSON, or its error's
// display text.
template <typename T, typename E>
Reply reply_from(std::expected<T, E> result) {
  if (!result) {
    if constexpr (std::is_same_v<E, std::string>)
      return std::unexpected(result.error());
    else
      return std::unexpected(result.error().display());
  }
  if constexpr (std::is_void_v<T>)
    return Json();
  else
    return Json(*result);
}

}  // namespace quirn
