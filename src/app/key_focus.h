// KeyFocus: moves a visible focus ring among the controls on screen with the arrow keys, Tab and a game
// controller's pad, and presses the one it is on with Enter, Space or the controller's A button. While a
// game's page is in front the keys are the page's, Tab included, except the menu button, which opens the
// host menu over a running game and goes back to the game from it.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ref.h"
#include "platform/core/types.h"
#include "platform/input/input.h"
#include "platform/ui/focus_targets.h"

namespace qm {
class GameObject;
}

class KeyFocus : public qm::ComponentOf<KeyFocus> {
public:
    static void describe(qm::TypeBuilder<KeyFocus>& type);

    void update() override;

    // The control the ring is on while it shows, or none.
    qm::GameObject* focused() const;
    // Puts the ring on `control` when it is one of the controls shown (a screen reader's focus went there);
    // false when it is not.
    bool focus_on(qm::GameObject& control);

private:
    std::vector<qm::FocusTarget> targets() const;
    bool page_in_front() const;
    void handle(qm::NavKey key, std::vector<qm::FocusTarget>& shown);
    void focus(const qm::FocusTarget& target);
    void hide_ring();
    void remember(qm::GameObject* control);
    const qm::FocusTarget* remembered(const std::vector<qm::FocusTarget>& shown);
    void scroll_into_view(const qm::FocusTarget& target);

    qm::Ref<qm::GameObject> focused_;
    qm::Ref<qm::GameObject> ring_;
    std::vector<qm::Ref<qm::GameObject>> left_;  // the controls the ring had to leave, the latest last
    bool ring_shown_ = false;
    bool page_was_in_front_ = false;
};

// Adds the focus to the scene's root, once.
void install_key_focus(qm::World& world);
// Where the ring is: the focused control's path from `root` ("Canvas/Host_Menu/Music"), empty while it is
// hidden.
std::string focus_path(qm::GameObject& root);
