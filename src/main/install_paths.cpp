#include "main/install_paths.h"

#include <filesystem>
#include <system_error>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace qm {

std::string locate_assets_dir(const std::string& executable, const std::string& built_in) {
    if (executable.empty()) return built_in;
    std::error_code ec;
    std::filesystem::path installed =
        std::filesystem::path(executable).parent_path().parent_path() / "share" / "quillmoor";
    if (std::filesystem::is_regular_file(installed / "scene.json", ec)) return installed.string();
    return built_in;
}

#ifdef __EMSCRIPTEN__
// Under node the running program is node itself, wherever it is installed: the hub is the script node was
// given, and its install is found from there.
std::string running_executable() {
    char path[4096] = {};
    MAIN_THREAD_EM_ASM(
        {
            var script = typeof process !== 'undefined' && process.argv && process.argv[1];
            stringToUTF8(script ? require("path").resolve(script) : "", $0, $1);
        },
        path, sizeof path);
    return path;
}
#else
std::string running_executable() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}
#endif

}  // namespace qm
