/*
 * Turns a browser key name into a back press or a hub navigation key and reports whether the hub
 * took it.
 */
#include "platform/web/web_input.h"

#include <optional>

namespace qm {

namespace {

std::optional<NavKey> nav_of(std::string_view key, bool shift) {
    if (key == "ArrowUp") return NavKey::up;
    if (key == "ArrowDown") return NavKey::down;
    if (key == "ArrowLeft") return NavKey::left;
    if (key == "ArrowRight") return NavKey::right;
    if (key == "Tab") return shift ? NavKey::previous : NavKey::next;
    if (key == "Enter" || key == " ") return NavKey::activate;
    if (key == "F10" || key == "ContextMenu") return NavKey::menu;
    return std::nullopt;
}

}  // namespace

bool WebInput::key_down(std::string_view key, bool shift) {
    if (key == "Escape") {
        press_back();
        return true;
    }
    // A key with no mapping gives nullopt, so the && returns false without calling offer_key.
    const std::optional<NavKey> nav = nav_of(key, shift);
    return nav && offer_key(*nav);
}

}  // namespace qm
