// What the runners' own permission dialogs ask, for a permission name.
#pragma once

#include <string>

#include "platform/permissions/permission_names.h"

namespace qm {

inline std::string permission_question(const std::string& name) {
    if (name == permission_names::notification) return "Quillmoor would like to show notifications";
    if (name == permission_names::camera) return "Quillmoor would like to use the camera";
    if (name == permission_names::location || name == permission_names::fine_location)
        return "Quillmoor would like to use your location";
    if (name == permission_names::storage || name == permission_names::read_storage)
        return "Quillmoor would like to use the storage";
    // Only the part after the last dot is shown: "android.permission.INTERNET" gives "INTERNET".
    // Without a dot, `rfind` returns npos, and npos + 1 wraps to 0, so the whole name is shown.
    std::string shown = name.substr(name.rfind('.') + 1);
    return "Quillmoor would like the permission " + shown;
}

}  // namespace qm
