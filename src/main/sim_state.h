// The `state:` line of the headless runner, and its drawing of the web view stand-in.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>
#ifndef __EMSCRIPTEN__
#include <cairo.h>
#endif

namespace qm {

class Runtime;
class HeadlessWebViews;

nlohmann::ordered_json hub_state(Runtime& runtime, HeadlessWebViews& webviews);

#ifndef __EMSCRIPTEN__
// Paints the current web view's frame (with its address) over a snapshot, as a stand-in for the page.
std::function<void(cairo_t*, int, int)> headless_webview_overlay(HeadlessWebViews& webviews);
#endif

}  // namespace qm
