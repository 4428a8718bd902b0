// A control that calls its scene bindings when pressed.
#pragma once

#include <vector>

#include "platform/core/types.h"
#include "platform/scene/binding.h"

namespace qm {

class Button : public ComponentOf<Button> {
public:
    std::vector<Binding> on_click;
    bool interactable = true;

    // Calls the bindings in order, handing this button's object to those bound with "self". A button that
    // is not interactable does nothing.
    void click();
};

}  // namespace qm
