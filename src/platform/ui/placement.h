// Where the renderer puts an object on screen, shared by drawing, hit tests and the display signature so that
// the three always agree.
#pragma once

#include <map>

#include "platform/core/game_object.h"
#include "platform/ui/transform.h"

namespace qm {

class ScrollView;

// Neither drawn nor hit: hidden, destroyed, or tied to a panel that is not shown.
bool left_out(const GameObject& o);

// The name of the scene root's child that forms the top layer.
inline constexpr const char* top_layer_name = "Overlay";

// The scene root's child that forms the top layer (drawn last, top-most for clicks), or none.
GameObject* top_layer_of(GameObject* root);

// The viewports of the scene's scroll views, which clip what they hold.
std::map<const GameObject*, ScrollView*> viewports_of(GameObject& root);

// An object's transform onto the screen, with what a playing animation does to it; false when it is
// degenerate (a zero scale): such an object and its subtree are neither drawn nor hit.
bool place(const GameObject& o, const Affine& parent, Affine& out, float& opacity);

// The object's own rectangle grown to cover the whole screen as well, for an image that fills the screen.
LocalRect covering_screen(const LocalRect& r, const Affine& to_pixels, int width, int height);

}  // namespace qm
