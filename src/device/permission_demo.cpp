/*
 * Turns each request operation into a call on the shared AndroidPermissionHandler and shows the
 * completion that comes back. Every request passes this object as the delegate along with an
 * identifier, and the handler returns that identifier through OnCompleteAskingPermissionRequest.
 * With no handler awake, a request ends in a warning and no completion follows.
 */
#include "device/permission_demo.h"

#include <sstream>

#include "device/permission_names.h"
#include "platform/core/log.h"

using namespace qm;

void PermissionDemo::describe(TypeBuilder<PermissionDemo>& t) {
    t.field("resultText", &PermissionDemo::resultText);
    t.op("RequestMultiplePermissions", &PermissionDemo::RequestMultiplePermissions)
        .op("RequestStoragePermission", &PermissionDemo::RequestStoragePermission)
        .op("RequestCameraPermission", &PermissionDemo::RequestCameraPermission)
        .op("RequestLocationPermission", &PermissionDemo::RequestLocationPermission)
        .op("RequestNotificationPermission", &PermissionDemo::RequestNotificationPermission)
        .op("RequestPermissionList", &PermissionDemo::RequestPermissionList)
        .op("OnCompleteAskingPermissionRequest", &PermissionDemo::OnCompleteAskingPermissionRequest);
}

// Looked up at each request rather than kept, so a handler that wakes later is still found.
// Callers must test for null.
AndroidPermissionHandler* PermissionDemo::handler() {
    AndroidPermissionHandler* h = AndroidPermissionHandler::instance.get();
    if (!h) debug_warning("PermissionDemo: no AndroidPermissionHandler is awake in the scene");
    return h;
}

void PermissionDemo::RequestMultiplePermissions() {
    // A fresh stack for each call: the handler empties the very object it is given, so a kept one
    // would have nothing left next time.
    auto permissions = std::make_shared<AndroidPermissionHandler::PermissionStack>();
    permissions->push(permission_names::storage);
    permissions->push(permission_names::camera);
    permissions->push(permission_names::location);
    if (auto* h = handler()) h->RequestMultiplePermission(permissions, this, _IDENTIFIER_MULTIPLE_PERMISSION);
}

void PermissionDemo::RequestStoragePermission() {
    if (auto* h = handler()) h->RequestSinglePermission(permission_names::storage, this, _IDENTIFIER_PERMISSION_STORAGE);
}

void PermissionDemo::RequestCameraPermission() {
    if (auto* h = handler()) h->RequestSinglePermission(permission_names::camera, this, _IDENTIFIER_PERMISSION_CAMERA);
}

void PermissionDemo::RequestLocationPermission() {
    if (auto* h = handler())
        h->RequestSinglePermission(permission_names::location, this, _IDENTIFIER_PERMISSION_LOCATION);
}

void PermissionDemo::RequestNotificationPermission() {
    if (auto* h = handler())
        h->RequestSinglePermission(permission_names::notification, this, _IDENTIFIER_PERMISSION_NOTIFICATION);
}

void PermissionDemo::RequestPermissionList(std::string names) {
    auto permissions = std::make_shared<AndroidPermissionHandler::PermissionStack>();
    std::istringstream words(names);
    // Extraction skips runs of whitespace, so a blank string pushes nothing. Names go in
    // unchecked, and duplicates stay.
    for (std::string name; words >> name;) permissions->push(name);
    if (auto* h = handler()) h->RequestMultiplePermission(permissions, this, _IDENTIFIER_MULTIPLE_PERMISSION);
}

// The identifier tells which request ended, not what the user answered: the camera request ends as
// "permission Asking Completed for 3".
void PermissionDemo::OnCompleteAskingPermissionRequest(int identifier) {
    std::string text = concat("permission Asking Completed for ", identifier);
    debug_log(text);
    if (resultText) resultText->text = text;
}
