// What both runners share: the settings, the services that do not depend on a display (files, HTTP, tweens,
// remote configuration), the world, type registration and the loading of the scene. A runner adds its own
// backends (audio, input, device, web view) to `services` and its event sources to the world, then starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/a11y/accessibility_tree.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/fs/files.h"
#include "platform/net/http.h"
#include "platform/remote_config/remote_config.h"
#include "platform/settings/settings.h"
#include "platform/core/background.h"
#include "platform/core/main_thread.h"
#include "platform/trace/trace.h"
#include "platform/tween/tweens.h"

namespace qm {

// The project's own assets folder (scene, settings, sounds, images): the installed one beside the executable,
// else the source tree's.
std::string default_assets_dir();

class Runtime {
public:
    explicit Runtime(Settings settings, std::uint32_t tween_seed = 1);
    ~Runtime();

    // Resets the hub's class-level state (reset_hub_state), builds the remote-configuration client (the device must be set), loads
    // the scene and wakes it. A bad scene file is an error naming the file and the place.
    Expected<void> start(const std::string& scene_file);
    void frame(double seconds) { world->frame(seconds); }
    // At the runner's redraw gate: the accessible nodes follow the scene as drawn with `camera`.
    void sync_accessibility(const Affine& camera, int width, int height) {
        if (accessibility) accessibility->sync(camera, width, height);
    }

    Settings settings;
    Trace trace;
    MainQueue main_queue;  // what other threads hand to the main thread; outlives the world
    BackgroundWork background;  // threads of the hub's own; outlives the world, whose jobs end with it
    Services services;
    DiskFiles disk;
    Files* files = &disk;  // tests may put a file layer of their own here before start
    std::unique_ptr<Http> http;
    Tweens tweens;
    std::unique_ptr<RemoteConfig> remote_config;
    std::unique_ptr<World> world;
    std::unique_ptr<AccessibilityTree> accessibility;  // made at start, over services.accessibility
};

// Taps the first control of `paths` (from the scene root) once it is shown, and drops it from the list; for a
// runner's scripted start (the install test plays a level so).
void tap_when_shown(World& world, std::vector<std::string>& paths);

// Registers the engine's and the hub's component types, once per process.
void register_all_types();

}  // namespace qm
