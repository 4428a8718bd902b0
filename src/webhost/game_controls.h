// Game_Controls: the hub's own controls over a running game, in the scene's top layer above the web view. A
// small home control opens the host menu as the page's home message does (for pages that never send it), and
// a card tells the player when the game's page did not load, with "Try again" and "Back to levels".
#pragma once

#include <string>

#include "platform/core/types.h"

namespace qm {
class GameObject;
class Text;
struct LoadFailure;
}  // namespace qm

class Game_Controls : public qm::ComponentOf<Game_Controls> {
public:
    qm::Ref<qm::GameObject> home_btn;        // shown while the game fills the screen
    qm::Ref<qm::GameObject> load_failed_mc;  // the card, shown while the shown game's page failed to load
    qm::Ref<qm::Text> load_failed_text;      // what failed, in plain words

    static void describe(qm::TypeBuilder<Game_Controls>& type);

    void update() override;
    // "Try again": loads the failed page again. The card stays a moment with the button saying "Loading…", so
    // that a load that fails again at once is still seen to have been tried.
    void retry_fun();

private:
    void set_retry_label(const char* text);
    double retry_until_ = -1;  // unscaled time the card shows "Loading…" until; -1: not retrying
};

// The card's sentence for a failed load: what failed, in the player's words (addresses without their query).
std::string load_failure_text(const qm::LoadFailure& failure);
