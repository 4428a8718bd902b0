// The engine semantics the hub relies on: hook order, activation, refs, instantiate, delayed calls, routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/types.h"
#include "platform/core/world.h"

namespace qm {
namespace {

// Shared by the components of every test here and living outside any world, so entries outlast the
// objects that wrote them. The fixture clears it before each test; a test that checks just one
// phase clears it again itself.
std::vector<std::string> journal;

// Writes one "tag.hook" entry per hook call, so comparing the journal with a list checks both
// which hooks ran and in what order. The entry is built from the tag at the moment of the call.
struct Probe : ComponentOf<Probe> {
    std::string tag;
    int counter = 0;
    Ref<GameObject> buddy;
    void awake() override { journal.push_back(tag + ".awake"); }
    void on_enable() override { journal.push_back(tag + ".enable"); }
    void start() override { journal.push_back(tag + ".start"); }
    void update() override { journal.push_back(tag + ".update"); }
    void on_disable() override { journal.push_back(tag + ".disable"); }
    void on_destroy() override { journal.push_back(tag + ".destroy"); }
    void bump() { ++counter; }
    void add(int n) { counter += n; }
};

long resumes = 0;  // outlives the components, which a destroy frees at the end of the frame

// Records the frame number of each step, then -1 once the loop is over. Started in frame 1, the
// list grows to 1, 2, 3 and then -1 in frame 4.
struct Stepper : ComponentOf<Stepper> {
    std::vector<long> resumed_at;
    void begin() { start_routine(run()); }
    Routine run() {
        for (int i = 0; i < 3; ++i) {
            ++resumes;
            resumed_at.push_back(static_cast<long>(world().time().frame));
            // The last pass suspends here too, so the -1 is written one frame after the last frame
            // number and not together with it.
            co_await next_frame();
        }
        resumed_at.push_back(-1);
    }
    // Records nothing before the wait, so an empty list means that the routine is still sleeping.
    Routine sleepy() {
        co_await wait_seconds(0.5);
        resumed_at.push_back(static_cast<long>(world().time().frame));
    }
};

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto& r = TypeRegistry::instance();
        // Delayed calls and call_operation find "bump" and "add" by these names. The counter is
        // not registered, yet the instantiate test expects it in the copy, so copying must not be
        // limited to the fields listed here.
        r.add<Probe>("Probe").field("tag", &Probe::tag).field("buddy", &Probe::buddy).op("bump", &Probe::bump).op(
            "add", &Probe::add);
        r.add<Stepper>("Stepper");
    }
    void SetUp() override { journal.clear(); }

    // The tag is set after add_component returns. On an object already active in the scene, awake
    // and enable have run by then and their entries lack the tag. Tests that check those two
    // entries therefore add the probe to a detached or inactive object.
    Probe& probe(GameObject& o, std::string tag) {
        auto& p = o.add_component<Probe>();
        p.tag = std::move(tag);
        return p;
    }

    // Must stay above the world: members are constructed in declaration order, and the world's
    // constructor takes the services.
    Services services;
    World world{services};
};

TEST_F(EngineTest, AwakeForAllBeforeAnyStartThenStartOnceBeforeUpdate) {
    auto root = world.make_object("root");
    auto& a = root->add_child("a");
    auto& b = root->add_child("b");
    // Components added to a detached tree stay asleep until it becomes the scene.
    probe(a, "A");
    probe(b, "B");
    EXPECT_TRUE(journal.empty());
    world.set_scene(std::move(root));
    EXPECT_EQ(journal, (std::vector<std::string>{"A.awake", "A.enable", "B.awake", "B.enable"}));
    journal.clear();
    world.frame(1.0 / 60);
    world.frame(1.0 / 60);
    // The first four entries are frame one, where both starts come before either update; the last
    // two are frame two, which shows that start does not repeat.
    EXPECT_EQ(journal, (std::vector<std::string>{"A.start", "B.start", "A.update", "B.update", "A.update",
                                                 "B.update"}));
}

TEST_F(EngineTest, EnableOnEachActivationAwakeOnlyOnceAndInactiveParentsHideChildren) {
    auto& root = world.set_scene(world.make_object("root"));
    auto& panel = root.add_child("panel");
    // Hidden before the child and its probe are added, so nothing wakes until the panel is shown,
    // although the child's own flag stays on.
    panel.set_active(false);
    auto& inner = panel.add_child("inner");
    probe(inner, "I");
    EXPECT_FALSE(inner.active_in_hierarchy());
    EXPECT_TRUE(inner.active_self());
    EXPECT_TRUE(journal.empty());
    // Show, hide and show again without a frame between them: awake and enable run inside
    // set_active, while start still waits for the first frame. The second frame below would expose
    // a repeated start.
    panel.set_active(true);
    panel.set_active(false);
    panel.set_active(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"I.awake", "I.enable", "I.disable", "I.enable"}));
    world.frame(0.1);
    world.frame(0.1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "I.start"), 1);
}

// Paths are child names joined by slashes, relative to the object asked. A missing last step gives
// null, not the deepest object that did match.
TEST_F(EngineTest, FindByPath) {
    auto& root = world.set_scene(world.make_object("root"));
    auto& levels = root.add_child("Levels");
    auto& game3 = levels.add_child("Game3");
    auto& num = game3.add_child("Game_num");
    auto& music = root.add_child("Music");
    auto& two = music.add_child("2");
    EXPECT_EQ(levels.find("Game3/Game_num"), &num);
    EXPECT_EQ(root.find("Music/2"), &two);
    EXPECT_EQ(root.find(""), &root);
    EXPECT_EQ(root.find("Levels/Game4"), nullptr);
    EXPECT_EQ(num.root().name, "root");
}

TEST_F(EngineTest, DestroyedRefsReadNoneAtOnceForEveryHolder) {
    auto& root = world.set_scene(world.make_object("root"));
    auto& view = root.add_child("view");
    auto& child = view.add_child("child");
    Probe& p = probe(child, "P");
    Ref<GameObject> a(&view), b(&view), c(&child);
    Ref<Probe> rp(&p);
    // One call on the parent must clear two refs to the same object, one to its child and one to a
    // component on that child, all before the next frame runs.
    world.destroy(view);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c == nullptr);
    EXPECT_FALSE(rp);
    EXPECT_EQ(root.child("view"), nullptr);
    EXPECT_EQ(journal.back(), "P.destroy");
    world.frame(0.1);  // memory goes here; the refs still read none
    EXPECT_FALSE(a);
    EXPECT_FALSE(rp);
}

TEST_F(EngineTest, InstantiateCopiesFieldsRemapsInnerRefsAndWakesWhenActive) {
    auto& root = world.set_scene(world.make_object("root"));
    auto tmpl = world.make_object("Panel");
    tmpl->set_active(false);
    tmpl->local_position = {3, 4, 0};
    auto& inner = tmpl->add_child("Inner");
    Probe& tp = probe(*tmpl, "T");
    tp.counter = 7;
    // The two buddies cover both cases of copying a reference: this one points inside the template
    // and must be redirected to the copy's own child, while the one on the inner probe points
    // outside the tree and must stay as it is.
    tp.buddy = Ref<GameObject>(&inner);
    auto& outside = root.add_child("Outside");
    probe(inner, "T2").buddy = Ref<GameObject>(&outside);
    GameObject& original = world.add_template(std::move(tmpl));
    auto& holder = root.add_child("Holder");

    GameObject& copy = world.instantiate(original, &holder);
    EXPECT_TRUE(journal.empty()) << "the copy's own flag is off: it sleeps until shown";
    auto* cp = copy.get_component<Probe>();
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->counter, 7);
    EXPECT_EQ(cp->tag, "T");
    EXPECT_EQ(copy.local_position, (Vec3{3, 4, 0}));
    EXPECT_EQ(cp->buddy.get(), copy.child("Inner")) << "a reference inside the copied tree points at the copy";
    EXPECT_EQ(copy.child("Inner")->get_component<Probe>()->buddy.get(), &outside);
    copy.set_active(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"T.awake", "T.enable", "T2.awake", "T2.enable"}));
    EXPECT_EQ(tp.counter, 7);
    EXPECT_FALSE(original.active_in_hierarchy());
}

TEST_F(EngineTest, DelayedCallsByNameRunOnScaledTimeAndFreezeAtScaleZero) {
    auto& root = world.set_scene(world.make_object("root"));
    Probe& p = probe(root, "P");
    p.invoke("bump", 3.0);
    // 179 frames of 1/60 s make about 2.983 s, just short of the 3 s delay.
    for (int i = 0; i < 179; ++i) world.frame(1.0 / 60);
    EXPECT_EQ(p.counter, 0);
    world.frame(1.0 / 60);  // frame 180: 3 s exactly, despite binary fractions
    EXPECT_EQ(p.counter, 1);

    p.invoke("bump", 0.1);
    world.time().time_scale = 0;
    // Ten seconds of frames at scale zero use up none of the 0.1 s delay. Once the scale is back,
    // six frames of 1/60 s complete it.
    for (int i = 0; i < 600; ++i) world.frame(1.0 / 60);
    EXPECT_EQ(p.counter, 1) << "a stopped clock holds delayed calls";
    world.time().time_scale = 1;
    for (int i = 0; i < 6; ++i) world.frame(1.0 / 60);
    EXPECT_EQ(p.counter, 2);
}

TEST_F(EngineTest, DelayedCallOfDestroyedComponentIsDropped) {
    auto& root = world.set_scene(world.make_object("root"));
    auto& o = root.add_child("o");
    Probe& p = probe(o, "P");
    p.invoke("bump", 0.1);
    world.destroy(o);
    // Twenty frames are about 0.33 s, well past the 0.1 s delay. The check uses the world's count
    // of pending calls because the probe's memory is gone by then.
    for (int i = 0; i < 20; ++i) world.frame(1.0 / 60);
    EXPECT_EQ(world.pending_invokes(), 0u);
}

TEST_F(EngineTest, CallOperationConvertsArguments) {
    auto& root = world.set_scene(world.make_object("root"));
    Probe& p = probe(root, "P");
    // The text "5" is converted to the int that add takes, and with the 2 it makes 7. Text that is
    // no number and an unknown name both return false and leave the counter alone.
    EXPECT_TRUE(call_operation(p, "add", OpArg(std::string("5"))));
    EXPECT_TRUE(call_operation(p, "add", OpArg(2)));
    EXPECT_FALSE(call_operation(p, "add", OpArg(std::string("five"))));
    EXPECT_FALSE(call_operation(p, "nope"));
    EXPECT_EQ(p.counter, 7);
}

TEST_F(EngineTest, RoutinesResumeOncePerFrameAndEndWithTheirComponent) {
    auto& root = world.set_scene(world.make_object("root"));
    auto& o = root.add_child("o");
    auto& s = o.add_component<Stepper>();
    world.frame(1.0 / 60);  // frame 1
    s.begin();              // runs at once up to its first suspension
    EXPECT_EQ(s.resumed_at, (std::vector<long>{1}));
    world.frame(1.0 / 60);
    world.frame(1.0 / 60);
    EXPECT_EQ(s.resumed_at, (std::vector<long>{1, 2, 3}));
    world.frame(1.0 / 60);
    EXPECT_EQ(s.resumed_at.back(), -1);
    EXPECT_EQ(world.running_routines(), 0u);

    // The first run already counted three steps. The second begin adds one at once, before the
    // destroy, so any higher count would mean a resumed routine of a dead component. The component
    // itself must not be read after the next frame.
    resumes = 0;
    s.begin();
    world.destroy(s);
    world.frame(1.0 / 60);
    world.frame(1.0 / 60);
    EXPECT_EQ(resumes, 1) << "only the first step, before the destroy";
    EXPECT_EQ(world.running_routines(), 0u);
}

TEST_F(EngineTest, WaitSecondsUsesScaledTime) {
    auto& root = world.set_scene(world.make_object("root"));
    auto& s = root.add_component<Stepper>();
    s.start_routine(s.sleepy());
    // 29 frames are about 0.483 s, so the 0.5 s wait ends in frame 30. The frame number can be
    // compared exactly because each test gets a new world.
    for (int i = 0; i < 29; ++i) world.frame(1.0 / 60);
    EXPECT_TRUE(s.resumed_at.empty());
    world.frame(1.0 / 60);
    EXPECT_EQ(s.resumed_at, (std::vector<long>{30}));
}

struct Oddity {};  // thrown as it is: no std::exception, no message

struct Thrower : ComponentOf<Thrower> {
    // Must be set before the first frame, since calling an empty std::function throws an exception
    // of its own.
    std::function<void()> fail;
    void update() override { fail(); }
};

TEST_F(EngineTest, ExceptionsOfAnyTypeInHooksStayInsideTheFrame) {
    TypeRegistry::instance().add<Thrower>("Thrower");
    struct Case {
        std::function<void()> fail;
        const char* logged;
    } cases[] = {
        {[] { throw std::runtime_error("boom"); }, "update of Thrower on root failed: boom"},
        {[] { throw 7; }, "update of Thrower on root failed: an exception of type int"},
        {[] { throw Oddity{}; }, "update of Thrower on root failed: an exception of type qm::(anonymous namespace)::Oddity"},
    };
    for (const auto& c : cases) {
        // A new world for each case, because a thrower left in a shared one would fail again in
        // every later frame and add its error to the next case.
        World w{services};
        std::vector<std::string> errors;
        auto old = set_log_sink([&](LogLevel l, std::string_view s) {
            if (l == LogLevel::error) errors.emplace_back(s);
        });
        auto& root = w.set_scene(w.make_object("root"));
        root.add_component<Thrower>().fail = c.fail;
        probe(root, "P");
        journal.clear();
        w.frame(0.1);
        // The sink holds a reference to this iteration's error list, so the old one has to be back
        // before that list goes out of scope.
        set_log_sink(old);
        EXPECT_EQ(errors, std::vector<std::string>{c.logged});
        EXPECT_EQ(journal, (std::vector<std::string>{"P.start", "P.update"})) << "the next component still runs";
    }
}

// A component whose update changes the scene while the update pass runs.
struct Meddler : ComponentOf<Meddler> {
    std::function<void()> act;
    void update() override {
        journal.push_back("M.update");
        // The action is emptied before it is called, so it runs in the first of a case's two
        // frames and the second shows the settled result.
        if (act) std::exchange(act, nullptr)();
    }
    void on_application_focus(bool focused) override { journal.push_back(focused ? "M.focus" : "M.blur"); }
};

TEST_F(EngineTest, ChangesMadeDuringAPassCountFromTheNextOneInSceneOrder) {
    TypeRegistry::instance().add<Meddler>("Meddler");
    auto& root = world.set_scene(world.make_object("root"));
    auto& a = root.add_child("a");
    auto& m = root.add_child("m");
    auto& b = root.add_child("b");
    auto& late = root.add_child("late");
    late.set_active(false);
    probe(a, "A");
    auto& meddler = m.add_component<Meddler>();
    probe(b, "B");
    probe(late, "L");
    // Gets the starts of A, M and B out of the way. L is still hidden, so its awake, enable and
    // start show up in the first case.
    world.frame(0.1);
    journal.clear();

    // The cases share one scene and must run in this order: the third shows the b that the second
    // hid, and the last destroys it. In the third, A has already updated when it moves under late,
    // so its new place at the end shows a frame later.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> this_frame, next_frame;
    } cases[] = {
        {"a panel shown updates from the frame after its start", [&] { late.set_active(true); },
         {"A.update", "M.update", "L.awake", "L.enable", "B.update"},
         {"L.start", "A.update", "M.update", "B.update", "L.update"}},
        {"a panel hidden later in the scene does not update", [&] { b.set_active(false); },
         {"A.update", "M.update", "B.disable", "L.update"}, {"A.update", "M.update", "L.update"}},
        {"an object moved takes its new place", [&] { b.set_active(true), a.set_parent(late); },
         {"A.update", "M.update", "B.enable", "L.update"}, {"M.update", "B.update", "L.update", "A.update"}},
        {"a focus sent from inside an update reaches the components enabled now", [&] {
             // Destroying an active object logs destroy with no disable before it. The focus
             // change is then delivered inside the running update, so M.blur comes before the
             // updates of L and A.
             world.destroy(b);
             world.send_application_focus(false);
         },
         {"M.update", "B.destroy", "M.blur", "L.update", "A.update"},
         {"M.update", "L.update", "A.update"}},
    };
    for (auto& c : cases) {
        meddler.act = c.act;
        world.frame(0.1);
        EXPECT_EQ(journal, c.this_frame) << c.what;
        journal.clear();
        world.frame(0.1);
        EXPECT_EQ(journal, c.next_frame) << c.what << ", the frame after";
        journal.clear();
    }
}

TEST(LogText, ValuesAreWrittenTheWayTheHubSpellsThem) {
    EXPECT_EQ(concat("current_game_num..", 7), "current_game_num..7");
    // A float is written in its short form: 0.95f gives 0.95, not the 0.949999988 that it holds as
    // a binary value.
    EXPECT_EQ(concat(1, "pos...", 0.95f, "...", 1), "1pos...0.95...1");
    EXPECT_EQ(concat(-0.05f), "-0.05");
    EXPECT_EQ(concat(1.0f), "1");
    EXPECT_EQ(concat("Game Paused..", true), "Game Paused..True");
}

}  // namespace
}  // namespace qm
