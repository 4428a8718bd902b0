/*
 * Shows one text panel on the page for each HouseAdPanel, matched by an integer id. The page calls
 * qm_ad_panel_event to ask for fresh text or to close, and deliver finds the panel in a shared
 * map. The text is asked of text_ anew at each refresh.
 */
#include "platform/web/house_ad_panel.h"

#include <emscripten.h>

#include <map>
#include <memory>

extern "C" {
void qm_ad_panel_open(int id);
void qm_ad_panel_text(int id, const char* text);
void qm_ad_panel_remove(int id);
}

namespace qm {

namespace {
std::map<int, HouseAdPanel*>& panels() {
    static std::map<int, HouseAdPanel*> all;
    return all;
}
int next_id = 1;
}  // namespace

HouseAdPanel::HouseAdPanel(std::function<std::string()> text, std::function<void()> closed)
    : id_(next_id++), text_(std::move(text)), closed_(std::move(closed)) {
    panels()[id_] = this;
    qm_ad_panel_open(id_);
    refresh();
}

HouseAdPanel::~HouseAdPanel() {
    // A panel still open is closed here, which also runs its closed callback; one closed earlier
    // is left alone.
    close();
    panels().erase(id_);
}

HouseAdInspectors HouseAdPanel::on_page() {
    return [](std::function<std::string()> text, std::function<void()> closed) {
        return std::make_unique<HouseAdPanel>(std::move(text), std::move(closed));
    };
}

void HouseAdPanel::refresh() {
    if (open_) qm_ad_panel_text(id_, text_ ? text_().c_str() : "");
}

void HouseAdPanel::close() {
    if (!open_) return;
    open_ = false;
    qm_ad_panel_remove(id_);
    // The callback is moved into a local before it runs, and open_ is already false, so a call
    // back into close returns at once.
    if (auto closed = std::move(closed_)) closed();
}

void HouseAdPanel::deliver(int id, bool closed) {
    auto it = panels().find(id);
    if (it == panels().end()) return;
    if (closed)
        it->second->close();
    else
        it->second->refresh();
}

}  // namespace qm

extern "C" EMSCRIPTEN_KEEPALIVE void qm_ad_panel_event(int id, int closed) { qm::HouseAdPanel::deliver(id, closed != 0); }
