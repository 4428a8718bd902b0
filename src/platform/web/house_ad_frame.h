// One house ad on the browser page: an iframe in the page's #ads layer, above the canvas and every game's
// frame, over the whole page or as a 320x50 banner at the top left. A kept document is served to its frame
// by the page's service worker from the page's memory (under /web/ad/ID with the ad's own query), so a kept
// ad plays with the server gone; the worker gives every ad page the "qmad" report channel the desktop's
// WebKit views have (window.webkit.messageHandlers.qmad). A page that loads without that channel (an error
// answer) is a failure. Reports come from the page's event handlers, between frames.
#pragma once

#include <string>

#include "platform/ads/house_ad_screen.h"

namespace qm {

class HouseAdFrame : public HouseAdScreen {
public:
    HouseAdFrame(Kind kind, Events events);
    ~HouseAdFrame() override;

    void load(const std::string& page) override;
    void load_kept(const std::string& html, const std::string& address) override;
    void hide() override;
    void reveal() override;

    // The screens of the page, for network A.
    static HouseAdScreens on_page();
    // What the page's glue hands on: a report of frame `id`'s page, or its failure.
    static void deliver(int id, const std::string& what, bool failed);

private:
    int id_;
};

}  // namespace qm
