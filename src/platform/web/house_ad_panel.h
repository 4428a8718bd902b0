// The house ads' inspector on the browser page: a panel in the page's #ads layer, above everything, that
// lists both networks' state (the text network B gives it), refreshed twice a second until its close
// control is pressed or the object goes. The desktop's HouseAdStateWindow shows the same text.
#pragma once

#include <functional>
#include <string>

#include "platform/ads/house_ads_b.h"

namespace qm {

class HouseAdPanel : public HouseAdInspector {
public:
    HouseAdPanel(std::function<std::string()> text, std::function<void()> closed);
    ~HouseAdPanel() override;

    bool open() const override { return open_; }
    void present() override { refresh(); }
    void close();

    // The inspectors of the page, for network B.
    static HouseAdInspectors on_page();
    // What the page's glue hands on: a refresh of panel `id`, or its close control pressed.
    static void deliver(int id, bool closed);

private:
    void refresh();

    int id_;
    bool open_ = true;
    std::function<std::string()> text_;
    std::function<void()> closed_;
};

}  // namespace qm
