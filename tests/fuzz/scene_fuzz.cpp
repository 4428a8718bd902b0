// The scene loader on any text: loaded (and run for a few frames) or refused with an error, never a crash.
// Only the engine's own component types are known here; hub types in the text are skipped as unknown, since
// the hub's components expect the project's scene, not any scene.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_hub.h"
#include "platform/core/world.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/register.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        qm::fuzz::silence_log();
        qm::register_ui_types(qm::TypeRegistry::instance());
        return true;
    }();
    (void)once;
    qm::Settings settings;
    settings.set("greeting", "hello ${greeting}");
    qm::Services services;
    services.settings = &settings;
    qm::World world(services);
    if (!qm::load_scene_text(world, std::string(reinterpret_cast<const char*>(data), size), "fuzz.json", settings))
        return 0;
    for (int i = 0; i < 3; ++i) world.frame(1.0 / 60.0);
    return 0;
}
