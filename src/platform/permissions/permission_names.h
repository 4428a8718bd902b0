// The runtime permissions by the platform's own names: what the hub asks for, and what the runners' backends
// answer or gate on (notifications for push, the internet permission that is always granted).
#pragma once

namespace qm::permission_names {

inline constexpr const char* storage = "android.permission.WRITE_EXTERNAL_STORAGE";
inline constexpr const char* read_storage = "android.permission.READ_EXTERNAL_STORAGE";
inline constexpr const char* camera = "android.permission.CAMERA";
inline constexpr const char* location = "android.permission.ACCESS_COARSE_LOCATION";
inline constexpr const char* fine_location = "android.permission.ACCESS_FINE_LOCATION";
inline constexpr const char* notification = "android.permission.POST_NOTIFICATIONS";
inline constexpr const char* internet = "android.permission.INTERNET";

}  // namespace qm::permission_names
