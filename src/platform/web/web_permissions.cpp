#include "platform/web/web_permissions.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/permissions/questions.h"

extern "C" {
int qm_notify_permission();
int qm_notify_ask(const char* name);
int qm_permission_dialog(const char* name, const char* question);
char* qm_permission_take();
}

namespace qm {
namespace {

constexpr const char* internet = "android.permission.INTERNET";
constexpr const char* notifications = "android.permission.POST_NOTIFICATIONS";

}  // namespace

WebPermissions::WebPermissions(World& world, Files& files, std::string data_folder)
    : world_(world), files_(files), file_(path_join(data_folder, "permissions.json")) {
    auto bytes = files_.read_all(file_);
    if (!bytes) return;
    auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!doc.is_object()) {
        debug_warning(concat("the permission answers in ", file_, " cannot be read; every permission asks again"));
        return;
    }
    for (auto& [name, granted] : doc.items())
        if (granted.is_boolean()) answers_[name] = granted.get<bool>();
}

bool WebPermissions::is_granted(const std::string& name) const {
    if (name == internet) return true;
    if (name == notifications) return qm_notify_permission() == 2;
    auto it = answers_.find(name);
    return it != answers_.end() && it->second;
}

void WebPermissions::ask(const std::string& name) {
    if (is_granted(name)) return;
    // A browser that refused notifications once does not ask again: nothing opens then.
    if (name == notifications)
        qm_notify_ask(name.c_str());
    else
        qm_permission_dialog(name.c_str(), permission_question(name).c_str());
}

void WebPermissions::poll() {
    while (char* taken = qm_permission_take()) {
        std::string event(taken);
        free(taken);
        if (event.size() < 2) continue;
        const std::string name = event.substr(2);
        if (event[0] == 'o') {
            if (open_++ == 0) world_.send_application_focus(false);
            continue;
        }
        if (event[0] == 'a' && name != notifications) {
            answers_[name] = event[1] == '1';
            save();
        }
        if (open_ > 0 && --open_ == 0) world_.send_application_focus(true);
    }
}

void WebPermissions::save() {
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [name, granted] : answers_) doc[name] = granted;
    std::string text = doc.dump(2) + "\n";
    if (!files_.write_atomic(file_, std::vector<std::uint8_t>(text.begin(), text.end())))
        debug_error(concat("cannot keep the permission answers in ", file_));
}

}  // namespace qm
