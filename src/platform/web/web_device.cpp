/*
 * Carries out the hub's device requests through small JavaScript functions on the page.
 */
#include "platform/web/web_device.h"

#include <emscripten.h>

extern "C" {
int qm_web_online();
void qm_web_keep_awake();
void qm_web_open_url(const char* url);
}

// clang-format off
EM_JS(void, qm_web_vibrate, (), { if (navigator.vibrate) navigator.vibrate(60); });
// Each element is tested before use, so a page without the canvas or the note raises no error.
EM_JS(void, qm_web_closed, (), {
    var canvas = document.getElementById("hub");
    if (canvas) canvas.style.display = "none";
    var note = document.getElementById("closed");
    if (note) note.style.display = "block";
});
// clang-format on

namespace qm {

void WebDevice::set_sleep_never() { qm_web_keep_awake(); }

Reachability WebDevice::reachability() const {
    // The page answers only yes or no, so being online is reported as via_local_area whatever the
    // connection.
    return qm_web_online() ? Reachability::via_local_area : Reachability::not_reachable;
}

void WebDevice::open_url(const std::string& url) { qm_web_open_url(url.c_str()); }

void WebDevice::quit() {
    // Runs before the canvas is hidden, and may be unset.
    if (on_quit) on_quit();
    qm_web_closed();
}

void WebDevice::vibrate() { qm_web_vibrate(); }

}  // namespace qm
