// What the runners' own permission dialogs ask, for a permission name.
#pragma once

#include <string>

namespace qm {

// Turns a permission name into the sentence a dialog shows; coarse and fine location share one
// wording, as do reading and writing storage.
inline std::string permission_question(const std::string& name) {
    if (name == "android.permission.POST_NOTIFICATIONS") return "Quillmoor would like to show notifications";
    if (name == "android.permission.CAMERA") return "Quillmoor would like to use the camera";
    if (name == "android.permission.ACCESS_COARSE_LOCATION" || name == "android.permission.ACCESS_FINE_LOCATION")
        return "Quillmoor would like to use your location";
    if (name == "android.permission.WRITE_EXTERNAL_STORAGE" || name == "android.permission.READ_EXTERNAL_STORAGE")
        return "Quillmoor would like to use the storage";
    // Without a dot, rfind gives npos and npos + 1 wraps to 0, so the whole name is shown.
    std::string shown = name.substr(name.rfind('.') + 1);
    return "Quillmoor would like the permission " + shown;
}

}  // namespace qm
