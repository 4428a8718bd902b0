// Menu_Script: on the host menu, swaps the walkthrough ad button for the walkthrough button once the
// current game's walkthrough is unlocked.
#pragma once

#include "platform/core/game_object.h"
#include "platform/core/types.h"

class Global;

class Menu_Script : public qm::ComponentOf<Menu_Script> {
public:
    qm::Ref<qm::GameObject> walkthough_mc;
    qm::Ref<qm::GameObject> walkthough_ad_mc;
    static inline qm::Ref<::Global> Global;

    static void describe(qm::TypeBuilder<Menu_Script>& type);
    void on_enable() override;
};

// Property: keeps its object's transform (and sprite sorting order) as it was at start, for scene tools.
class Property : public qm::ComponentOf<Property> {
public:
    int val = 0, pro = 0, pos = 0, row = 0, col = 0, have_box = 0;
    qm::Vec3 scale, position, rotation;
    int sort_order = 0;
    std::string id;
    qm::Ref<qm::GameObject> clip_mc;

    static void describe(qm::TypeBuilder<Property>& type);
    void start() override;
};
