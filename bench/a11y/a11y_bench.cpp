// The accessibility layer's cost and reach, in the headless hub with the offline catalogue:
// - IdleSync: the sync a runner makes at its redraw gate in a frame that changed nothing on screen (goal:
//   no build, no expose: a few comparisons);
// - SyncAfterChange: the same after a change to what is drawn that leaves the nodes as they were (the
//   nodes are built and compared, nothing is handed on);
// - Reach/SCREEN: the controls exposed with a name against those shown (ui/focus_targets: the controls a
//   pointer or a keyboard reaches), as counters.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "main/sim.h"
#include "platform/core/shown.h"
#include "platform/ui/focus_targets.h"
#include "platform/ui/transform.h"

namespace {

struct Screen {
    const char* name;
    const char* script;
};
const Screen screens[] = {
    {"level screen", "wait 3"},
    {"exit dialog", "key escape\nwait 1"},
    {"permissions panel", "press Canvas/Levels/Permissions_btn\nwait 1"},
    {"host menu", "call menu_btn_clicked\nwait 1"},
};

// A headless hub on the level screen, then on `screen`.
class Hub {
public:
    explicit Hub(const char* screen) {
        char dir[] = "/tmp/qm-a11y-bench-XXXXXX";
        data_ = mkdtemp(dir);
        sim_ = std::make_unique<qm::Sim>(
            qm::SimConfig{data_, QM_SOURCE_DIR "/assets/scene.json", QM_SOURCE_DIR "/assets/settings.json"}, out_);
        std::istringstream script(std::string("offline\nstart\nwait 3.2\n") + screen + "\n");
        std::ostringstream err;
        if (sim_->run(script, err) != 0) std::abort();
    }
    ~Hub() {
        sim_.reset();
        std::filesystem::remove_all(data_);
    }
    qm::Runtime& runtime() { return *sim_->runtime(); }
    int width() { return sim_->device()->screen_width(); }
    int height() { return sim_->device()->screen_height(); }
    qm::Affine camera() { return qm::camera_transform(width(), height()); }

private:
    std::string data_;
    std::ostringstream out_;
    std::unique_ptr<qm::Sim> sim_;
};

void IdleSync(benchmark::State& state) {
    Hub hub(screens[0].script);
    qm::AccessibilityTree& tree = *hub.runtime().accessibility;
    const auto builds = tree.builds();
    const qm::Affine camera = hub.camera();
    for (auto _ : state) hub.runtime().sync_accessibility(camera, hub.width(), hub.height());
    state.counters["builds"] = static_cast<double>(tree.builds() - builds);
}
BENCHMARK(IdleSync);

void SyncAfterChange(benchmark::State& state) {
    Hub hub(screens[0].script);
    qm::AccessibilityTree& tree = *hub.runtime().accessibility;
    const auto exposes = tree.exposes();
    const qm::Affine camera = hub.camera();
    for (auto _ : state) {
        qm::mark_display_changed();
        hub.runtime().sync_accessibility(camera, hub.width(), hub.height());
    }
    state.counters["exposes"] = static_cast<double>(tree.exposes() - exposes);
}
BENCHMARK(SyncAfterChange);

void Reach(benchmark::State& state) {
    const Screen& screen = screens[state.range(0)];
    state.SetLabel(screen.name);
    Hub hub(screen.script);
    double shown = 0, named = 0;
    for (auto _ : state) {
        qm::GameObject& root = *hub.runtime().world->scene_root();
        shown = static_cast<double>(qm::focus_targets(root, hub.camera(), hub.width(), hub.height()).size());
        named = 0;
        for (const qm::AccessibleNode& n : hub.runtime().accessibility->nodes())
            named += n.role == "button" && !n.name.empty();
    }
    state.counters["shown"] = shown;
    state.counters["named"] = named;
}
BENCHMARK(Reach)->DenseRange(0, 3)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
