// The system clipboard, for the hub's "copy" controls (the debug console's "copy all").
#pragma once

#include <string>

namespace qm {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(const std::string& text) = 0;
};

}  // namespace qm
