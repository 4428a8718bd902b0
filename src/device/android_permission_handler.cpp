/*
 * Works off a stack of permission names by re-entering ShowPermissionDialog(): a granted name
 * leads straight to the next by recursion, while one that is asked for waits for
 * on_application_focus(true). An empty stack ends the request and reports its identifier. One
 * request is held at a time, so a new one replaces the old.
 */
#include "device/android_permission_handler.h"

#include "platform/core/component.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/permissions/permissions.h"

using namespace qm;

void AndroidPermissionHandler::describe(TypeBuilder<AndroidPermissionHandler>&) {}

void AndroidPermissionHandler::awake() {
    if (!instance) instance = Ref<AndroidPermissionHandler>(this);
}

void AndroidPermissionHandler::RequestSinglePermission(const std::string& permission, Delegate* requester,
                                                       int identifier) {
    auto permissions = std::make_shared<PermissionStack>();
    permissions->push(permission);
    RequestMultiplePermission(std::move(permissions), requester, identifier);
}

void AndroidPermissionHandler::RequestMultiplePermission(std::shared_ptr<PermissionStack> permissions,
                                                         Delegate* requester, int identifier) {
    _delegate = requester;
    auto* living = dynamic_cast<Living*>(requester);
    // _delegate_life is null both for a requester that is no Living and for one since destroyed;
    // this flag lets complete() tell them apart.
    _delegate_is_living = living != nullptr;
    _delegate_life = Ref<Living>(living);
    _identifier = identifier;
    // Names of an earlier request not yet asked are dropped, and that requester is never told.
    ClearPermissionStack();
    _permissions = std::move(permissions);
    // Must be set before the call below, which goes on past a granted name only while it is true.
    _isPermissionRequestAskingProcessOnGoing = true;
    ShowPermissionDialog();
}

bool AndroidPermissionHandler::HasUserPermission(const std::string& permission) {
    Permissions* platform = services().permissions;
    return platform && platform->is_granted(permission);
}

void AndroidPermissionHandler::ShowPermissionDialog() {
    if (!_permissions || _permissions->empty()) {
        // Cleared before complete(), so that a requester can start its next request from the
        // callback without having its flag wiped.
        _isPermissionRequestAskingProcessOnGoing = false;
        complete();
        return;
    }
    std::string permission = _permissions->top();
    _permissions->pop();
    if (!HasUserPermission(permission)) {
        // The dialog takes the focus; the next name waits for it to come back.
        if (Permissions* platform = services().permissions) platform->ask(permission);
    } else if (_isPermissionRequestAskingProcessOnGoing) {
        ShowPermissionDialog();
    }
    debug_log(concat("permission ", permission, " granted: ", HasUserPermission(permission)));
}

void AndroidPermissionHandler::ClearPermissionStack() {
    if (!_permissions) _permissions = std::make_shared<PermissionStack>();
    while (!_permissions->empty()) _permissions->pop();
}

void AndroidPermissionHandler::complete() {
    // A destroyed component is skipped; any other requester must outlive its request, since
    // nothing here can tell that it has gone.
    if (!_delegate || (_delegate_is_living && !_delegate_life)) return;
    _delegate->OnCompleteAskingPermissionRequest(_identifier);
}

void AndroidPermissionHandler::on_application_focus(bool focused) {
    debug_log(concat("permission handler focus: ", focused, " asking: ", _isPermissionRequestAskingProcessOnGoing));
    // Any return of the focus moves on to the next name, whatever took the focus away.
    if (focused && _isPermissionRequestAskingProcessOnGoing) ShowPermissionDialog();
}
