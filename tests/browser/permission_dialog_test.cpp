// The desktop's permission dialog in the real window: it takes the focus from the hub while open (the hub
// pauses as on a phone), an answer gives it back, the handler goes on to the next name on that focus gain,
// and the answers are kept in the data folder for the next start, where a refused name opens nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/global.h"
#include "browser_hub.h"
#include "platform/desktop/desktop_permissions.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

const std::string notification = "android.permission.POST_NOTIFICATIONS";
const std::string storage = "android.permission.WRITE_EXTERNAL_STORAGE";
const std::string camera = "android.permission.CAMERA";
const std::string location = "android.permission.ACCESS_COARSE_LOCATION";

struct DialogHub {
    explicit DialogHub(const std::string& data)
        : hub({data, Reachability::not_reachable, {}}, [this, data](Services& s, DesktopWindow& w, Runtime& r) {
              permissions = std::make_unique<DesktopPermissions>(w.window(), data);
              permissions->send_focus = [&w, &r](bool focused) {
                  w.wake();
                  r.world->send_application_focus(focused);
              };
              s.permissions = permissions.get();
          }) {}
    bool press(const std::string& path) {
        GameObject* o = hub.world().scene_root()->find(path);
        Button* b = o ? o->get_component<Button>() : nullptr;
        if (!b) return false;
        b->click();
        return true;
    }
    bool dialog_asks(const std::string& name) {
        return hub.pump_until([&] {
            return permissions->dialog() && permissions->question() == DesktopPermissions::question_for(name);
        });
    }
    std::unique_ptr<DesktopPermissions> permissions;  // outlives the hub, which is let go first
    BrowserHub hub;
};

TEST(PermissionDialog, TakesTheFocusUntilAnsweredAndTheRequesterHearsOfCompletion) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    const std::string data = temp / "data";
    std::filesystem::create_directories(data);
    {
        DialogHub d(data);
        Global& g = d.hub.global();
        // Push start-up asks for notifications by itself.
        ASSERT_TRUE(d.dialog_asks(notification));
        EXPECT_EQ(d.permissions->question(), "Quillmoor would like to show notifications");
        EXPECT_TRUE(gtk_window_get_modal(d.permissions->dialog()));
        EXPECT_EQ(gtk_window_get_transient_for(d.permissions->dialog()), d.hub.window().window());
        ASSERT_TRUE(d.hub.pump_until([&] { return g.isPaused; })) << "the dialog takes the focus from the hub";
        ASSERT_TRUE(d.hub.pump_until([&] { return gtk_window_is_active(d.permissions->dialog()); }));
        EXPECT_TRUE(gtk_window_get_focus_visible(d.permissions->dialog())) << "the ring shows before any Tab";
        ASSERT_TRUE(d.permissions->press(true));
        ASSERT_TRUE(d.hub.pump_until([&] { return !g.isPaused; })) << "an answer gives the focus back";
        EXPECT_TRUE(d.permissions->is_granted(notification));

        ASSERT_TRUE(d.hub.pump_until([&] { return BrowserHub::shown(g.Levels); }));
        ASSERT_TRUE(d.press("Canvas/Levels/Permissions_btn"));
        ASSERT_TRUE(d.press("Canvas/Permissions_mc/All_btn"));
        struct Answer {
            std::string name;
            bool allow;
        } answers[] = {{location, true}, {camera, false}};
        Text* result = d.hub.world().scene_root()->find("Canvas/Permissions_mc/Result")->get_component<Text>();
        for (const Answer& a : answers) {
            ASSERT_TRUE(d.dialog_asks(a.name)) << a.name;
            EXPECT_EQ(result->text, "");
            ASSERT_TRUE(d.permissions->press(a.allow));
        }
        // Closed without an answer: refused this time, nothing kept, and the request still completes.
        ASSERT_TRUE(d.dialog_asks(storage));
        gtk_window_close(d.permissions->dialog());
        ASSERT_TRUE(d.hub.pump_until([&] { return result->text == "permission Asking Completed for 1"; }));
        EXPECT_EQ(d.permissions->dialog(), nullptr);
        EXPECT_FALSE(g.isPaused);
    }
    std::ifstream in(data + "/permissions.json");
    auto kept = nlohmann::json::parse(in);
    EXPECT_EQ(kept, (nlohmann::json{{notification, true}, {location, true}, {camera, false}}));

    // The next start reads them back: a granted name opens nothing, a refused one opens nothing either and
    // its request completes, and one only closed asks again.
    DialogHub again(data);
    EXPECT_TRUE(again.permissions->is_granted(notification));
    EXPECT_TRUE(again.permissions->is_granted("android.permission.INTERNET"));
    again.hub.pump_for(500);
    EXPECT_EQ(again.permissions->dialog(), nullptr) << "push start-up finds notifications granted";
    Text* result = again.hub.world().scene_root()->find("Canvas/Permissions_mc/Result")->get_component<Text>();
    ASSERT_TRUE(again.hub.pump_until([&] { return BrowserHub::shown(again.hub.global().Levels); }));
    ASSERT_TRUE(again.press("Canvas/Levels/Permissions_btn"));
    ASSERT_TRUE(again.press("Canvas/Permissions_mc/Camera_btn"));
    bool opened = false;
    ASSERT_TRUE(again.hub.pump_until([&] {
        opened = opened || again.permissions->dialog();
        return result->text == "permission Asking Completed for 3";
    })) << "the refusal answers the request";
    EXPECT_FALSE(opened) << "a refused permission is not asked again";
    EXPECT_FALSE(again.permissions->is_granted(camera));
    EXPECT_FALSE(again.hub.global().isPaused);
    ASSERT_TRUE(again.press("Canvas/Permissions_mc/Storage_btn"));
    ASSERT_TRUE(again.dialog_asks(storage));
    ASSERT_TRUE(again.permissions->press(true));
    ASSERT_TRUE(again.hub.pump_until([&] { return result->text == "permission Asking Completed for 2"; }));
    EXPECT_TRUE(again.permissions->is_granted(storage));
}

TEST(PermissionDialog, AnUnreadableAnswerFileAsksAgain) {
    TempDir temp;
    std::ofstream(temp / "permissions.json") << "{not json";
    DesktopPermissions permissions(nullptr, temp.path());
    EXPECT_FALSE(permissions.is_granted(notification));
    EXPECT_TRUE(permissions.is_granted("android.permission.INTERNET"));
}

}  // namespace
}  // namespace qm::test
