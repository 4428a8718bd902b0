// The headless runner's accessibility layer: keeps what it was last shown (the sim's `a11y` state) and how
// often it was told, and presses a control when a script's assistive technology asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/a11y/accessibility.h"

namespace qm {

class HeadlessAccessibility : public Accessibility {
public:
    void expose(const std::vector<AccessibleNode>& nodes) override {
        nodes_ = nodes;
        ++exposes_;
    }
    const std::vector<AccessibleNode>& nodes() const { return nodes_; }
    std::uint64_t exposes() const { return exposes_; }
    // As a screen reader's "press": false when nothing exposed at `path` takes it.
    bool press(const std::string& path) { return on_activate && on_activate(path); }
    // As a screen reader moving its focus: false when nothing exposed at `path` takes it.
    bool focus(const std::string& path) { return on_focus && on_focus(path); }

private:
    std::vector<AccessibleNode> nodes_;
    std::uint64_t exposes_ = 0;
};

}  // namespace qm
