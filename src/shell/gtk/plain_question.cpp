// The plain message window: GTK's message dialog, no web view, run before the
// shell's own event loop.
#include <algorithm>
#include <cstdlib>

#include "shell/gtk/gtk_shell.h"

namespace quorvel::shell {

namespace {

bool names_a_display(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<size_t> GtkShell::ask_plainly(const PlainQuestion& question) {
    if (question.buttons.empty()) return std::nullopt;
    if (!names_a_display("DISPLAY") && !names_a_display("WAYLAND_DISPLAY")) return std::nullopt;
    // Named like the main window, set before GTK reads the program name.
    if (!question.window_class.empty()) g_set_prgname(question.window_class.c_str());
    if (!gtk_init_check(&argc_, &argv_)) return std::nullopt;
    if (!question.window_class.empty()) gdk_set_program_class(question.window_class.c_str());

    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "%s", question.heading.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             question.body.c_str());
    for (size_t i = 0; i < question.buttons.size(); ++i) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), question.buttons[i].c_str(),
                              static_cast<gint>(i));
    }
    size_t last = question.buttons.size() - 1;
    auto default_response = static_cast<gint>(std::min(question.default_button, last));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
    // Return answers the default even before anything has been clicked.
    if (GtkWidget* button =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), default_response)) {
        gtk_widget_grab_focus(button);
    }

    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Gone from the screen before anything else opens.
    while (gtk_events_pending()) gtk_main_iteration();
    if (response < 0 || static_cast<size_t>(response) > last) {
        return std::min(question.cancel_button, last);
    }
    return static_cast<size_t>(response);
}

}  // namespace quorvel::shell
