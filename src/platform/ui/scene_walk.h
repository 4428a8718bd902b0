// What every drawing of the scene shares, whatever draws it (cairo on the desktop, a canvas in the browser):
// which objects are left out, where the top layer sits, the camera fitted to the window, and "what is under
// this pixel" for pointer input with the same geometry as the drawing.
#pragma once

#include <map>
#include <vector>

#include "platform/ui/placement.h"
#include "platform/ui/transform.h"

namespace qm {

class World;
class GameObject;
class ScrollView;

bool scene_visible(World& world);
// The scene root's top layer (placement.h's top_layer_of for the world's root).
GameObject* top_layer_of(World& world);
// Where an object is drawn under `parent`, and how opaque: false when it is not drawn at all (left out,
// the `skip`ped top layer, degenerate or fully transparent).
bool drawn_placement(const GameObject& o, const GameObject* skip, const Affine& parent, Affine& out, float& opacity);
// Where the root places its children on screen (the top layer is drawn apart with this); false when the
// root is degenerate.
bool root_placement(World& world, const Affine& camera, Affine& out);

// World units onto pixels for a drawing of `width` x `height`, the scene's root scale having been fitted to
// `fitted_width` x `fitted_height` (0: always the size drawn at). At another size the scene is shown as that
// fit would lay it out there: the layout keeps the width, whatever the window's shape.
Affine fitted_camera(int width, int height, int fitted_width, int fitted_height);

// The top-most thing under a pixel that takes clicks (a button, or an image that blocks), and the scroll
// views' viewports met on the way.
struct ScenePick {
    GameObject* top = nullptr;
    std::map<const GameObject*, ScrollView*> viewports;
};
// The scene, then its top layer above it; or the top layer alone.
ScenePick pick_at(World& world, const Affine& camera, double px, double py, int width, int height,
                  bool top_layer_only = false);
// The object of the top-most interactable Button under the pixel, or none.
GameObject* button_at(World& world, const Affine& camera, double px, double py, int width, int height);
// The scroll view whose viewport holds what is under the pixel, for dragging.
ScrollView* scroll_view_under(World& world, const Affine& camera, double px, double py, int width, int height);
// Whether the top layer has anything to draw at all.
bool top_layer_has_content(World& world);
// Where the top layer takes clicks on screen (its buttons and blocking images), for a runner that must let
// clicks elsewhere through to what lies beneath the layer.
std::vector<PixelBox> top_layer_click_boxes(World& world, const Affine& camera, int width, int height);

}  // namespace qm
