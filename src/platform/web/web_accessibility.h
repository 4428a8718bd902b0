// The browser runner's accessibility layer: a layer of real elements over the canvas (js/a11y_glue.js), a
// button for each control placed over it, headings for the dialogs' titles and live statuses for the
// passing texts, which screen readers read and press as any page's. Told only when the nodes change, and
// the glue then touches only the elements that differ.
#pragma once

#include "platform/a11y/accessibility.h"

namespace qm {

class WebAccessibility : public Accessibility {
public:
    void expose(const std::vector<AccessibleNode>& nodes) override;
    // The glue's press of the element for `path` (between frames).
    bool press(const std::string& path) { return on_activate && on_activate(path); }
    // The page's focus went to the element for `path`.
    bool focus(const std::string& path) { return on_focus && on_focus(path); }
};

}  // namespace qm
