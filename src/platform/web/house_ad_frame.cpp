/*
 * Ties each HouseAdFrame to a frame on the page through an integer id. Calls go out with that id,
 * and the page's reports come back through the exported qm_ad_report, which finds the object in a
 * shared map and hands it the text as a report or a failure. An id that is no longer in the map is
 * ignored.
 */
#include "platform/web/house_ad_frame.h"

#include <emscripten.h>

#include <map>
#include <memory>

extern "C" {
void qm_ad_create(int id, int banner);
void qm_ad_remove(int id);
void qm_ad_load(int id, const char* address);
void qm_ad_load_kept(int id, const char* html, const char* address);
void qm_ad_visible(int id, int visible);
}

namespace qm {

namespace {
std::map<int, HouseAdFrame*>& frames() {
    static std::map<int, HouseAdFrame*> all;
    return all;
}
int next_id = 1;
}  // namespace

HouseAdFrame::HouseAdFrame(Kind kind, Events events) : HouseAdScreen(std::move(events)), id_(next_id++) {
    // Registered before the page is asked for the frame, so a report made during creation already
    // finds its object.
    frames()[id_] = this;
    qm_ad_create(id_, kind == Kind::banner ? 1 : 0);
}

HouseAdFrame::~HouseAdFrame() {
    // Leaves the map first, so a late report cannot reach an object being destroyed.
    frames().erase(id_);
    qm_ad_remove(id_);
}

HouseAdScreens HouseAdFrame::on_page() {
    return [](Kind kind, Events events) { return std::make_unique<HouseAdFrame>(kind, std::move(events)); };
}

void HouseAdFrame::load(const std::string& page) { qm_ad_load(id_, page.c_str()); }

void HouseAdFrame::load_kept(const std::string& html, const std::string& address) {
    qm_ad_load_kept(id_, html.c_str(), address.c_str());
}

void HouseAdFrame::hide() { qm_ad_visible(id_, 0); }

void HouseAdFrame::reveal() { qm_ad_visible(id_, 1); }

void HouseAdFrame::deliver(int id, const std::string& what, bool failed) {
    auto it = frames().find(id);
    if (it == frames().end()) return;
    if (failed)
        it->second->fail(what);
    else
        it->second->report(what);
}

}  // namespace qm

extern "C" EMSCRIPTEN_KEEPALIVE void qm_ad_report(int id, const char* what, int failed) {
    qm::HouseAdFrame::deliver(id, what ? what : "", failed != 0);
}
