#include "platform/desktop/window_memory.h"

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/fs/files.h"

namespace qm {
namespace {

// A kept size outside these is a damaged file or a screen long gone: the window opens at its usual size.
constexpr int smallest = 200;
constexpr int largest = 16384;

std::string place_file(const std::string& data_folder) { return path_join(data_folder, "window.json"); }

bool reasonable(int n) { return n >= smallest && n <= largest; }

}  // namespace

std::optional<WindowPlace> read_window_place(const std::string& data_folder) {
    DiskFiles files;
    auto bytes = files.read_all(place_file(data_folder));
    if (!bytes) return std::nullopt;
    auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto width = doc.find("width"), height = doc.find("height"), maximized = doc.find("maximized");
    if (width == doc.end() || height == doc.end() || !width->is_number_integer() || !height->is_number_integer())
        return std::nullopt;
    WindowPlace place{width->get<int>(), height->get<int>(),
                      maximized != doc.end() && maximized->is_boolean() && maximized->get<bool>()};
    if (!reasonable(place.width) || !reasonable(place.height)) return std::nullopt;
    return place;
}

void keep_window_place(const std::string& data_folder, GtkWindow* window) {
    int width = 0, height = 0;
    // The default size follows the player's resizing and stays the unmaximised size while maximised.
    gtk_window_get_default_size(window, &width, &height);
    if (!reasonable(width) || !reasonable(height)) return;
    const nlohmann::json doc{{"width", width}, {"height", height}, {"maximized", gtk_window_is_maximized(window) != 0}};
    const std::string text = doc.dump(2) + "\n";
    DiskFiles files;
    if (!files.write_atomic(place_file(data_folder), std::vector<std::uint8_t>(text.begin(), text.end())))
        debug_warning(concat("cannot keep the window's size in ", place_file(data_folder)));
}

void apply_window_place(GtkWindow* window, const WindowPlace& place) {
    gtk_window_set_default_size(window, place.width, place.height);
    if (place.maximized) gtk_window_maximize(window);
}

}  // namespace qm
