// Runtime permission requests and push start-up, as the headless runner shows them: which dialogs open in
// which order, when the requester hears of completion, and what the push service is told at start.
#include <gtest/gtest.h>

#include <regex>

#include "device/android_permission_handler.h"
#include "e2e/sim_harness.h"

namespace qm::test {
namespace {

// These names must match the program's character for character, as they are compared with the
// dialog lines and with the granted list in the state.
const std::string storage = "android.permission.WRITE_EXTERNAL_STORAGE";
const std::string camera = "android.permission.CAMERA";
const std::string location = "android.permission.ACCESS_COARSE_LOCATION";
const std::string notification = "android.permission.POST_NOTIFICATIONS";
const std::string internet = "android.permission.INTERNET";

// Returns the bare names in the order asked, so a test can compare a whole sequence of dialogs at
// once, including the case of none.
std::vector<std::string> asks(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const auto& line : SimHarness::with_prefix(lines, "permission: ask "))
        names.push_back(line.substr(std::string("permission: ask ").size()));
    return names;
}

// The identifier is the only thing that distinguishes one request's completion from another's, so
// tests use it to tell which request finished.
std::string completion(int id) { return "log: permission Asking Completed for " + std::to_string(id); }

// The level screen up, push start-up's own dialogs out of the way, the Permissions panel open.
void open_panel(SimHarness& sim, const std::vector<std::string>& granted) {
    // Notification and internet are granted before start because push start-up asks for whichever
    // of them is missing. Its dialogs would otherwise mix with those under test and take the focus
    // that the requests depend on.
    std::string script = "offline\ngranted " + notification + "\ngranted " + internet + "\n";
    for (const auto& name : granted) script += "granted " + name + "\n";
    sim.run(script + "start\nwait 3.2\npress Canvas/Levels/Permissions_btn\nframes 1");
    // A fatal assertion leaves only this helper, not the test that called it, and it compiles here
    // because the function returns void.
    ASSERT_FALSE(SimHarness::contains(sim.run("dump"), "permission: ask"));
}

TEST(PermissionRequest, AsksOneNameAtATimeInStackOrderAndCompletesAfterTheLastAnswer) {
    // The answers and dialogs of a case run in parallel and must have the same length, as both
    // loops index one by the other. Names granted beforehand appear in neither: with camera
    // granted, location and storage remain, which makes two answers and two dialogs.
    struct Case {
        const char* what;
        std::vector<std::string> granted;
        const char* operation;
        std::vector<std::string> answers;  // one per dialog expected, in order
        std::vector<std::string> dialogs;
        int identifier;
    } cases[] = {
        {"stack order", {}, "RequestMultiplePermissions", {"grant", "grant", "grant"}, {location, camera, storage}, 1},
        {"refusals move on too", {}, "RequestMultiplePermissions", {"deny", "grant", "deny"},
         {location, camera, storage}, 1},
        {"partly granted", {camera}, "RequestMultiplePermissions", {"grant", "grant"}, {location, storage}, 1},
        {"top granted", {location}, "RequestMultiplePermissions", {"grant", "grant"}, {camera, storage}, 1},
        {"single", {}, "RequestCameraPermission", {"grant"}, {camera}, 3},
        {"single storage", {}, "RequestStoragePermission", {"deny"}, {storage}, 2},
        {"single location", {}, "RequestLocationPermission", {"grant"}, {location}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimHarness sim;
        open_panel(sim, c.granted);
        // Three frames pass with the first dialog open and still only one name is asked, because
        // the next one is taken up when an answer brings the focus back.
        std::vector<std::string> seen = asks(sim.run(std::string("call PermissionDemo.") + c.operation + "\nframes 3"));
        ASSERT_EQ(seen.size(), 1u) << "the next name waits for the focus to come back";
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            EXPECT_TRUE(sim.state()["permissions"]["in_progress"].get<bool>());
            auto lines = sim.run("dialog " + c.answers[i] + "\nframes 3");
            // Completion must come with the last answer and no sooner. For three dialogs it is
            // absent at i = 0 and 1 and present at i = 2.
            EXPECT_EQ(SimHarness::contains(lines, completion(c.identifier)), i + 1 == c.answers.size());
            auto more = asks(lines);
            EXPECT_LE(more.size(), 1u);
            seen.insert(seen.end(), more.begin(), more.end());
        }
        EXPECT_EQ(seen, c.dialogs);
        auto p = sim.state()["permissions"];
        EXPECT_FALSE(p["in_progress"].get<bool>());
        EXPECT_EQ(p["result_text"], "permission Asking Completed for " + std::to_string(c.identifier));
        // A refusal moves the request on but grants nothing. With the answers deny, grant, deny,
        // only camera ends up in the granted list, though all three names were asked.
        for (std::size_t i = 0; i < c.dialogs.size(); ++i) {
            bool granted = std::find(p["granted"].begin(), p["granted"].end(), c.dialogs[i]) != p["granted"].end();
            EXPECT_EQ(granted, c.answers[i] == "grant") << c.dialogs[i];
        }
    }
}

TEST(PermissionRequest, WithNothingToAskItCompletesInsideTheCall) {
    // In the notification case the name is granted twice, once by the case and once by open_panel.
    // It is listed anyway, so that each case shows what its operation depends on.
    struct Case {
        std::vector<std::string> granted;
        const char* operation;
        int identifier;
    } cases[] = {
        {{storage, camera, location}, "RequestMultiplePermissions", 1},
        {{notification}, "RequestNotificationPermission", 5},
        {{camera}, "RequestCameraPermission", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        SimHarness sim;
        open_panel(sim, c.granted);
        // No frame runs: the completion is written by the request operation itself.
        auto lines = sim.run(std::string("call PermissionDemo.") + c.operation);
        EXPECT_TRUE(asks(lines).empty());
        EXPECT_TRUE(SimHarness::contains(lines, completion(c.identifier)));
        auto p = sim.state()["permissions"];
        // With no dialog to wait for, the request must already have ended here; a flag left set
        // would make later focus changes look like answers.
        EXPECT_FALSE(p["in_progress"].get<bool>());
        EXPECT_EQ(p["result_text"], "permission Asking Completed for " + std::to_string(c.identifier));
    }
}

// A script's own list of names through the requester: none at all completes inside the call, like a list
// of granted names; the names given are asked last first, the granted ones passed over.
TEST(PermissionRequest, AListOfNamesFromAScriptEmptyOrNotIsAskedAsAStack) {
    // The panel is opened with camera granted, and open_panel adds notification. For storage,
    // camera and notification the stack is therefore worked from the top: notification and camera
    // are passed over, and storage is the one name asked.
    struct Case {
        const char* what;
        std::string names;
        std::vector<std::string> dialogs;
    } cases[] = {
        {"empty", "", {}},
        {"only spaces", "   ", {}},
        {"granted only", camera, {}},
        {"two and a granted one", storage + " " + camera + " " + notification, {storage}},
        {"last first", storage + " " + location, {location, storage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimHarness sim;
        open_panel(sim, {camera});
        auto lines = sim.run("call PermissionDemo.RequestPermissionList " + c.names);
        // Tied to the dialogs expected: no dialogs means completion within the call, and any
        // dialog means it must not have been reported yet.
        EXPECT_EQ(SimHarness::contains(lines, completion(1)), c.dialogs.empty()) << "completed inside the call";
        std::vector<std::string> seen = asks(lines);
        // The first dialog may show in the call's own lines or in the next frame's, so both are
        // gathered before the order is judged.
        for (const auto& name : asks(sim.run("frames 1"))) seen.push_back(name);
        for (std::size_t i = 0; i < c.dialogs.size(); ++i) {
            // One answer and one frame per expected dialog: the frame lets the next name be asked,
            // and only the final answer may bring the completion.
            auto more = sim.run("dialog grant\nframes 1");
            EXPECT_EQ(SimHarness::contains(more, completion(1)), i + 1 == c.dialogs.size());
            for (const auto& name : asks(more)) seen.push_back(name);
        }
        EXPECT_EQ(seen, c.dialogs);
        auto p = sim.state()["permissions"];
        EXPECT_FALSE(p["in_progress"].get<bool>());
        EXPECT_EQ(p["result_text"], "permission Asking Completed for 1");
    }
}

// Records the identifiers in order instead of setting a flag, so a completion reported twice or
// for the wrong request shows in the comparison.
struct Requester : AndroidPermissionHandler::Delegate {
    std::vector<int> completed;
    void OnCompleteAskingPermissionRequest(int identifier) override { completed.push_back(identifier); }
};

TEST(PermissionRequest, EmptiesTheCallersOwnStackAndAnEmptyStackCompletesAtOnce) {
    SimHarness sim;
    open_panel(sim, {camera});
    // The instance exists only once the sim has started, so it is fetched after open_panel and
    // checked before use.
    AndroidPermissionHandler* handler = AndroidPermissionHandler::instance.get();
    ASSERT_NE(handler, nullptr);
    // The handler is given a plain pointer to this object and calls it back later, so it has to
    // live until the last request, number 9, has completed.
    Requester requester;
    auto empty = std::make_shared<AndroidPermissionHandler::PermissionStack>();
    handler->RequestMultiplePermission(empty, &requester, 7);
    // No frame has run since the request, so the callback must have been made inside it.
    EXPECT_EQ(requester.completed, std::vector<int>{7});
    EXPECT_FALSE(handler->in_progress());
    handler->RequestMultiplePermission(nullptr, &requester, 8);
    EXPECT_EQ(requester.completed, (std::vector<int>{7, 8})) << "an absent stack completes as an empty one";

    auto names = std::make_shared<AndroidPermissionHandler::PermissionStack>();
    names->push(storage);
    names->push(camera);  // granted: passed over within the call, then storage is asked
    // Camera is on top and already granted, so it is popped without a dialog; storage is popped
    // next and asked. The stack is thus empty while the dialog still waits for its answer, which
    // means an empty stack alone does not show that a request is done.
    handler->RequestMultiplePermission(names, &requester, 9);
    EXPECT_TRUE(names->empty()) << "the handler works on the caller's stack, not a copy";
    EXPECT_EQ(asks(sim.run("frames 1")), std::vector<std::string>{storage});
    sim.run("dialog grant");
    EXPECT_EQ(requester.completed, (std::vector<int>{7, 8, 9}));
}

TEST(PermissionRequest, FocusWhileIdleAsksNothingAndANewRequestReplacesTheOld) {
    SimHarness sim;
    open_panel(sim, {});
    // Focus coming back is what moves a request on. With no request running the same event must
    // have no effect, or any return to the app could open a dialog.
    auto idle = sim.run("focus 0\nfocus 1\nframes 2");
    EXPECT_TRUE(asks(idle).empty());
    EXPECT_FALSE(sim.state()["permissions"]["in_progress"].get<bool>());

    // Location's dialog is open when camera is asked for: camera and storage of the first request are dropped.
    EXPECT_EQ(asks(sim.run("call PermissionDemo.RequestMultiplePermissions\nframes 1")), std::vector<std::string>{location});
    // The new request asks at once, without waiting for the open dialog, so two dialogs are now
    // open and two answers are needed before the focus returns.
    EXPECT_EQ(asks(sim.run("call PermissionDemo.RequestCameraPermission\nframes 1")), std::vector<std::string>{camera});
    auto first = sim.run("dialog grant\nframes 2");
    EXPECT_TRUE(asks(first).empty());
    EXPECT_FALSE(SimHarness::contains(first, "log: Game Paused..False")) << "one dialog is still open";
    // The second answer closes the last dialog and brings the focus back. Only the camera request
    // is left to finish, so identifier 3 is reported, even after a refusal, and identifier 1 is
    // not.
    auto last = sim.run("dialog deny\nframes 2");
    EXPECT_TRUE(SimHarness::contains(last, "log: Game Paused..False"));
    EXPECT_TRUE(asks(last).empty()) << "storage belonged to the replaced request";
    EXPECT_TRUE(SimHarness::contains(last, completion(3)));
    EXPECT_FALSE(SimHarness::contains(last, completion(1)));
    EXPECT_EQ(sim.state()["permissions"]["result_text"], "permission Asking Completed for 3");
}

TEST(PermissionRequest, ASecondHandlerDoesNotReplaceTheInstance) {
    SimHarness sim;
    open_panel(sim, {});
    AndroidPermissionHandler* first = AndroidPermissionHandler::instance.get();
    ASSERT_NE(first, nullptr);
    GameObject& other = sim.sim().runtime()->world->scene_root()->add_child("Second_Handler");
    auto& second = other.add_component<AndroidPermissionHandler>();
    // One frame gives the new component its turn before the instance is looked at.
    sim.run("frames 1");
    EXPECT_NE(&second, first);
    EXPECT_EQ(AndroidPermissionHandler::instance.get(), first);
}

TEST(PermissionRequest, TheDialogPausesARunningGameUntilItIsAnswered) {
    SimHarness sim;
    open_panel(sim, {});
    // The panel is closed and game 1 opened first, since the pause messages go to the page of a
    // running game.
    sim.run("press Canvas/Permissions_mc/Close_btn\nlevel 1\nframes 3");
    EXPECT_FALSE(sim.sim().runtime()->world->scene_root()->find("Canvas/Permissions_mc")->active_self())
        << "closed by its own control";
    auto opened = sim.run("call PermissionDemo.RequestCameraPermission\nframes 1");
    EXPECT_TRUE(SimHarness::contains(opened, "page: pause_status(0);"));
    // No frame is added after the answer, so the page must be told to go on as part of the answer
    // itself. The opening dialog sent 0, and this one sends 1.
    auto answered = sim.run("dialog grant");
    EXPECT_TRUE(SimHarness::contains(answered, "page: pause_status(1);"));
}

TEST(PermissionRequest, DialogCommandNeedsAnOpenDialogAndAnAnswer) {
    SimHarness sim;
    open_panel(sim, {});
    // The answer is a valid one, so the missing dialog is the only thing that can be at fault.
    // Below, a dialog is open and the word is wrong, which isolates the other check.
    EXPECT_NE(sim.run_expecting_error("dialog grant").find("no permission dialog is open"), std::string::npos);
    sim.run("call PermissionDemo.RequestCameraPermission");
    EXPECT_NE(sim.run_expecting_error("dialog perhaps").find("usage: dialog grant|deny"), std::string::npos);
}

TEST(PushStartUp, StartsTheServiceFirstThenChecksAndAsksForTheNotificationPermission) {
    // Does not use open_panel, whose grants would hide the very dialogs under test. The enabled
    // line depends on the notification permission alone, while each of the two names is asked only
    // if it is missing.
    struct Case {
        std::vector<std::string> granted;
        const char* enabled_line;
        std::vector<std::string> dialogs;
    } cases[] = {
        {{notification}, "log: permission_enabledTrue", {internet}},
        {{notification, internet}, "log: permission_enabledTrue", {}},
        {{}, "log: permission_enabledFalse", {notification, internet}},
        {{internet}, "log: permission_enabledFalse", {notification}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabled_line + (" with " + std::to_string(c.granted.size()) + " granted"));
        SimHarness sim;
        std::string script = "offline\n";
        for (const auto& name : c.granted) script += "granted " + name + "\n";
        auto lines = sim.run(script + "start\nframes 1");
        auto expected_start = std::vector<std::string>{"push: log-level info", "push: alert-level fatal"};
        long at = SimHarness::index_of(lines, expected_start[0]);
        // Fatal because the lines that follow are indexed from this position: the log level, the
        // alert level, the app id, the initialization and the permission line must stand directly
        // one after another.
        ASSERT_GE(at, 0);
        EXPECT_EQ(lines[at + 1], expected_start[1]);
        // The match refers into the string it was made from, so the vector of lines must stay
        // unchanged until the id has been compared with the one passed to the service.
        std::smatch id;
        ASSERT_TRUE(std::regex_match(lines[at + 2], id,
                                     std::regex("log: Initializing with appId <b>([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                "[0-9a-f]{4}-[0-9a-f]{12})</b>")))
            << lines[at + 2] << ": the setting is a UUID in its 36-character form";
        EXPECT_EQ(lines[at + 3], "push: initialize " + id[1].str());
        EXPECT_EQ(lines[at + 4], c.enabled_line);
        // Both asks come back to back, before the focus the first dialog takes is lost.
        std::vector<std::string> after(lines.begin() + at + 5, lines.end());
        EXPECT_EQ(asks(after), c.dialogs);
        // Stricter than comparing the names: the asks must be the very first lines after the
        // permission line, with nothing between them.
        for (std::size_t i = 0; i < c.dialogs.size(); ++i)
            EXPECT_EQ(after[i], "permission: ask " + c.dialogs[i]);
        // The game is paused only when a dialog takes the focus, so with both names granted no
        // such line may appear.
        EXPECT_EQ(SimHarness::contains(lines, "log: Game Paused..True"), !c.dialogs.empty());
        EXPECT_EQ(SimHarness::with_prefix(lines, "push: initialize").size(), 1u);
    }
}

TEST(PushStartUp, TheAppIdComesFromTheSettingAndARefusalChangesNothing) {
    SimHarness sim;
    auto lines = sim.run("offline\nsetting push_app_id 0f8fad5b-d9cb-469f-a165-70867728950e\nstart\nframes 1");
    EXPECT_TRUE(SimHarness::contains(lines, "push: initialize 0f8fad5b-d9cb-469f-a165-70867728950e"));
    // With nothing granted, start-up has opened two dialogs, so two refusals are needed. The five
    // frames after them give a repeated request, or a further call to the push service, time to
    // show itself.
    auto refused = sim.run("dialog deny\ndialog deny\nframes 5");
    EXPECT_TRUE(asks(refused).empty());
    EXPECT_TRUE(SimHarness::with_prefix(refused, "push:").empty());
    EXPECT_TRUE(sim.state()["permissions"]["granted"].empty());
}

}  // namespace
}  // namespace qm::test
