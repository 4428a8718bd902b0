// PermissionDemo: the Permissions panel's requester. One request operation per permission for its buttons;
// the completion is written to the log and shown in `resultText`.
#pragma once

#include <string>

#include "device/android_permission_handler.h"
#include "platform/core/types.h"
#include "platform/ui/text.h"

class PermissionDemo : public qm::ComponentOf<PermissionDemo>, public AndroidPermissionHandler::Delegate {
public:
    int _IDENTIFIER_MULTIPLE_PERMISSION = 1;
    int _IDENTIFIER_PERMISSION_STORAGE = 2;
    int _IDENTIFIER_PERMISSION_CAMERA = 3;
    int _IDENTIFIER_PERMISSION_LOCATION = 4;
    int _IDENTIFIER_PERMISSION_NOTIFICATION = 5;
    qm::Ref<qm::Text> resultText;

    static void describe(qm::TypeBuilder<PermissionDemo>& type);

    // Storage, camera and location, pushed in that order: the user sees location first.
    void RequestMultiplePermissions();
    void RequestStoragePermission();
    void RequestCameraPermission();
    void RequestLocationPermission();
    void RequestNotificationPermission();
    // The names given, space-separated, pushed in that order (the last is asked first); none makes an
    // empty stack. For a script or a screen that asks for its own set.
    void RequestPermissionList(std::string names);
    void OnCompleteAskingPermissionRequest(int identifier) override;

private:
    AndroidPermissionHandler* handler();
};
