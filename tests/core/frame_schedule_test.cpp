// When the world next needs a frame: what keeps a sleeping runner awake, what lets it rest, and when a due
// time falls. A runner that trusts a wrong answer either burns frames for nothing or misses a timer until the
// next input, so each kind of pending work is checked to wake it and to let go once it is over.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

#include "platform/core/main_thread.h"
#include "platform/core/services.h"
#include "platform/core/types.h"
#include "platform/core/world.h"
#include "platform/tween/tweens.h"
#include "platform/ui/image.h"
#include "platform/ui/register.h"

namespace qm {
namespace {

constexpr double never = std::numeric_limits<double>::infinity();
constexpr double frame_time = 1.0 / 60;

struct Ticker : ComponentOf<Ticker> {
    int calls = 0;
    int wanted_frames = 0;       // asks for this many more frames from its updates
    double wanted_in = -1;       // asks once for a frame this far away
    void update() override {
        if (wanted_frames > 0) {
            --wanted_frames;
            world().request_frame();
        }
        if (wanted_in >= 0) world().request_frame_in(std::exchange(wanted_in, -1));
    }
    void ping() { ++calls; }
    Routine every_frame(int frames) {
        for (int i = 0; i < frames; ++i) co_await next_frame();
    }
    Routine sleeps(double seconds) {
        co_await wait_seconds(seconds);
        ++calls;
    }
};

class FrameSchedule : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TypeRegistry& registry = TypeRegistry::instance();
        registry.add<Ticker>("Ticker").op("ping", &Ticker::ping);
        if (!registry.find("Image")) register_ui_types(registry);
    }
    void SetUp() override {
        mark_main_thread(false);
        services.main_queue = &queue;
        auto root = world.make_object("root");
        ticker = &root->add_component<Ticker>();
        world.set_scene(std::move(root));
        world.frame(frame_time);  // the start is over
    }
    // Frames of `seconds` each until the world rests or `limit` frames ran; how many ran.
    int frames_until_rest(double seconds = frame_time, int limit = 1000) {
        int n = 0;
        while (!world.at_rest() && n < limit) {
            world.frame(seconds);
            ++n;
        }
        return n;
    }

    MainQueue queue;
    Services services;
    World world{services};
    Ticker* ticker = nullptr;
};

TEST_F(FrameSchedule, NothingPendingIsRestAndAComponentWaitingToStartIsNot) {
    EXPECT_TRUE(world.at_rest());
    EXPECT_EQ(world.seconds_to_next_frame(), never);
    world.scene_root()->add_child("late").add_component<Ticker>();
    EXPECT_EQ(world.seconds_to_next_frame(), 0) << "its start runs in the next frame";
    EXPECT_EQ(frames_until_rest(), 1);
}

TEST_F(FrameSchedule, DelayedCallsAreDueThroughTheTimeScale) {
    struct Case {
        double scale, delay, expected;
    };
    for (const Case& c : {Case{1, 2, 2}, Case{0.5, 2, 4}, Case{2, 2, 1}, Case{1, 0, 0}, Case{0, 2, never}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", delay " << c.delay);
        Services none;
        World w{none};
        auto root = w.make_object("root");
        Ticker& t = root->add_component<Ticker>();
        w.set_scene(std::move(root));
        w.time().time_scale = c.scale;
        w.frame(frame_time);  // the start, and the scale is the frame's own from here
        t.invoke("ping", c.delay);
        if (c.expected == never) {
            EXPECT_TRUE(w.at_rest()) << "frozen with the scale";
            w.time().time_scale = 1;
            w.frame(frame_time);
            EXPECT_NEAR(w.seconds_to_next_frame(), c.delay - frame_time, 1e-9) << "it counts from where it froze";
            continue;
        }
        EXPECT_NEAR(w.seconds_to_next_frame(), c.expected, 1e-9);
        // A runner that sleeps until the due time and then runs one frame of that length calls it then.
        w.frame(c.expected);
        EXPECT_EQ(t.calls, 1);
        EXPECT_TRUE(w.at_rest());
    }
}

TEST_F(FrameSchedule, APartlyElapsedDelayCountsDownAndTheEarliestWins) {
    ticker->invoke("ping", 3);
    ticker->invoke("ping", 1);
    world.frame(0.25);
    EXPECT_NEAR(world.seconds_to_next_frame(), 0.75, 1e-9);
    world.frame(0.75);
    EXPECT_EQ(ticker->calls, 1);
    EXPECT_NEAR(world.seconds_to_next_frame(), 2, 1e-9);
}

TEST_F(FrameSchedule, RoutinesWantTheNextFrameOrTheirWakeTimeAndLetGoWhenDone) {
    ticker->start_routine(ticker->every_frame(3));
    EXPECT_EQ(world.seconds_to_next_frame(), 0);
    EXPECT_EQ(frames_until_rest(), 3);
    ticker->start_routine(ticker->sleeps(0.5));
    EXPECT_NEAR(world.seconds_to_next_frame(), 0.5, 1e-9);
    world.frame(0.5);
    EXPECT_EQ(ticker->calls, 1);
    EXPECT_TRUE(world.at_rest());
    // A routine whose component went is dropped in the next frame, and then nothing waits.
    ticker->start_routine(ticker->every_frame(100));
    world.destroy(*ticker);
    EXPECT_EQ(frames_until_rest(), 1);
}

TEST_F(FrameSchedule, AFrameAskedForIsServedOnceAndATimedOneCountsDown) {
    ticker->wanted_frames = 3;  // as an animation does while it plays
    EXPECT_TRUE(world.at_rest()) << "nothing asked yet: the update runs only in a frame";
    world.frame(frame_time);
    EXPECT_EQ(world.seconds_to_next_frame(), 0);
    EXPECT_EQ(frames_until_rest(), 3) << "two more asked frames, then the one after the last ask";
    ticker->wanted_in = 1.5;
    world.frame(frame_time);
    EXPECT_NEAR(world.seconds_to_next_frame(), 1.5, 1e-9);
    world.frame(1.0);
    EXPECT_NEAR(world.seconds_to_next_frame(), 0.5, 1e-9);
    world.frame(0.5);
    EXPECT_TRUE(world.at_rest());
    // Asked between frames (a backend's signal): for the next one.
    world.request_frame();
    EXPECT_EQ(world.seconds_to_next_frame(), 0);
    EXPECT_EQ(frames_until_rest(), 1);
}

TEST_F(FrameSchedule, APostFromAnotherThreadWakesTheLoopOnceAndIsWorkForTheNextFrame) {
    std::atomic<int> wakes{0};
    queue.set_wake([&] { ++wakes; });
    auto sender = queue.sender();
    int ran = 0;
    std::thread poster([&] {
        sender.post([&] { ++ran; });
        sender.post([&] { ++ran; });
    });
    poster.join();
    EXPECT_EQ(wakes, 1) << "the second task finds the queue awake already";
    EXPECT_EQ(world.seconds_to_next_frame(), 0);
    EXPECT_EQ(frames_until_rest(), 1);
    EXPECT_EQ(ran, 2);
    sender.post([] {});
    EXPECT_EQ(wakes, 2) << "an empty queue wakes again";
    queue.set_wake(nullptr);
    sender.post([] {});
    EXPECT_EQ(wakes, 2);
}

TEST_F(FrameSchedule, BusyActivitiesAndAChangedTimeScaleKeepFramesComing) {
    bool busy = true;
    world.add_activity([&] { return busy; });
    EXPECT_EQ(world.seconds_to_next_frame(), 0);
    busy = false;
    EXPECT_TRUE(world.at_rest());
    world.time().time_scale = 0;  // a hook pauses the game's time
    EXPECT_EQ(world.seconds_to_next_frame(), 0) << "what waits on the scale sees the change in a frame";
    EXPECT_EQ(frames_until_rest(), 1);
}

TEST_F(FrameSchedule, TweensRunOnFramesUntilDoneAndRestWhileTheScaleIsZero) {
    Tweens tweens;
    tweens.attach(world);
    auto& image = world.scene_root()->add_child("picture").add_component<Image>();
    world.frame(frame_time);
    tweens.fade(image, 0, 0.5);
    EXPECT_EQ(world.seconds_to_next_frame(), 0);
    world.time().time_scale = 0;
    world.frame(frame_time);
    EXPECT_TRUE(world.at_rest()) << "a frozen fade needs no frames";
    world.time().time_scale = 1;
    EXPECT_EQ(frames_until_rest(0.125), 4) << "half a second of fading in frames of 0.125 s";
    EXPECT_EQ(tweens.running(), 0U);
}

TEST_F(FrameSchedule, AFrameAfterARestDoesNotSkipWhatStartedBetweenFramesAndDueCallsStayOnTime) {
    Tweens tweens;
    tweens.attach(world);
    auto& image = world.scene_root()->add_child("picture").add_component<Image>();
    ticker->invoke("ping", 2);
    world.frame(frame_time);
    ASSERT_GT(world.seconds_to_next_frame(), 1);  // the runner sleeps until the call falls due
    // A click handled between frames, after the hub slept for three seconds, starts a half-second fade.
    tweens.fade(image, 0, 0.5);
    world.frame(3);
    EXPECT_EQ(ticker->calls, 1) << "the call fell due in the long frame";
    EXPECT_NEAR(world.time().time, frame_time * 2 + 3, 1e-9) << "the clock moved the whole way";
    EXPECT_EQ(tweens.running(), 1U) << "the fade was not finished by the time slept before it began";
    EXPECT_EQ(frames_until_rest(0.125), 2) << "and it plays out its remaining quarter second";
}

}  // namespace
}  // namespace qm
