#include "main/runtime.h"

#include "app/global.h"
#include "app/key_focus.h"
#include "console/console.h"
#include "hub/hub.h"
#include "hub/hub_accessibility.h"
#include "main/install_paths.h"
#include "platform/core/types.h"
#include "platform/device/device.h"
#include "platform/net/redact.h"
#include "platform/scene/scene_loader.h"
#include "platform/settings/http_settings.h"
#include "platform/ui/button.h"
#include "platform/ui/register.h"
#include "platform/webview/webview.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/fetch_http.h"
#endif

#ifndef QM_ASSETS_DIR
#define QM_ASSETS_DIR "assets"
#endif

namespace qm {

std::string default_assets_dir() {
    // Looked up once per process; later calls return the same folder.
    static const std::string dir = locate_assets_dir(running_executable(), QM_ASSETS_DIR);
    return dir;
}

void tap_when_shown(World& world, std::vector<std::string>& paths) {
    GameObject* root = world.scene_root();
    GameObject* target = root && !paths.empty() ? root->find(paths.front()) : nullptr;
    Button* button = target ? target->get_component<Button>() : nullptr;
    if (button && target->active_in_hierarchy()) {
        paths.erase(paths.begin());
        button->click();
    }
    if (!paths.empty()) world.request_frame();  // it looks again in the next
}

void register_all_types() {
    static bool done = false;
    if (done) return;
    done = true;
    TypeRegistry& registry = TypeRegistry::instance();
    register_ui_types(registry);
    registry.add<EmbeddedWebView>("EmbeddedWebView");
    register_hub_types(registry);
}

Runtime::Runtime(Settings s, std::uint32_t tween_seed) : settings(std::move(s)), tweens(tween_seed) {
    mark_main_thread(thread_checks_wanted());
    HttpOptions options = http_options_from(settings);
    // No body is larger than the largest package; the smaller kinds pass caps of their own.
    options.max_body_bytes = static_cast<std::uint64_t>(
        settings.get_number("max_package_bytes", static_cast<double>(options.max_body_bytes)));
    // The feed's key travels in a query; registered here, before anything runs, it is masked in every output.
    add_secret(settings.get("spreadsheet_api_key"));
#ifdef __EMSCRIPTEN__
    http = web::make_fetch_http(options);
#else
    http = make_curl_http(options);
#endif
    services.settings = &settings;
    services.http = http.get();
    services.tweens = &tweens;
    services.trace = &trace;
    services.background = &background;
    services.main_queue = &main_queue;
    world = std::make_unique<World>(services);
}

Runtime::~Runtime() {
    accessibility.reset();  // it names the world's objects to the backend
    world.reset();  // components first: they hold requests and sources of the services below
    background.wait_idle(60000);  // jobs still running use the file layer below
    reset_hub_state();  // what that world's components kept at class level, its Global's state included
}

Expected<void> Runtime::start(const std::string& scene_file) {
    register_all_types();
    reset_hub_state();
    services.files = files;
    std::string folder = services.device ? services.device->data_folder() : std::string(".");
    remote_config = std::make_unique<HttpRemoteConfig>(*http, *files, settings.get("remote_config_url"),
                                                       path_join(folder, "remote-config.cache.json"),
                                                       static_cast<std::uint64_t>(settings.get_number("max_config_bytes", 0)),
                                                       settings.get_number("remote_config_deadline", 30));
    services.remote_config = remote_config.get();
    world->add_event_source([this] {
        http->pump(world->time().unscaled_delta);
        remote_config->poll(world->time().unscaled_delta);
    });
    // Transfers count their time-outs in frame time and jobs report through atomics read each frame: a
    // runner that sleeps keeps the frames coming while either is under way.
    world->add_activity([this] { return http->in_flight() || background.busy(); });
    tweens.attach(*world);
    if (auto loaded = load_scene_file(*world, scene_file, settings); !loaded) return Error{loaded.error()};
    install_console(*world);
    install_key_focus(*world);
    accessibility = std::make_unique<AccessibilityTree>(*world, services.accessibility, make_hub_accessible_names());
    return {};
}

}  // namespace qm
