// A navigation key as a game's page knows it: the keyboard's key name, and the statement a runner evaluates
// in the page to press it there (for keys that reach the hub from a game controller rather than the page's
// own keyboard).
#pragma once

#include <string>

#include "platform/input/input.h"

namespace qm {

// KeyboardEvent.key's name for the key, or nullptr for keys that are not the page's (Tab, the menu key).
inline const char* page_key_name(NavKey key) {
    switch (key) {
        case NavKey::up: return "ArrowUp";
        case NavKey::down: return "ArrowDown";
        case NavKey::left: return "ArrowLeft";
        case NavKey::right: return "ArrowRight";
        case NavKey::activate: return "Enter";
        default: return nullptr;
    }
}

// Goes down and up on what has the page's focus, as a key does. A made-up Enter does not click the button it
// is on as a real one does, so a focused button the page's own handlers left alone is clicked here.
inline std::string page_key_statement(NavKey key) {
    const char* name = page_key_name(key);
    if (!name) return {};
    const std::string k = name;
    return "(function(){var t=document.activeElement||document.body;"
           "var o={key:'" + k + "',code:'" + k + "',bubbles:true,cancelable:true};"
           "var go=t.dispatchEvent(new KeyboardEvent('keydown',o));"
           "t.dispatchEvent(new KeyboardEvent('keyup',o));"
           "if(go&&o.key==='Enter'&&t.tagName==='BUTTON'&&!t.disabled)t.click();})();";
}

}  // namespace qm
