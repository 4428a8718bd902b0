// The controls a keyboard or a game controller can reach: every interactable button that is drawn and that
// a tap at its centre would reach (nothing that blocks clicks lies above it), in the scene's drawing order.
// A button of a scrolling strip counts while the strip itself is reachable, in view or not: moving the focus
// to it scrolls it into view.
#pragma once

#include <vector>

#include "platform/ui/transform.h"

namespace qm {

class GameObject;
class ScrollView;

struct FocusTarget {
    GameObject* object = nullptr;
    PixelBox box;                   // on screen, as if nothing clipped it
    ScrollView* strip = nullptr;    // the scrolling strip it moves in, if any
    PixelBox strip_box;             // that strip's viewport on screen
    bool in_top_layer = false;
};

std::vector<FocusTarget> focus_targets(GameObject& root, const Affine& camera, int width, int height);

}  // namespace qm
