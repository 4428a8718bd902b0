// The baseline for the hub's first picture: a minimal GTK 4 application window (1600 x 720, a drawing area
// painting one colour) that links the hub's web view library as the hub does, so that loading it before
// main counts on both sides. Prints how long after gtk_window_present its first frame was drawn, and the
// wall clock then (for the time since exec, which the bench script takes), then quits.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

gint64 presented_us = 0;

void draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer app) {
    cairo_set_source_rgb(cr, 0.06, 0.13, 0.21);
    cairo_paint(cr);
    if (!presented_us) return;
    std::printf("first frame drawn %ld ms after the window was shown (wall clock %ld us)\n",
                static_cast<long>((g_get_monotonic_time() - presented_us) / 1000),
                static_cast<long>(g_get_real_time()));
    presented_us = 0;
    g_idle_add([](gpointer a) -> gboolean {
        g_application_quit(G_APPLICATION(a));
        return G_SOURCE_REMOVE;
    }, app);
}

void activate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1600, 720);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw, app, nullptr);
    gtk_window_set_child(GTK_WINDOW(window), area);
    presented_us = g_get_monotonic_time();
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int, char** argv) {
    // A call into the web view library keeps it linked (the linker drops libraries nothing calls).
    if (webkit_get_major_version() == 0) return 1;
    GtkApplication* app = gtk_application_new("org.quillmoor.BenchMinimal", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
