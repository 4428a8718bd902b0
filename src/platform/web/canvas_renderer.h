// The browser runner's drawing: the active scene on the page's canvas (its 2D context, through
// js/canvas_glue.js), with the same placement, clipping, top layer and fit to the window as the desktop's
// renderer, and the same picking for pointer input (platform/ui/scene_walk.h).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/core/math.h"
#include "platform/ui/scene_walk.h"
#include "platform/ui/transform.h"

namespace qm {

class World;
class GameObject;
struct Picture;
class Image;

class CanvasRenderer {
public:
    // PNG sprites are read from `assets_dir` (once each).
    explicit CanvasRenderer(std::string assets_dir);
    ~CanvasRenderer();
    CanvasRenderer(const CanvasRenderer&) = delete;
    CanvasRenderer& operator=(const CanvasRenderer&) = delete;

    Color clear_color{0.035f, 0.055f, 0.09f, 1};
    // The screen size the scene's root scale was fitted to (see Renderer::fitted_width).
    int fitted_width = 0, fitted_height = 0;
    Affine camera(int width, int height) const {
        return fitted_camera(width, height, fitted_width, fitted_height);
    }

    // The clear colour, the scene, then its top layer.
    void draw(World& world, int width, int height);
    // Pictures handed to the page and no longer held by any image are let go.
    void drop_unused_pictures();

private:
    struct Painter;
    // The page's id of a picture, handing it over the first time.
    int picture_id(const std::shared_ptr<const Picture>& picture);
    std::shared_ptr<const Picture> sprite(const std::string& name);

    std::string assets_dir_;
    std::map<std::string, std::shared_ptr<const Picture>> sprites_;  // null: could not be read (warned once)
    struct Handed {
        std::weak_ptr<const Picture> picture;
        int id;
    };
    std::map<const Picture*, Handed> handed_;
    int next_id_ = 1;
};

}  // namespace qm
