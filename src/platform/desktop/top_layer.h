// The scene's top layer in the desktop window: a drawing area stacked above the web views in the window's
// overlay that draws only the top layer's objects, with the window's own renderer. It takes the pointer only
// where one of those objects takes clicks; everywhere else clicks go through to the page or the hub beneath.
#pragma once

#include <gtk/gtk.h>

#include "platform/desktop/gobject_ref.h"

#include <functional>

namespace qm {

class Renderer;
class World;

class TopLayer {
public:
    // The widget's name: web views are put into the overlay beneath the widget of this name.
    static constexpr const char* widget_name = "qm-top-layer";

    // `world` answers the world being shown, or nullptr while there is none.
    TopLayer(GtkOverlay* overlay, Renderer& renderer, std::function<World*()> world);
    ~TopLayer();
    TopLayer(const TopLayer&) = delete;
    TopLayer& operator=(const TopLayer&) = delete;

    GtkWidget* widget() const { return area_.get(); }
    // Redraws the layer with the next frame; the window calls it whenever it redraws the scene. While the
    // layer shows nothing, its widget stays hidden and costs the window nothing.
    void queue_draw();

private:
    friend struct TopLayerAccess;
    static void on_draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer self);
    static void on_released(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);
    bool takes_click(double x, double y) const;

    Renderer& renderer_;
    std::function<World*()> world_;
    GRef<GtkWidget> area_;
};

}  // namespace qm
