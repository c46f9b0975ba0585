// Another program's window for the desktop tests: `titled_window APPLICATION-ID TITLE` shows one
// ordinary window with that application id and title until it is ended, as any program may.
#include "gobject_ptr.h"
#include "signal_connections.h"

#include <string>

#include <gtk/gtk.h>

namespace {

void activate(GtkApplication* application, std::string* title) {
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), title->c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
    gtk_window_present(GTK_WINDOW(window));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    std::string title = argv[2]; // outlives the application
    const tavu::GObjectPtr<GtkApplication> application(
        gtk_application_new(argv[1], G_APPLICATION_NON_UNIQUE));
    tavu::connectSignal(application.get(), "activate", activate, &title);
    return g_application_run(G_APPLICATION(application.get()), 1, argv);
}
