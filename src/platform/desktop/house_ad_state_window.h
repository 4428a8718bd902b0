// The house ads' state window, which network B opens on the hub's request: a small window over the hub's
// that lists both networks' state (ids, initialized, loaded ads, last error), refreshed twice a second until
// it is closed.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/ads/house_ads_b.h"

namespace qm {

class HouseAdStateWindow : public HouseAdInspector {
public:
    // `text` gives the state to list; `closed` runs once, when the window closes (by the user or with the
    // object).
    HouseAdStateWindow(GtkWindow* parent, std::function<std::string()> text, std::function<void()> closed);
    ~HouseAdStateWindow() override;
    HouseAdStateWindow(const HouseAdStateWindow&) = delete;
    HouseAdStateWindow& operator=(const HouseAdStateWindow&) = delete;

    bool open() const override { return window_ != nullptr; }
    void present() override {
        if (window_) gtk_window_present(window_);
    }
    void close();
    GtkWindow* window() const { return window_; }
    std::string shown_text() const { return label_ ? gtk_label_get_text(label_) : ""; }

private:
    static gboolean on_tick(gpointer self);

    std::function<std::string()> text_;
    std::function<void()> closed_;
    GtkWindow* window_ = nullptr;
    GtkLabel* label_ = nullptr;
    guint tick_ = 0;
};

}  // namespace qm
