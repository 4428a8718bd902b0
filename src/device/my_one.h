// MyOne: starts the push-notification service when the app starts and asks the user for the notification
// permission. Nothing else in the hub calls the push service, and no notification reaches the hub's code.
#pragma once

#include <string>

#include "platform/core/types.h"

class MyOne : public qm::ComponentOf<MyOne> {
public:
    // The application id the push provider issued: a UUID in its 36-character form, read once from the
    // setting "push_app_id" when the class is first used.
    static inline std::string appId;
    static inline bool appId_read = false;

    static void describe(qm::TypeBuilder<MyOne>& type);

    void awake() override;
    void start() override;
    void Initialize();
};
