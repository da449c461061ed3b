#include "app/desktop_app.h"

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/access_authority.h"
#include "app/app_context.h"
#include "app/extensions/event_extension.h"
#include "app/extensions/shell_extensions.h"
#include "app/extensions/unavailable_operations.h"
#include "app/extensions/window_extension.h"
#include "app/page_bridge.h"
#include "app/shell_events.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/task_pool.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/exec_relauncher.h"
#include "platform/linux/gtk/error_dialog.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "platform/linux/gtk/png_image.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/portaudio_input.h"
#include "platform/linux/portaudio_output.h"
#include "platform/linux/secret_service_store.h"
#include "platform/linux/spawn_program_launcher.h"
#include "platform/linux/x11_global_hotkeys.h"
#include "platform/linux/x11_key_grab_probe.h"
#include "platform/linux/x11_window_system.h"
#include "platform/linux/xclip_clipboard.h"
#include "services/dictation/tray_status.h"
#include "startup/start_app.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib";

// The tray image: "icons/tray-icon.png" under the working directory when it
// is a readable PNG, else the built-in idle image; silently either way.
TrayImage startup_tray_image() {
  std::ifstream in("icons/tray-icon.png", std::ios::binary);
  if (in) {
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    auto image = decode_png(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (image) return *image;
  }
  return idle_tray_image();
}

// The tray's image files: in the user's runtime folder (memory-backed, private
// to the user), else the user's cache folder; shared by every Quirn of the
// user, as the files are named by their content.
std::filesystem::path tray_image_dir() {
  auto env = [](const char* name) -> std::optional<std::filesystem::path> {
    const char* value = std::getenv(name);
    if (value && *value == '/') return std::filesystem::path(value);
    return std::nullopt;
  };
  if (auto runtime = env("XDG_RUNTIME_DIR")) return *runtime / "quirn" / "tray";
  if (auto cache = env("XDG_CACHE_HOME")) return *cache / "quirn" / "tray";
  if (auto home = env("HOME")) return *home / ".cache" / "quirn" / "tray";
  return std::filesystem::temp_directory_path() / ("quirn-" + std::to_string(getuid())) / "tray";
}

// Starts the audio system on a thread of its own, so that the first press of
// the shortcut does not wait for its device scan and start-up does not either.
void prepare_audio_input_in_background(std::shared_ptr<AudioInput> input) {
  std::thread([input = std::move(input)] {
    auto begun = std::chrono::steady_clock::now();
    if (auto ready = input->prepare(); !ready) {
      QLOG_WARN(TARGET, "Audio input not ready: {}", ready.error());
      return;
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    QLOG_DEBUG(TARGET, "Audio input ready ({} ms)", took.count());
  }).detach();
}

// The setup hook: runs once on the main loop after both windows exist.
std::expected<void, std::string> setup_app(App& app, GtkShell& shell) {
  app.setup();  // the special-key listener, then the recording controller
  if (auto overlay = shell.window_by_label("overlay")) {
    if (auto panel = overlay->make_click_through_panel(); !panel) return std::unexpected(panel.error());
    QLOG_INFO(TARGET, "Overlay window configured as floating panel");
  }
  TraySpec tray;
  tray.id = MAIN_TRAY_ID;
  tray.image = startup_tray_image();
  tray.is_template = true;
  tray.tooltip = DISPLAY_NAME;
  tray.menu = {{"show", "Show Window"}, {"hide", "Hide Window"}, {"", ""}, {"quit", "Quit Quirn_ I"}};
  return shell.build_tray(tray);
}

// A start on a data folder that cannot be held as this Quirn's alone: said
// on standard error and in a window; the status to end with.
int refuse_data_folder(const std::string& reason) {
  QLOG_ERROR(TARGET, "Cannot hold the data folder: {}", reason);
  std::fflush(stdout);
  const std::string text = "Quirn cannot start on this data folder: " + reason + ".";
  std::fprintf(stderr, "%s\n", text.c_str());
  show_error_dialog("Quirn could not start", text);
  return 1;
}

}  // namespace

std::optional<std::string> parse_desktop_args(int argc, char** argv, DesktopOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return std::nullopt;
    }
    if (arg == "--version") {
      options.version = true;
      return std::nullopt;
    }
    std::optional<std::filesystem::path>* target = nullptr;
    if (arg == "--data-dir") target = &options.data_dir;
    if (arg == "--speech-model") target = &options.speech_model;
    if (arg == "--llm-model") target = &options.llm_model;
    if (arg == "--pages-dir") target = &options.pages_dir;
    if (!target) return "unknown option: " + arg;
    if (i + 1 >= argc) return "option " + arg + " needs a value";
    *target = std::filesystem::path(argv[++i]);
  }
  return std::nullopt;
}

std::string desktop_usage() {
  return R"(Usage: quirn [OPTION]...
Push-to-talk dictation for the X11 desktop: hold the shortcut (F6 at first),
speak, release, and the text is pasted into the window that had the focus.
Quirn runs in the background with a tray icon; its window opens at start.

Options (for tests and benchmarks; a person needs none of them):
  --data-dir DIR       keep the data in DIR instead of $XDG_DATA_HOME/quirn
                       (normally ~/.local/share/quirn)
  --speech-model FILE  recognise speech with this model file, on one thread
  --llm-model FILE     clean text up with this model file
  --pages-dir DIR      show the pages of DIR instead of the built-in web UI
  -h, --help           print this help and exit
  --version            print the version and exit

The log goes to standard output. Quit from the tray menu or with Ctrl+Q.
)";
}

int run_desktop(const DesktopOptions& options, std::span<const EmbeddedPage> pages) {
  log::add_sink(log::make_console_sink(stdout));
  // Children at this point were started before a restart; they end by
  // themselves and are waited for.
  if (size_t inherited = reap_inherited_children())
    QLOG_DEBUG(TARGET, "Waiting for {} processes left by the program before the restart", inherited);

  AppConfig config;
  config.data_dir = options.data_dir ? options.data_dir : resolve_data_dir();
  config.speech_model_override = options.speech_model;
  // A model given on the command line is a generated one for a test or a
  // benchmark: one decoding thread keeps it from spinning the machine's cores.
  if (options.speech_model) config.whisper_threads = 1;
  config.llm_model_override = options.llm_model;
  std::filesystem::path data_dir = config.data_dir.value_or(std::filesystem::temp_directory_path() / "quirn");
  // The folder made, and by its path with no link in it: the store, the
  // models and the web views' data all under the one folder the lock holds.
  auto folder = InstanceLock::folder(data_dir);
  if (!folder) return refuse_data_folder(folder.error());
  data_dir = *folder;
  if (config.data_dir) config.data_dir = data_dir;

  // The shell connects to the display only once Quirn's own start-up has
  // run (its log lines come first); the windows come once the loop runs.
  ShellOptions shell_options;
  shell_options.webview_data_dir = data_dir / "webview";
  shell_options.tray_image_dir = tray_image_dir();
#ifndef NDEBUG
  shell_options.developer_extras = true;
#endif
  std::shared_ptr<GtkShell> shell = GtkShell::create(shell_options);

  // One Quirn per data folder: a second start hands over to the running one,
  // which shows its window, and ends here.
  auto lock = InstanceLock::acquire(data_dir, [shell = shell.get()](const std::string& request) {
    if (request != InstanceLock::REOPEN_REQUEST) return false;
    shell->reopen();
    return true;
  });
  if (lock && !*lock) {
    QLOG_INFO(TARGET, "Quirn is already running for {}: its window is shown", data_dir.string());
    std::fflush(stdout);
    return 0;
  }
  if (!lock && lock.error().kind == InstanceLockError::Kind::NoAnswer) {
    // Another Quirn runs on this database: a second one must not.
    QLOG_ERROR(TARGET, "Could not reach the running Quirn: {}", lock.error().message);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "Quirn is already running but did not answer: wait until it does, or end it, then start "
                 "Quirn again.\n");
    // A start from the desktop's menu has no terminal: the person is told in
    // a window, and this start ends once they have read it.
    show_error_dialog("Quirn is already running but did not answer",
                      "Wait until it does, or end it, then start Quirn again.");
    return 1;
  }
  if (!lock && lock.error().kind == InstanceLockError::Kind::Held) {
    // Only a Quirn without windows (quirn-headless) does not show its own:
    // this start does not run beside it on the same database.
    QLOG_ERROR(TARGET, "The data folder is in use: {}", lock.error().message);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "Quirn is already running without a window (quirn-headless) on %s: end it, then start Quirn "
                 "again.\n",
                 data_dir.c_str());
    show_error_dialog("Quirn is already running without a window",
                      "quirn-headless is using Quirn's data folder. End it, then start Quirn again.");
    return 1;
  }
  // A folder whose lock cannot be taken or trusted is not used at all.
  if (!lock) return refuse_data_folder(lock.error().message);
  // Held until the process ends.
  (void)lock->release();

  Platform platform;
  platform.shell = shell;
  platform.credentials = std::make_shared<SecretServiceStore>();
  platform.http = std::make_shared<CurlHttpClient>();
  platform.hotkeys = std::make_shared<X11GlobalHotkeys>();
  platform.special_keys = std::make_shared<X11GlobalHotkeys>();
  platform.audio_input = std::make_shared<PortaudioInput>();
  platform.audio_output = std::make_shared<PortAudioOutput>();
  platform.window_system = std::make_shared<XlibWindowSystem>();
  platform.clipboard = std::make_shared<XclipClipboard>();
  platform.launcher = std::make_shared<SpawnProgramLauncher>();
  platform.key_probe = std::make_shared<X11KeyGrabProbe>();
  // Reads the running program's path now, before an update can replace it.
  auto extensions = linux_shell_extensions(platform.http, platform.launcher);
  if (!extensions) {
    std::fprintf(stderr, "Failed to build the application: %s\n", extensions.error().c_str());
    return 1;
  }
  std::shared_ptr<AudioInput> audio_input = platform.audio_input;
  auto started = start_app(config, std::move(platform));
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    show_error_dialog("Quirn could not start", started.error());
    return 1;
  }

  // The configuration is built on a thread of its own with a large stack, as
  // a generated configuration of this size may need; a failure ends start-up
  // with status 101.
  std::expected<AppContext, std::string> context = std::unexpected("not built");
  {
    std::thread builder([&] { context = build_app_context(pages, options.pages_dir); });
    builder.join();
  }
  if (!context) {
    std::fprintf(stderr, "The generated configuration failed during creation: %s\n", context.error().c_str());
    return 101;
  }

  // Building the application: the display. Without one the started app ends
  // in order (its unique_ptr) and the person is told what to do.
  if (auto opened = shell->open_display(); !opened) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "Quirn cannot open its windows: %s.\n"
                 "Quirn is a desktop app for an X11 session: start it from the desktop's menu, or from a "
                 "terminal in that session.\n"
                 "Without a desktop, quirn-headless runs Quirn's backend alone.\n",
                 opened.error().c_str());
    return 1;
  }
  // Only once the display is open: a start that ends here scans no devices,
  // and GTK's type system is set up before the audio libraries load.
  prepare_audio_input_in_background(std::move(audio_input));
  // Lives until the process ends, which is never by returning from here:
  // Quirn ends from its tray menu or Ctrl+Q with _Exit.
  App* app = started->release();

  shell->set_page_source(context->pages);
  shell->set_window_icon(context->window_icon_png);

  register_shell_extensions(app->commands(), *extensions);
  register_window_extension(app->commands());
  register_event_extension(app->commands());
  register_unavailable_operations(app->commands());
  // Requests run in arrival order on a thread of their own (never the GTK
  // thread); asynchronous commands go on from there to the task pool.
  auto* command_thread = new TaskPool(1);
  auto* bridge = new PageBridge(app->commands(), *command_thread, check_access,
                                [shell = shell.get()](const std::string& window, const Json& line) {
                                  shell->deliver(window, line);
                                });
  auto* events = new ShellEvents(
      *shell, [] { quit_process_now(); }, [shell = shell.get()] { return shell->tray_shown(); });
  shell->on_emit = [bridge](const std::string& event, const Json& payload) { bridge->emit(event, payload); };
  shell->on_page_message = [bridge](std::string text, const std::string& window, const std::string& origin) {
    bridge->handle_message(std::move(text), window, origin);
  };
  shell->on_close_request = [events](const std::string& window) { events->on_close_request(window); };
  shell->on_tray_menu = [events](const std::string& id) { events->on_tray_menu(id); };
  shell->on_quit_shortcut = [events] { events->on_quit_shortcut(); };
  shell->on_reopen = [events] { events->on_reopen(); };

  shell->run_on_main([app, shell, windows = context->windows] {
    for (const auto& window : windows) shell->create_window(window);
    if (auto setup = setup_app(*app, *shell); !setup) {
      std::fprintf(stderr, "Setting up the application failed: %s\n", setup.error().c_str());
      std::fflush(stdout);
      std::_Exit(1);
    }
  });
  shell->run();
  return 0;
}

}  // namespace quirn
