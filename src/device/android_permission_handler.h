// AndroidPermissionHandler: asks the user for runtime permissions one at a time through the platform's
// dialog, passes over those already granted, and tells the requester once every name of its request has
// been dealt with. The next name is taken when the app regains the focus the dialog took. Requesters reach
// the one handler through `instance`.
#pragma once

#include <memory>
#include <stack>
#include <string>

#include "platform/core/types.h"

class AndroidPermissionHandler : public qm::ComponentOf<AndroidPermissionHandler> {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void OnCompleteAskingPermissionRequest(int identifier) = 0;
    };
    using PermissionStack = std::stack<std::string>;

    // The first handler that woke.
    static inline qm::Ref<AndroidPermissionHandler> instance;

    static void describe(qm::TypeBuilder<AndroidPermissionHandler>& type);
    void awake() override;
    void on_application_focus(bool focused) override;

    void RequestSinglePermission(const std::string& permission, Delegate* requester, int identifier);
    // Works through the caller's own stack, top first, and empties it as it goes.
    void RequestMultiplePermission(std::shared_ptr<PermissionStack> permissions, Delegate* requester,
                                   int identifier);
    bool HasUserPermission(const std::string& permission);

    bool in_progress() const { return _isPermissionRequestAskingProcessOnGoing; }

private:
    void ShowPermissionDialog();
    void ClearPermissionStack();
    void complete();

    bool _isPermissionRequestAskingProcessOnGoing = false;
    std::shared_ptr<PermissionStack> _permissions = std::make_shared<PermissionStack>();
    Delegate* _delegate = nullptr;
    // The handler does not own its requester: one that is a scene component reads as gone once destroyed.
    qm::Ref<qm::Living> _delegate_life;
    bool _delegate_is_living = false;
    int _identifier = 0;
};
