/*
 * Feeds the hub's input from two browser sources. A key press arrives by name and is the back key,
 * a navigation key offered to the hub, or left to the browser. Controllers are read as snapshots:
 * each poll compares the buttons with the bits kept from the last one and passes the differences
 * to `pads_`, along with the stick positions and the time.
 */
#include "platform/web/web_input.h"

#include <emscripten.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace qm {

namespace {

// The order of the bits `qm_read_pads` gives each controller's buttons in.
constexpr PadButton pad_bits[] = {PadButton::up, PadButton::down, PadButton::left, PadButton::right,
                                  PadButton::a,  PadButton::b,    PadButton::start};
constexpr int max_pads = 4;

// Up to `max` connected controllers of the standard layout, four numbers each into `out`: the browser's index
// for it, its buttons (up, down, left, right, A, B, Start as bits 0 to 6) and the left stick's two axes.
EM_JS(int, qm_read_pads, (double* out, int max), {
  var list = (navigator.getGamepads && navigator.getGamepads()) || [];
  var order = [12, 13, 14, 15, 0, 1, 9];
  var n = 0;
  for (var i = 0; i < list.length && n < max; i++) {
    var p = list[i];
    // The list can hold empty slots, and the indices in `order` name these buttons only in the
    // standard layout.
    if (!p || !p.connected || p.mapping !== 'standard') continue;
    var bits = 0;
    for (var k = 0; k < order.length; k++) {
      var b = p.buttons[order[k]];
      if (b && (b.pressed || b.value > 0.5)) bits |= 1 << k;
    }
    // `out` is a byte address while HEAPF64 counts in doubles of 8 bytes: for address 4096 the
    // second controller (n = 1) starts at 512 + 4 = 516.
    var at = (out >> 3) + n * 4;
    HEAPF64[at] = p.index;
    HEAPF64[at + 1] = bits;
    HEAPF64[at + 2] = p.axes[0] || 0;
    HEAPF64[at + 3] = p.axes[1] || 0;
    n++;
  }
  return n;
});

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
    const std::optional<NavKey> nav = nav_of(key, shift);
    return nav && offer_key(*nav);
}

void WebInput::poll_pads(double now) {
    double state[max_pads * 4];
    const int n = qm_read_pads(state, max_pads);
    const auto ms = static_cast<std::int64_t>(now);
    std::map<int, unsigned> seen;
    for (int i = 0; i < n; ++i) {
        const int id = static_cast<int>(state[i * 4]);
        const unsigned bits = static_cast<unsigned>(state[i * 4 + 1]);
        const unsigned was = buttons_.count(id) ? buttons_[id] : 0;
        for (std::size_t b = 0; b < std::size(pad_bits); ++b) {
            const unsigned bit = 1u << b;
            // Only changed bits are sent: going from up (1) to A (16) gives 17, so up is released
            // and A pressed in one poll.
            if ((bits ^ was) & bit) pads_.button(id, pad_bits[b], (bits & bit) != 0, ms);
        }
        pads_.stick(id, true, state[i * 4 + 2], ms);
        pads_.stick(id, false, state[i * 4 + 3], ms);
        seen[id] = bits;
    }
    // Must run before `buttons_` is replaced: the old map alone still knows a controller that has
    // gone.
    for (const auto& [id, bits] : buttons_)
        if (!seen.count(id)) pads_.forget(id);
    buttons_ = std::move(seen);
    pads_.repeat(ms);
}

}  // namespace qm
