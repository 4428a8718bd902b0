// The headless runtime's push service: records each call (`push: log-level info`, `push: initialize ID`).
#pragma once

#include <string>

#include "platform/push/push.h"
#include "platform/trace/trace.h"

namespace qm {

class HeadlessPush : public PushService {
public:
    explicit HeadlessPush(const Trace& trace) : trace_(trace) {}
    void set_log_level(PushLevel level) override {
        trace_.event("push", "log-level " + std::string(push_level_name(level)));
    }
    void set_alert_level(PushLevel level) override {
        trace_.event("push", "alert-level " + std::string(push_level_name(level)));
    }
    void initialize(const std::string& app_id) override { trace_.event("push", "initialize " + app_id); }

private:
    const Trace& trace_;
};

}  // namespace qm
