// Builds the accessible nodes from the scene and keeps a backend in step with them. The controls are the
// ones a keyboard can reach (ui/focus_targets: drawn, interactable, not covered), so a screen reader meets
// the same screen a pointer does; what each one is called comes from the hub (AccessibleNames), which knows
// that "Game3" is "Level 3, completed". A sync in a frame that changed nothing on screen costs two
// comparisons: the nodes are built again only after the scene's display changes grew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/a11y/accessibility.h"

namespace qm {

class GameObject;
class World;

class AccessibleNames {
public:
    virtual ~AccessibleNames() = default;
    // Fills in the role, name and state of a shown control; its path and box are set, and its name is
    // already the text of its label (or empty).
    virtual void describe(GameObject& control, AccessibleNode& node) = 0;
    // The texts exposed while they are shown with a text: live statuses announced as they change ("status")
    // and the titles of the dialogs ("heading"), in the order given, after the controls.
    struct ShownText {
        GameObject* object;
        const char* role;
    };
    virtual std::vector<ShownText> texts(GameObject& root) = 0;
    // Whether only the top layer lies above what is drawn (a game's page in front of the screens).
    virtual bool only_top_layer() { return false; }
    // The control the hub's keyboard ring is on, if any; and the ring moved to a control assistive
    // technology focused (false when it cannot go there).
    virtual GameObject* focused(GameObject& /*root*/) { return nullptr; }
    virtual bool follow_focus(GameObject&) { return false; }
};

class AccessibilityTree {
public:
    // `layer` may be null (a runner without one): the nodes are still kept, for reading. The layer's presses
    // come to `activate`; the tree lives no longer than `world` and the layer.
    AccessibilityTree(World& world, Accessibility* layer, std::unique_ptr<AccessibleNames> names);
    ~AccessibilityTree();
    AccessibilityTree(const AccessibilityTree&) = delete;
    AccessibilityTree& operator=(const AccessibilityTree&) = delete;

    // At the runner's redraw gate: the scene as drawn with `camera` at `width` x `height`.
    void sync(const Affine& camera, int width, int height);
    const std::vector<AccessibleNode>& nodes() const { return nodes_; }
    // How often the nodes were built and how often they were handed to the backend (the benchmark's figures).
    std::uint64_t builds() const { return builds_; }
    std::uint64_t exposes() const { return exposes_; }
    // A press from assistive technology: the button at `path` is clicked as a pointer's click clicks it,
    // while it is exposed and interactable. False when it is not.
    bool activate(const std::string& path);
    // Assistive technology's focus is on the control at `path`: the hub's ring goes there, while it is exposed.
    bool focus(const std::string& path);

private:
    std::vector<AccessibleNode> build(const Affine& camera, int width, int height);
    GameObject* exposed_button(const std::string& path);  // null unless exposed as a button and shown

    World& world_;
    Accessibility* layer_;
    std::unique_ptr<AccessibleNames> names_;
    std::vector<AccessibleNode> nodes_;
    bool built_ = false;
    std::uint64_t seen_changes_ = 0;
    int width_ = 0, height_ = 0;
    double camera_[6] = {0, 0, 0, 0, 0, 0};
    std::uint64_t builds_ = 0, exposes_ = 0;
};

// The path of an object from the scene's root ("Canvas/Levels/Music"); empty for the root itself.
std::string path_from_root(const GameObject& object, const GameObject& root);

}  // namespace qm
