/*
 * Switches two menu objects by a global flag, and copies an object's transform into fields at
 * start; the describe methods register fields by name.
 */
#include "app/menu_script.h"

#include "app/global.h"

using namespace qm;

void Menu_Script::describe(TypeBuilder<Menu_Script>& t) {
    t.field("walkthough_mc", &Menu_Script::walkthough_mc).field("walkthough_ad_mc", &Menu_Script::walkthough_ad_mc);
}

// This class reads the flag only here, so a change made while the menu is enabled shows at the
// next enable.
void Menu_Script::on_enable() {
    Global = find_global(*this);
    const bool unlocked = Global::walkthrough_enabled;
    if (walkthough_mc) walkthough_mc->set_active(unlocked);
    if (walkthough_ad_mc) walkthough_ad_mc->set_active(!unlocked);
}

void Property::describe(TypeBuilder<Property>& t) {
    t.field("val", &Property::val)
        .field("pro", &Property::pro)
        .field("pos", &Property::pos)
        .field("row", &Property::row)
        .field("col", &Property::col)
        .field("have_box", &Property::have_box)
        .field("sort_order", &Property::sort_order)
        .field("id", &Property::id)
        .field("clip_mc", &Property::clip_mc);
}

void Property::start() {
    // These are local values, absent from describe, and they do not follow later movement.
    scale = game_object().local_scale;
    position = game_object().local_position;
    rotation = game_object().local_rotation;
    // No sprite renderer in this engine carries a sorting order: sort_order keeps its scene value.
}
