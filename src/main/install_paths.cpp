/*
 * Finds the assets folder from the location of the running program, falling back to a built-in
 * path.
 */
#include "main/install_paths.h"

#include <filesystem>
#include <system_error>

namespace qm {

std::string locate_assets_dir(const std::string& executable, const std::string& built_in) {
    if (executable.empty()) return built_in;
    std::error_code ec;
    // Two steps up from the file: /usr/bin/quillmoor gives /usr/share/quillmoor.
    std::filesystem::path installed =
        std::filesystem::path(executable).parent_path().parent_path() / "share" / "quillmoor";
    // Tests for the scene file, so an empty or unrelated folder does not count as an install.
    if (std::filesystem::is_regular_file(installed / "scene.json", ec)) return installed.string();
    return built_in;
}

std::string running_executable() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

}  // namespace qm
