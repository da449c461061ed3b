// The shell extensions of the app, registered into the dispatcher in the
// order self-update, URL opener, process control, OS permissions; then the
// granted operations Quirn does not provide get their rejections.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace quirn {
class CommandRegistry;
class HttpClient;
class ProgramLauncher;
class Relauncher;
class Updater;

struct ShellExtensions {
  std::shared_ptr<Updater> updater;
  std::shared_ptr<ProgramLauncher> launcher;
  std::shared_ptr<Relauncher> relauncher;
};

// The real ones: the compiled-in update settings over `http`, the running
// program file (read now, before any update can replace it), xdg-open through
// `launcher`, restart by exec.
std::expected<ShellExtensions, std::string> linux_shell_extensions(std::shared_ptr<HttpClient> http,
                                                                   std::shared_ptr<ProgramLauncher> launcher);

// Registers the four extensions. Call register_unavailable_operations after
// the shell's own window and event operations have been registered too.
void register_shell_extensions(CommandRegistry& registry, const ShellExtensions& extensions);

}  // namespace quirn
