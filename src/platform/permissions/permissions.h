// The platform's runtime permissions: whether the user has granted a permission, and asking the user for
// one. An ask opens the platform's dialog, which takes focus from the app until the user answers; the answer
// itself is not reported, so whoever needs it asks `is_granted` again once the app has its focus back.
#pragma once

#include <string>

namespace qm {

class Permissions {
public:
    virtual ~Permissions() = default;
    virtual bool is_granted(const std::string& name) const = 0;
    // Nothing opens for a permission that is granted already.
    virtual void ask(const std::string& name) = 0;
};

}  // namespace qm
