// The ad networks and the rewarded walkthrough as a script sees them: the calls into both stand-ins, the
// readiness order, the reward on Global's and the host menu's controls, and the banners.
#include <gtest/gtest.h>

#include <new>

#include "ads/ads_manager.h"
#include "e2e/sim_harness.h"
#include "platform/headless/headless_ads.h"

namespace qm::test {
namespace {

using Lines = std::vector<std::string>;

// Gives TwoFacedListener a polymorphic first base with data of its own. The listener interfaces
// then start at a non-zero offset, so a pointer to one of them differs from the address of the
// whole object.
struct SomethingElse {
    virtual ~SomethingElse() = default;
    int padding = 0;
};

// The lines that show what reached the ad networks and the screen: calls into the networks, the notice, the
// rewarded flow's log lines.
Lines ad_lines(const Lines& lines) {
    // Keeps the matching lines in their original order and drops the rest. Tests that compare the
    // whole result therefore also prove that no further network call, notice or Handle line came
    // in between. The network prefix must open the line, the notice must match exactly, and Handle
    // may stand anywhere in the line.
    Lines out;
    for (const auto& l : lines)
        if (l.rfind("ads: ", 0) == 0 || l == "anim: play Rv_Ad_Alert" || l.find("Handle") != std::string::npos)
            out.push_back(l);
    return out;
}

// Dereferences the lookup without a check, so call it only after the sim has run its start
// command, when the world holds the component.
AdsManager& manager(SimHarness& sim) { return *sim.sim().runtime()->world->find_component<AdsManager>(); }

// Starts offline with `setup` (commands before start) and opens the host menu over game 1.
void start_in_host_menu(SimHarness& sim, const std::string& setup, bool rv_netb = false) {
    // The setup goes ahead of start because the networks make their first calls in the first
    // frame; a script given later would miss them. The 3.2 seconds then bring the sim to where a
    // level can be opened.
    sim.run(setup + "\noffline\nstart\nwait 3.2");
    // Set on the live component, which exists only after start, and before any click, since the
    // flag decides which network the click tries first.
    manager(sim).main_RV_netb = rv_netb;
    sim.run("level 1\nframes 2\nmessage Quillmoor_1?name=Home_btn\nframes 1");
}

// The unit ids are spelled out here rather than read from the program, so a changed id shows up as
// a failed comparison of the load lines.
const std::string rewarded_unit = "qm-unit/rewarded-0001";
const std::string interstitial_unit = "qm-unit/rewarded-interstitial-0001";

TEST(AdsStartUp, BothNetworksComeUpInOrderAndRequestTheirRewardedAds) {
    // The field first_frame holds only the opening lines that matter to a case. The iOS case, for
    // instance, lists one line of the four that are expected, and the remaining three are checked
    // by number alone.
    struct Case {
        const char* setup;
        Lines first_frame;
    } cases[] = {
        {"platform android",
         {"ads: A initialize qm-android-0001 test=false", "ads: B ios-pause-in-background true",
          "ads: B request-configuration child-directed=unspecified test-devices=SIMULATOR,0123456789ABCDEF0123456789ABCDEF",
          "ads: B initialize"}},
        {"platform ios", {"ads: A initialize qm-ios-0001 test=false"}},
        {"platform other", {"ads: A initialize qm-android-0001 test=false"}},
        {"setting ad_b_test_device_id FEDCBA9876543210FEDCBA9876543210",
         {"ads: A initialize qm-android-0001 test=false", "ads: B ios-pause-in-background true",
          "ads: B request-configuration child-directed=unspecified test-devices=SIMULATOR,FEDCBA9876543210FEDCBA9876543210"}},
        // Already initialized: no initialization, the placement loads at once, B follows in the same frame.
        {"ad A initialized", {"ads: A load Rewarded_Android", "ads: B ios-pause-in-background true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        SimHarness sim;
        Lines start = ad_lines(sim.run(std::string(c.setup) + "\noffline\nstart"));
        // Must stay fatal: the next line builds an iterator range as long as first_frame, which
        // would run past the end if fewer lines had come.
        ASSERT_GE(start.size(), c.first_frame.size());
        EXPECT_EQ(Lines(start.begin(), start.begin() + static_cast<long>(c.first_frame.size())), c.first_frame);
        EXPECT_EQ(start.size(), 4u) << "one A call and three B calls in the first frame";
        // B's completion comes from its own thread; its requests run at the next frame, after A's answer.
        Lines next = ad_lines(sim.run("frames 1"));
        Lines expected = {"ads: B load rewarded " + rewarded_unit, "ads: B load rewarded-interstitial " + interstitial_unit};
        // An already initialized A has requested its placement in the first frame, so only the
        // other cases expect that load here, ahead of both B requests.
        if (std::string(c.setup) != "ad A initialized") expected.insert(expected.begin(), "ads: A load Rewarded_Android");
        EXPECT_EQ(next, expected);
        // Only the rewarded ad logs its arrival. The rewarded interstitial loads without a Handle
        // line, which is why its arrival is read from the state below.
        EXPECT_EQ(ad_lines(sim.run("frames 1")), Lines{"log: HandleRewardedAdLoaded event received"});
        auto ads = sim.state()["ads"];
        EXPECT_TRUE(ads["a_initialized"].get<bool>());
        EXPECT_TRUE(ads["a_rewarded_loaded"].get<bool>());
        EXPECT_EQ(ads["b_rewarded"], "loaded");
        EXPECT_TRUE(ads["b_interstitial_held"].get<bool>());
    }
}

// The first attempt falls at start, so the retries are due at about 10, 20, 30 and 40 seconds.
// Each wait ends just short of such a moment, which keeps the counts clear of rounding at the
// edges.
TEST(AdsStartUp, AFailingInitializationIsRetriedEveryTenSecondsWithoutALogLine) {
    SimHarness sim;
    sim.run("ad A init fail\noffline\nstart\nwait 3.2");
    Lines idle = sim.run("wait 6.7");  // 9.9 s since the first attempt
    EXPECT_TRUE(SimHarness::with_prefix(idle, "ads: A initialize").empty());
    // Runs from 9.9 to 39.9 seconds and so takes in the attempts at 10, 20 and 30: three in all.
    Lines retries = sim.run("wait 30");
    EXPECT_EQ(SimHarness::with_prefix(retries, "ads: A initialize").size(), 3u);
    for (const auto& kind : {"log: ", "warning: ", "error: "})
        EXPECT_TRUE(SimHarness::with_prefix(retries, kind).empty()) << kind;
    EXPECT_FALSE(sim.state()["ads"]["a_initialized"].get<bool>());
    // Once it succeeds the rewarded placement loads, and the retries stop.
    Lines ok = ad_lines(sim.run("ad A init ok\nwait 10"));
    // This window, from 39.9 to 49.9 seconds, holds the attempt at 40. It succeeds and the load
    // follows. The 25 seconds after it would contain attempts at 50, 60 and 70 if the retries went
    // on.
    EXPECT_EQ(ok, (Lines{"ads: A initialize qm-android-0001 test=false", "ads: A load Rewarded_Android"}));
    EXPECT_TRUE(SimHarness::with_prefix(sim.run("wait 25"), "ads: A initialize").empty());
}

// Each case makes some ads unavailable and reads the first choice left. With the flag false and A
// held in initialization, A is passed over; if B's rewarded ad has failed too, the rewarded
// interstitial is shown and a new rewarded ad is requested. With the flag true, B's two kinds come
// before A.
TEST(AdsRewarded, TheClickUsesTheFirstReadyNetworkInTheFlagsOrder) {
    const std::string notice = "anim: play Rv_Ad_Alert";
    struct Case {
        bool rv_netb;
        const char* setup;
        Lines click;
    } cases[] = {
        {false, "", {"ads: A show Rewarded_Android"}},
        // A counts as ready once initialized, loaded placement or not: B is not used.
        {false, "ad A load fail", {"ads: A show Rewarded_Android"}},
        {false, "ad A init hold", {"ads: B show rewarded"}},
        {false, "ad A init hold\nad B rewarded fail", {"ads: B show rewarded-interstitial", "ads: B load rewarded " + rewarded_unit}},
        {false, "ad A init hold\nad B rewarded fail\nad B interstitial fail", {notice}},
        {true, "", {"ads: B show rewarded"}},
        {true, "ad B rewarded fail", {"ads: B show rewarded-interstitial", "ads: B load rewarded " + rewarded_unit}},
        {true, "ad B rewarded fail\nad B interstitial fail", {"ads: A show Rewarded_Android"}},
        {true, "ad A init hold\nad B rewarded fail\nad B interstitial fail", {notice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rv_netb ? "netb first; " : "neta first; ") + c.setup);
        SimHarness sim;
        start_in_host_menu(sim, c.setup, c.rv_netb);
        // With nothing ready nothing is requested: the notice is the only effect.
        EXPECT_EQ(ad_lines(sim.run("click Walkthrough_Ad")), c.click);
        // Four frames are enough for a shown ad to run its course, so the checks below see the
        // reward applied and game time moving again.
        sim.run("frames 4");
        auto s = sim.state();
        // Derived from the expected click lines, so a case needs no separate flag; it does need at
        // least one line in click. The notice as first line means no ad was available, and the two
        // controls must then stay as they were.
        const bool shown = c.click[0] != notice;
        EXPECT_EQ(s["walkthrough_enabled"].get<bool>(), shown);
        EXPECT_EQ(s["visible"]["walkthrough_mc"].get<bool>(), shown);
        EXPECT_EQ(s["visible"]["walkthrough_ad_mc"].get<bool>(), !shown);
        EXPECT_EQ(s["time_scale"], 1.0);
    }
}

TEST(AdsRewarded, EveryNetworkAOutcomeButAFailedShowUnlocksTheWalkthrough) {
    struct Case {
        const char* outcome;
        bool rewarded;
    } cases[] = {{"completed", true}, {"skipped", true}, {"unknown", true}, {"fail", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        SimHarness sim;
        // The flag is left at its default of false, which sends the click to network A, the one
        // whose outcome is scripted here.
        start_in_host_menu(sim, std::string("ad A show ") + c.outcome);
        Lines after = ad_lines(sim.run("click Walkthrough_Ad\nframes 1"));
        // Game time stands still while the ad is on screen; a failed show never starts one.
        EXPECT_EQ(sim.state()["time_scale"], c.rewarded ? 0.0 : 1.0);
        // The ad's end and the new load may fall on either side of the time scale check, so the
        // lines of both runs are joined before they are compared.
        Lines rest = ad_lines(sim.run("frames 2"));
        after.insert(after.end(), rest.begin(), rest.end());
        after.erase(after.begin());  // the show itself
        EXPECT_EQ(after, Lines{"ads: A load Rewarded_Android"}) << "the placement loads again, no notice";
        auto s = sim.state();
        EXPECT_EQ(s["time_scale"], 1.0);
        EXPECT_EQ(s["walkthrough_enabled"].get<bool>(), c.rewarded);
        // The state reports the controls twice: under visible and, with keys spelled walkthough,
        // under menu. The two spellings are not interchangeable in a lookup.
        EXPECT_EQ(s["menu"]["walkthough_mc"].get<bool>(), c.rewarded);
        EXPECT_EQ(s["menu"]["walkthough_ad_mc"].get<bool>(), !c.rewarded);
    }
}

TEST(AdsRewarded, NetworkBOutcomesLogAndRequestAFreshAdAfterEachClose) {
    // The cases earn and close expect the same lines, so the log cannot tell a reward from an ad
    // closed early. Only the flag and the control checked at the end do.
    struct Case {
        const char* outcome;
        bool rewarded;
        Lines after;
    } cases[] = {
        {"earn", true,
         {"log: HandleRewardedAdOpening event received", "log: HandleRewardedAdClosed event received",
          "ads: B load rewarded " + rewarded_unit, "log: HandleRewardedAdLoaded event received"}},
        {"close", false,
         {"log: HandleRewardedAdOpening event received", "log: HandleRewardedAdClosed event received",
          "ads: B load rewarded " + rewarded_unit, "log: HandleRewardedAdLoaded event received"}},
        {"fail", false, {"log: HandleRewardedAdFailedToShow event received with message: The ad could not be shown."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        SimHarness sim;
        start_in_host_menu(sim, std::string("ad B show ") + c.outcome, true);
        // The click itself yields the show call and nothing else. The opening, closing and loading
        // events arrive over the following frames, which is why they are collected separately.
        EXPECT_EQ(ad_lines(sim.run("click Walkthrough_Ad")), Lines{"ads: B show rewarded"});
        EXPECT_EQ(ad_lines(sim.run("frames 6")), c.after);
        auto s = sim.state();
        EXPECT_EQ(s["walkthrough_enabled"].get<bool>(), c.rewarded);
        EXPECT_EQ(s["visible"]["walkthrough_mc"].get<bool>(), c.rewarded);
        // After a close the fresh ad has loaded; an ad that failed to show is kept as it was.
        EXPECT_EQ(s["ads"]["b_rewarded"], "loaded");
    }
}

// The failure scripted for the rewarded ad stays in force, so the reload made at each click fails
// as well and the next click falls through to the interstitial again. Network A is ready all
// along, but with the flag true it is tried only after both of B's ads.
TEST(AdsRewarded, AHeldRewardedInterstitialIsShownAgainAndNetworkANeverComesFirst) {
    SimHarness sim;
    start_in_host_menu(sim, "ad B rewarded fail", true);
    for (int click = 0; click < 3; ++click) {
        // The ad has to finish before the next click, hence the four frames within each round.
        Lines lines = ad_lines(sim.run("click Walkthrough_Ad\nframes 4"));
        EXPECT_EQ(lines.at(0), "ads: B show rewarded-interstitial") << click;
        EXPECT_TRUE(SimHarness::with_prefix(lines, "ads: A show").empty());
        EXPECT_TRUE(SimHarness::with_prefix(lines, "ads: B load rewarded-interstitial").empty());
        EXPECT_TRUE(sim.state()["ads"]["b_interstitial_held"].get<bool>());
    }
    EXPECT_TRUE(sim.state()["walkthrough_enabled"].get<bool>());
}

TEST(AdsRewarded, TheRewardHoldsForTheGameInPlayUntilTheNextOneOpens) {
    SimHarness sim;
    start_in_host_menu(sim, "");
    auto menu = sim.state()["menu"];
    EXPECT_FALSE(menu["walkthough_mc"].get<bool>());
    EXPECT_TRUE(menu["walkthough_ad_mc"].get<bool>());
    // The order matters: the ad must end before the menu closes, and the menu must be opened anew
    // so that its controls are set from the flag and not merely left over from the reward.
    sim.run("click Walkthrough_Ad\nframes 4\ncall menu_close_fun\nframes 2\nmessage Quillmoor_1?name=Home_btn\nframes 1");
    menu = sim.state()["menu"];
    EXPECT_TRUE(menu["walkthough_mc"].get<bool>()) << "shown again each time the menu opens";
    EXPECT_FALSE(menu["walkthough_ad_mc"].get<bool>());
    // Nothing of the reward is saved.
    sim.run("call SaveGame");
    // The next game clears it: the ad control is back.
    sim.run("click Host_Home_btn\nframes 1\nlevel 2\nframes 2\nmessage Quillmoor_1?name=Home_btn\nframes 1");
    auto s = sim.state();
    EXPECT_FALSE(s["walkthrough_enabled"].get<bool>());
    EXPECT_FALSE(s["menu"]["walkthough_mc"].get<bool>());
    EXPECT_TRUE(s["menu"]["walkthough_ad_mc"].get<bool>());
}

// Calls the operation directly instead of clicking the control. The flag is raised, but the two
// controls on screen keep the state they had when the menu opened, so they cannot be used to tell
// whether the flag is set.
TEST(AdsRewarded, PlayRvAdSetsTheFlagAndLeavesTheControls) {
    SimHarness sim;
    start_in_host_menu(sim, "");
    Lines lines = sim.run("call play_RV_Ad");
    EXPECT_TRUE(SimHarness::contains(lines, "log: RV_ad_playing..."));
    auto s = sim.state();
    EXPECT_TRUE(s["walkthrough_enabled"].get<bool>());
    EXPECT_FALSE(s["visible"]["walkthrough_mc"].get<bool>());
    EXPECT_TRUE(s["visible"]["walkthrough_ad_mc"].get<bool>());
}

TEST(AdsBanners, ASecondRequestReplacesTheFirstViewAndHideLeavesNone) {
    const std::string banner_unit = "qm-unit/banner-0001";
    // A second request destroys the old view before it creates the new one, so the count stays at
    // 1. Hiding destroys B's view, if there is one, and then hides A's banner, but only when A is
    // initialized: with A held and no view, the expected list is empty.
    struct Case {
        const char* setup;
        const char* script;
        Lines lines;
        int views;
    } cases[] = {
        {"", "call AdsManager.RequestBanner", {"ads: B banner create " + banner_unit + " 320x50 top-left", "ads: B banner load"}, 1},
        {"", "call AdsManager.RequestBanner\ncall AdsManager.RequestBanner",
         {"ads: B banner create " + banner_unit + " 320x50 top-left", "ads: B banner load", "ads: B banner destroy",
          "ads: B banner create " + banner_unit + " 320x50 top-left", "ads: B banner load"},
         1},
        {"", "call AdsManager.RequestBanner\ncall AdsManager.RequestBanner\ncall AdsManager.Hide_Banner_Ad",
         {"ads: B banner create " + banner_unit + " 320x50 top-left", "ads: B banner load", "ads: B banner destroy",
          "ads: B banner create " + banner_unit + " 320x50 top-left", "ads: B banner load", "ads: B banner destroy",
          "ads: A banner hide"},
         0},
        {"", "call AdsManager.Hide_Banner_Ad", {"ads: A banner hide"}, 0},
        {"ad A init hold", "call AdsManager.Hide_Banner_Ad", {}, 0},
        {"ad A init hold", "call AdsManager.Hide_Banner_Ad\ncall AdsManager.OpenAdInspector", {"ads: B inspector"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        SimHarness sim;
        sim.run(std::string(c.setup) + "\noffline\nstart\nwait 3.2");
        EXPECT_EQ(ad_lines(sim.run(c.script)), c.lines);
        EXPECT_EQ(sim.state()["ads"]["banner_views"], c.views);
    }
}

// A listener shaped like the hub's: a component first, the listener interfaces after it, so that none of
// them sits at the object's own address.
struct TwoFacedListener : SomethingElse, InitializationListenerA, LoadListenerA {
    // The log is kept by reference and shared between listeners, so it must outlive them; the name
    // in each entry tells which listener was called.
    TwoFacedListener(std::string name, Lines& log) : name(std::move(name)), log(log) {}
    void OnInitializationComplete() override { log.push_back(name + " initialized"); }
    // The failure callbacks write nothing, so a request that failed would show up as an entry
    // missing from the log.
    void OnInitializationFailed(AdError, const std::string&) override {}
    void OnAdsAdLoaded(const std::string& placement) override { log.push_back(name + " loaded " + placement); }
    void OnAdsFailedToLoad(const std::string&, AdError, const std::string&) override {}
    std::string name;
    Lines& log;
};

TEST(AdsListeners, AForgottenListenerIsNeverCalledAndANewOneAtItsAddressIsCalledAsAnyOther) {
    HeadlessAdScript script;
    Trace trace;
    HeadlessAdNetworkA network(script, trace);
    Lines log;
    // Raw storage lets the test place two listeners in turn at one address, which separate
    // allocations could not guarantee. It carries the type's alignment because placement new
    // requires it.
    alignas(TwoFacedListener) unsigned char storage[sizeof(TwoFacedListener)];

    auto* first = new (storage) TwoFacedListener("first", log);
    network.initialize("game", false, first);
    network.poll(1);
    network.load("p1", first);  // answered at frame 2, after the listener has gone
    // The cast to const void* yields the address of the complete object, whichever interface the
    // network was handed. It has to happen while the object is alive, hence before the destructor
    // call.
    network.forget(dynamic_cast<const void*>(first));
    first->~TwoFacedListener();

    auto* second = new (storage) TwoFacedListener("second", log);
    // Without the same address the test would prove nothing: the point is that the pending answer
    // for p1 is not delivered to the newcomer in its place.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
    network.load("p2", second);
    // Both loads are due by this poll. Only p2 may produce an entry; a line saying that second
    // loaded p1 would mean the forgotten request had survived.
    network.poll(2);
    EXPECT_EQ(log, (Lines{"first initialized", "second loaded p2"}));
    network.forget(dynamic_cast<const void*>(second));
    EXPECT_EQ(network.listeners_held(), 0u) << "forgotten listeners are let go, not kept for ever";
    second->~TwoFacedListener();
}

TEST(AdsScript, RejectsWhatItCannotRead) {
    // Each line breaks one rule: a missing network, an unknown one, an unknown outcome, a missing
    // outcome or a surplus word. The outcomes earn and completed are valid words, but each belongs
    // to the other network, so the check has to depend on the network.
    for (const char* line : {"ad", "ad C init ok", "ad A init maybe", "ad A show earn", "ad B show completed",
                             "ad B rewarded", "ad A initialized now"}) {
        SimHarness sim;
        EXPECT_NE(sim.run_expecting_error(line).find("usage: ad"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace qm::test
