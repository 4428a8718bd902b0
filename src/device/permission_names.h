// The runtime permissions the hub asks for, by the platform's own names.
#pragma once

namespace permission_names {

inline constexpr const char* storage = "android.permission.WRITE_EXTERNAL_STORAGE";
inline constexpr const char* camera = "android.permission.CAMERA";
inline constexpr const char* location = "android.permission.ACCESS_COARSE_LOCATION";
inline constexpr const char* notification = "android.permission.POST_NOTIFICATIONS";
inline constexpr const char* internet = "android.permission.INTERNET";

}  // namespace permission_names
