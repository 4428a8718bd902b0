// Lets scene bindings show or hide the object that carries it (a "Later" button hiding its dialog).
#pragma once

#include "platform/core/types.h"

namespace qm {

class Visibility : public ComponentOf<Visibility> {
public:
    void show() { game_object().set_active(true); }
    void hide() { game_object().set_active(false); }
};

}  // namespace qm
