// Ties the drawing of an object to a panel: the object and its subtree are drawn and take clicks only while
// `panel` is shown. The object's own active state, and the work of its components, are untouched (the
// level screen's promotion strip and download bar keep working under a running game, unseen).
#pragma once

#include "platform/core/game_object.h"
#include "platform/core/types.h"

namespace qm {

class DrawnWith : public ComponentOf<DrawnWith> {
public:
    Ref<GameObject> panel;

    bool drawn() const { return panel && panel->active_in_hierarchy(); }
};

}  // namespace qm
