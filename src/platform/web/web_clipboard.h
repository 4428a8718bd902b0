// The browser runner's clipboard: the browser's own (navigator.clipboard), or, where a page may not use
// it, the copy command on a selected text, as pages did before it. "Copy all" is pressed by the player, so
// the copy runs within that press's activation, which both ways need.
#pragma once

#include "platform/clipboard/clipboard.h"

namespace qm {

class WebClipboard : public Clipboard {
public:
    void set_text(const std::string& text) override;
};

}  // namespace qm
