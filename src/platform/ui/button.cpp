#include "platform/ui/button.h"

namespace qm {

void Button::click() {
    if (!interactable || !alive()) return;
    // Copied: a binding may destroy this button (a panel closing itself).
    std::vector<Binding> bindings = on_click;
    call_bindings(bindings, game_object());
}

}  // namespace qm
