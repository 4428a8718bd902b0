// The headless clipboard: keeps the last text put on it, for tests and the sim to read.
#pragma once

#include <string>

#include "platform/clipboard/clipboard.h"

namespace qm {

class HeadlessClipboard : public Clipboard {
public:
    void set_text(const std::string& text) override {
        text_ = text;
        ++copies_;
    }
    const std::string& text() const { return text_; }
    int copies() const { return copies_; }

private:
    std::string text_;
    int copies_ = 0;
};

}  // namespace qm
