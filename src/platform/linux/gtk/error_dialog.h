// A message for a person who started Quirn from the desktop, where nobody
// reads the terminal: an error in a window of its own.
#pragma once

#include <string>

namespace quirn {

// Opens the display, shows `headline` with `advice` below it in a modal error
// dialog titled "Quirn" (window role "quirn-error") and returns once the
// person has closed it. False, showing nothing, when no display can be
// opened. For start-up only: it runs GTK's loop until the dialog closes.
bool show_error_dialog(const std::string& headline, const std::string& advice);

}  // namespace quirn
