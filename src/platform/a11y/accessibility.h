// What the hub's own screens tell assistive technology: each control shown, with a role, a name and its
// state, and the live texts (the download bar's line) a screen reader announces when they change. The hub
// draws itself, so without this layer nothing of it exists for a screen reader. A runner's backend shows the
// nodes its platform's way (widgets over AT-SPI, buttons over the canvas, a record in the sim) and hands a
// press back by the node's path.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/transform.h"

namespace qm {

struct AccessibleNode {
    std::string path;   // from the scene's root, "Canvas/Exit_mc/No_btn": what a press names
    std::string role;   // "button", or "status" for a live text
    std::string name;   // "Level 3", "Sound", "Yes", or the live text itself
    std::string state;  // "completed", "Sounds only", "" for none
    PixelBox box;       // on the drawing, in its pixels, as if nothing clipped it
    bool focused = false;  // the hub's keyboard ring is on it
    bool operator==(const AccessibleNode&) const = default;
};

// The text a platform that has no separate state field reads out: "Level 3, completed".
inline std::string spoken_label(const AccessibleNode& node) {
    return node.state.empty() ? node.name : node.name + ", " + node.state;
}

class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The nodes shown, in drawing order; called only when something in them changed.
    virtual void expose(const std::vector<AccessibleNode>& nodes) = 0;
    // Set by the tree: assistive technology pressed the control at a path. Called on the main thread,
    // between frames, as a pointer's click is; false when nothing exposed there takes the press.
    std::function<bool(const std::string& path)> on_activate;
    // Set by the tree: assistive technology's focus moved to the control at a path (the hub's ring follows).
    std::function<bool(const std::string& path)> on_focus;
};

}  // namespace qm
