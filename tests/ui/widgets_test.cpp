// Button bindings (also in copies made by instantiate), the animation's trace and its alert clip, and the
// show/hide operations scene bindings use.
#include "platform/core/log.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

// Small JSON scenes are loaded into the fixture's world, their components are driven directly, and
// the outcome is read from three places: this list, the fixture's trace events and the components
// themselves. Receiver stands at the far end of button bindings and adds a line here for each
// operation that reaches it. The list outlives a single test, so SetUp empties it, while the world
// and events are new with each fixture object. Time moves only when a test calls world.frame.
std::vector<std::string> calls;

// The tag tells which instance answered, so a copy can be told from its prefab. The two operations
// cover two kinds of argument: the clicked object, asked for with "self", and a plain number from
// the JSON.
struct Receiver : ComponentOf<Receiver> {
    std::string tag = "root";
    void pressed(GameObject& by) { calls.push_back(tag + " got " + by.name); }
    void number(int n) { calls.push_back(tag + " got " + std::to_string(n)); }
};

class WidgetsTest : public UiTest {
protected:
    // This hides the base class's static function of the same name, so the base has to be called
    // by hand to register the user-interface types.
    static void SetUpTestSuite() {
        UiTest::SetUpTestSuite();
        // The registry is one per process and suite set-up can run again in it, as with
        // --gtest_repeat, so Receiver is added only when it is not there yet.
        if (!TypeRegistry::instance().find("Receiver"))
            TypeRegistry::instance()
                .add<Receiver>("Receiver")
                .field("tag", &Receiver::tag)
                .op("pressed", &Receiver::pressed)
                .op("number", &Receiver::number);
    }
    void SetUp() override { calls.clear(); }
    // ASSERT_TRUE needs a function returning void, and when it fails it leaves only this helper:
    // the calling test runs on.
    void load(const std::string& text) {
        auto loaded = load_scene_text(world, text, "test.json", settings);
        ASSERT_TRUE(loaded) << loaded.error();
    }
};

TEST_F(WidgetsTest, ButtonCallsItsBindingsInOrderPassingItselfWhereAsked) {
    load(R"({"root": {"name": "Root", "components": {"Receiver": {}}, "children": [
        {"name": "Panel", "components": {"Visibility": {}}, "children": [
          {"name": "Music", "size": [90, 90], "components": {"Button": {"on_click": [
            {"target": "/Panel", "component": "Visibility", "op": "Hide"},
            {"target": "/", "component": "Receiver", "op": "pressed", "arg": "self"},
            {"target": "/", "component": "Receiver", "op": "number", "arg": 4}]}}}]}]}})");
    GameObject* music = world.scene_root()->find("Panel/Music");
    ASSERT_NE(music, nullptr);
    // The first binding hides Panel, the button's own parent, yet the two after it must still run.
    // The list of calls proves that hiding does not cut the sequence short.
    music->get_component<Button>()->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"root got Music", "root got 4"}));
    EXPECT_FALSE(world.scene_root()->find("Panel")->active_self());

    calls.clear();
    music->get_component<Button>()->interactable = false;
    music->get_component<Button>()->click();
    EXPECT_TRUE(calls.empty());
}

TEST_F(WidgetsTest, CopiesOfAPrefabCallTheirOwnCopies) {
    load(R"({"prefabs": [{"name": "Panel", "active": false, "children": [
              {"name": "Close", "size": [50, 50], "components": {
                "Receiver": {"tag": "prefab"},
                "Visibility": {},
                "Button": {"on_click": [
                  {"target": "", "component": "Receiver", "op": "pressed", "arg": "self"},
                  {"target": "", "component": "Visibility", "op": "Hide"}]}}}]}],
             "root": {"name": "Root", "components": {"Receiver": {}}}})");
    GameObject* prefab = world.find_template("Panel");
    ASSERT_NE(prefab, nullptr);
    GameObject& copy = world.instantiate(*prefab, world.scene_root());
    copy.set_active(true);
    // The tag is changed after instantiate and on the copy alone. A binding still tied to the
    // template would record "prefab got Close" and hide the template's button instead.
    copy.find("Close")->get_component<Receiver>()->tag = "copy";
    copy.find("Close")->get_component<Button>()->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"copy got Close"}));
    EXPECT_FALSE(copy.find("Close")->active_self()) << "the copy's own Visibility was bound";
    EXPECT_TRUE(prefab->find("Close")->active_self());
}

TEST_F(WidgetsTest, AnimationReportsItsPlayAndTheAlertShowsThenHidesItself) {
    load(R"({"root": {"name": "Root", "children": [
        {"name": "Internet_Alert", "active": false, "size": [900, 80],
         "components": {"Animation": {"clip": "alert"}, "Text": {"text": "No internet"}}}]}})");
    GameObject* alert = world.scene_root()->find("Internet_Alert");
    auto* anim = alert->get_component<Animation>();
    // The operation is called by its registered name, the way a scene binding reaches it. The
    // object starts inactive, so play has to activate it as well, and before any frame has run the
    // opacity is still 0.
    ASSERT_TRUE(call_operation(*anim, "play"));
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{{"anim", "play Internet_Alert"}}));
    EXPECT_TRUE(alert->active_in_hierarchy());
    EXPECT_EQ(anim->render_opacity(), 0);

    // Rounds to whole frames of 1/60 s: 0.125 s is 7.5 frames and becomes 8, 1.7 s becomes 102.
    auto seconds = [this](double s) {
        for (int i = 0; i < static_cast<int>(s * 60 + 0.5); ++i) world.frame(1.0 / 60);
    };
    seconds(0.125);
    // Eight frames are about 0.133 s, slightly past the time asked for, which the tolerance has to
    // absorb.
    EXPECT_NEAR(anim->render_opacity(), 0.5, 0.07);
    seconds(1);
    EXPECT_EQ(anim->render_opacity(), 1);
    seconds(1.7);  // 2.825 s in
    EXPECT_LT(anim->render_opacity(), 0.8);
    EXPECT_TRUE(alert->active_self());
    // Fifteen more frames make 185 in all, about 3.08 s, and by then the alert has switched its
    // own object off.
    seconds(0.25);
    EXPECT_FALSE(alert->active_self());
    EXPECT_EQ(events.size(), 1u) << "hiding at the end is not another play";
}

TEST_F(WidgetsTest, AutomaticPlayReportsOnceOnShowPlayingAgainRestartsAndUnknownClipsOnlyWarn) {
    load(R"({"root": {"name": "Root", "children": [
        {"name": "Popup", "active": false, "components": {"Animation": {"clip": "popup", "play_automatically": true}}},
        {"name": "Odd", "components": {"Animation": {"clip": "wobble"}}}]}})");
    GameObject* popup = world.scene_root()->find("Popup");
    // Activation alone starts the clip. The scale is already 0.8 before a frame has run, so the
    // popup is never seen at full size first.
    popup->set_active(true);
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{{"anim", "play Popup"}}));
    auto* anim = popup->get_component<Animation>();
    EXPECT_NEAR(anim->render_scale(), 0.8, 1e-6);
    for (int i = 0; i < 30; ++i) world.frame(1.0 / 60);
    EXPECT_EQ(anim->render_scale(), 1);
    EXPECT_FALSE(anim->playing());
    // The clip has ended, so this second play must go back to 0.8 and report again, giving two
    // events in all.
    anim->play();
    EXPECT_TRUE(anim->playing());
    EXPECT_NEAR(anim->render_scale(), 0.8, 1e-6);
    EXPECT_EQ(events.size(), 2u);

    // An unknown clip is reported and warned about, and changes nothing on screen.
    std::vector<std::string> warnings;
    // The sink holds a reference to the local warnings, so the old sink has to be back before this
    // test returns. For that reason no ASSERT, which could return early, stands between the two
    // set_log_sink calls.
    LogSink old = set_log_sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::warning) warnings.emplace_back(line);
    });
    auto* odd = world.scene_root()->find("Odd")->get_component<Animation>();
    odd->play();
    set_log_sink(old);
    EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"anim", "play Odd"}));
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(odd->render_opacity(), 1);
}

TEST_F(WidgetsTest, SceneFieldsReachTheWidgetsAndBadValuesNameTheirPlace) {
    // Set before loading, because the label's text already holds "Level 7" in place of ${n} once
    // the scene is loaded.
    settings.set("n", "7");
    load(R"({"root": {"name": "Root", "children": [
        {"name": "Label", "components": {"Text": {"text": "Level ${n}", "font_size": 48, "color": "#ff8000",
                                                   "align": "left", "bold": true, "font": "Serif"}}}]}})");
    auto* t = world.scene_root()->find("Label")->get_component<Text>();
    EXPECT_EQ(t->text, "Level 7");
    EXPECT_EQ(t->font_size, 48);
    // Hex 80 is 128, hence 128/255 for green, and a colour written without alpha digits comes out
    // opaque.
    EXPECT_EQ(t->color, (Color{1, 128 / 255.0f, 0, 1}));
    EXPECT_EQ(t->align, TextAlign::left);
    EXPECT_TRUE(t->bold);
    EXPECT_EQ(t->font, "Serif");

    // A second world takes the faulty scene, apart from the one already loaded.
    World other(services);
    auto refused = load_scene_text(other, R"({"root": {"name": "Root", "children": [
            {"name": "Label", "components": {"Text": {"align": "middle"}}}]}})", "bad.json", settings);
    ASSERT_FALSE(refused) << "an unknown alignment must be refused";
    EXPECT_NE(refused.error().find("/root/Root/Label/components/Text/align"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace qm::test
