/*
 * Turns the shown scene into a flat list of accessible nodes and leads presses and focus requests
 * back to scene objects by path. `sync` rebuilds the list when the display counter, size or camera
 * differs from the last build, and hands it to the layer when its contents differ. `activate` and
 * `focus` look paths up in that held list, so before the first `sync` they refuse every path.
 */
#include "platform/a11y/accessibility_tree.h"

#include <cstring>

#include "platform/core/game_object.h"
#include "platform/core/shown.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/focus_targets.h"
#include "platform/ui/text.h"

namespace qm {

namespace {

// Points at the component's string rather than a copy, so callers copy it at once.
const std::string* shown_text(GameObject& o) {
    if (!o.active_in_hierarchy()) return nullptr;
    auto* text = o.get_component<Text>();
    return text && !text->text->empty() ? &text->text.get() : nullptr;
}

// The words a control shows about itself: its "Label", else its "Caption", else the first text shown in it.
std::string label_of(GameObject& control) {
    for (const char* preferred : {"Label", "Caption"})
        if (GameObject* o = control.child(preferred))
            if (const std::string* t = shown_text(*o)) return *t;
    // Depth first, the control itself before its children; a hidden object drops its whole
    // subtree.
    std::vector<GameObject*> stack{&control};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        if (!o->active_in_hierarchy()) continue;
        if (const std::string* t = shown_text(*o)) return *t;
        const auto& children = o->children();
        // Pushed last to first, so that the first child is popped first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    return {};
}

}  // namespace

// Climbs from the object, putting each parent's name in front: "No_btn", "Exit_mc/No_btn",
// "Canvas/Exit_mc/No_btn". The root's own name is left out.
std::string path_from_root(const GameObject& object, const GameObject& root) {
    std::string path;
    for (const GameObject* o = &object; o && o != &root; o = o->parent())
        path = path.empty() ? o->name : o->name + "/" + path;
    return path;
}

AccessibilityTree::AccessibilityTree(World& world, Accessibility* layer, std::unique_ptr<AccessibleNames> names)
    : world_(world), layer_(layer), names_(std::move(names)) {
    if (layer_) {
        layer_->on_activate = [this](const std::string& path) { return activate(path); };
        layer_->on_focus = [this](const std::string& path) { return focus(path); };
    }
}

AccessibilityTree::~AccessibilityTree() {
    if (layer_) {
        // Both callbacks hold `this`, so they must not outlast the tree.
        layer_->on_activate = nullptr;
        layer_->on_focus = nullptr;
        layer_->expose({});  // what went with the scene is no longer there to press
    }
}

void AccessibilityTree::sync(const Affine& camera, int width, int height) {
    const double c[6] = {camera.xx, camera.yx, camera.xy, camera.yy, camera.x0, camera.y0};
    if (built_ && display_changes() == seen_changes_ && width == width_ && height == height_ &&
        std::memcmp(c, camera_, sizeof c) == 0)
        return;
    built_ = true;
    // Taken before the build, so a display change made while building triggers another at the next
    // sync.
    seen_changes_ = display_changes();
    width_ = width;
    height_ = height;
    std::memcpy(camera_, c, sizeof c);
    std::vector<AccessibleNode> next = build(camera, width, height);
    ++builds_;
    // An empty first list equals the initial `nodes_`; the count lets it reach the layer anyway.
    if (next == nodes_ && exposes_ > 0) return;
    nodes_ = std::move(next);
    ++exposes_;
    if (layer_) layer_->expose(nodes_);
}

std::vector<AccessibleNode> AccessibilityTree::build(const Affine& camera, int width, int height) {
    std::vector<AccessibleNode> out;
    GameObject* root = world_.scene_root();
    if (!root || !root->active_in_hierarchy()) return out;
    const bool top_only = names_->only_top_layer();
    const GameObject* ring = names_->focused(*root);
    for (const FocusTarget& t : focus_targets(*root, camera, width, height)) {
        if (top_only && !t.in_top_layer) continue;
        AccessibleNode node{path_from_root(*t.object, *root), "button", label_of(*t.object), "", t.box,
                            t.object == ring};
        // `describe` may change the role, but only a node still called "button" can be pressed or
        // focused later.
        names_->describe(*t.object, node);
        out.push_back(std::move(node));
    }
    for (const AccessibleNames::ShownText& t : names_->texts(*root)) {
        GameObject* o = t.object;
        const std::string* text = o ? shown_text(*o) : nullptr;
        if (!text) continue;
        PixelBox box;
        if (o->rect) box = bounds_of(o->local_rect(), camera * world_transform(*o));
        out.push_back({path_from_root(*o, *root), t.role, *text, "", box});
    }
    return out;
}

// The list can be older than the scene, so the path must be in it and its object still active now.
GameObject* AccessibilityTree::exposed_button(const std::string& path) {
    GameObject* root = world_.scene_root();
    bool exposed = false;
    for (const AccessibleNode& n : nodes_) exposed = exposed || (n.path == path && n.role == "button");
    GameObject* o = exposed && root ? root->find(path) : nullptr;
    return o && o->active_in_hierarchy() ? o : nullptr;
}

bool AccessibilityTree::focus(const std::string& path) {
    GameObject* o = exposed_button(path);
    return o && names_->follow_focus(*o);
}

bool AccessibilityTree::activate(const std::string& path) {
    GameObject* o = exposed_button(path);
    Button* button = o ? o->get_component<Button>() : nullptr;
    // `interactable` may have changed since the last sync, so it is read again.
    if (!button || !button->interactable) return false;
    button->click();
    return true;
}

}  // namespace qm
