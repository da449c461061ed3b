/*
 * Starts GTK if a display can be opened, runs one modal message dialog until it is closed, and
 * reports whether it was shown.
 */
#include "platform/linux/gtk/error_dialog.h"

#include <gtk/gtk.h>

namespace quirn {

bool show_error_dialog(const std::string& headline, const std::string& advice) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // The texts are shown as they are, never read as markup.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", advice.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Quirn");
  gtk_window_set_role(GTK_WINDOW(dialog), "quirn-error");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  // No main loop may be running afterwards, so the pending events are handled here to let the
  // window leave the screen.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace quirn
