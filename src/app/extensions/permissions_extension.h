// "plugin:macos-permissions|...": the privacy-permission checks and requests
// the pages make. X11 gives every client the microphone, the keyboard,
// synthetic input, the screen and the camera, so each check answers granted
// (true), and each request has nothing to ask and answers granted too.
#pragma once

namespace quirn {
class CommandRegistry;

void register_permissions_extension(CommandRegistry& registry);

}  // namespace quirn
