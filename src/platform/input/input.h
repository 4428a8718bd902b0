// Input the hub reads each frame: the back key (the escape key code, which a device's back button makes).
#pragma once

namespace qm {

class Input {
public:
    virtual ~Input() = default;
    virtual bool back_key_down() const = 0;  // went down in this frame
};

}  // namespace qm
