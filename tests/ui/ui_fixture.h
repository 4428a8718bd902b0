// A world with the user-interface types registered, a trace that records, and helpers that lay out small
// scenes in code: a root scaled 0.01 as the hub sets it for a 1600 x 720 screen, and boxes with rectangles.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/services.h"
#include "platform/core/types.h"
#include "platform/core/world.h"
#include "platform/settings/settings.h"
#include "platform/trace/trace.h"
#include "platform/ui/register.h"

namespace qm::test {

class UiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { register_ui_types(TypeRegistry::instance()); }

    UiTest() {
        services.trace = &trace;
        trace.set_sink([this](std::string_view kind, std::string_view text) {
            events.emplace_back(std::string(kind), std::string(text));
        });
    }

    GameObject& scene(float root_scale = 0.01f) {
        auto& root = world.set_scene(world.make_object("Root"));
        root.local_scale = {root_scale, root_scale, 0};
        return root;
    }

    static GameObject& box(GameObject& parent, const std::string& name, Vec2 size, Vec3 position = {},
                           Vec2 pivot = {0.5f, 0.5f}) {
        auto& o = parent.add_child(name);
        o.rect = RectShape{size, pivot};
        o.local_position = position;
        return o;
    }

    Services services;
    Trace trace;
    World world{services};
    Settings settings;
    std::vector<std::pair<std::string, std::string>> events;
};

// An image surface to draw into and read pixels back from.
class Canvas {
public:
    Canvas(int w, int h)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr_(cairo_create(surface_)) {}
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    cairo_t* cr() const { return cr_; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }

    // 0xRRGGBB of an opaque pixel (the renderer always paints an opaque clear colour first).
    unsigned rgb(int x, int y) const { return rgb_of(surface_, x, y); }

    static unsigned rgb_of(cairo_surface_t* s, int x, int y) {
        cairo_surface_flush(s);
        auto* row = cairo_image_surface_get_data(s) +
                    static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xffffffu;
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

}  // namespace qm::test
