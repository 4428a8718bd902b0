// Reads the scene file into the world. The file is JSON:
//
//   {"templates": {"Name": OBJECT, ...},   shapes that objects start from with "use"
//    "prefabs":   [OBJECT, ...],            objects kept beside the scene for instantiate ("@Name")
//    "root":      OBJECT}                   the scene
//
//   OBJECT = {"use": "Template",            start from that template, then lay this object's keys over it
//             "name": "Game1", "active": true,
//             "position": [x, y(, z)], "scale": [...], "rotation": [...],
//             "size": [w, h], "pivot": [px, py],                 a rectangle (user-interface objects)
//             "components": {"Type": {"field": value, ...}, ...},  in order; one of each type
//             "children": [OBJECT, ...]}                          laid over the template's by name
//
// References are path texts: "/Canvas/Levels" from the scene root, "@Webview_mc" a prefab, anything else
// relative to the component's own object ("" is the object itself). Texts may hold ${key}, replaced by the
// setting `key`. Nothing in the world starts until the whole file has been read and every reference found;
// a bad file is an error naming the file and the offending place.
#pragma once

#include <string>
#include <vector>

#include "platform/core/expected.h"

namespace qm {

class World;
class Settings;

struct SceneLoadReport {
    std::vector<std::string> unknown_types;  // component types skipped, each once
};

Expected<SceneLoadReport> load_scene_file(World& world, const std::string& path, const Settings& settings);
Expected<SceneLoadReport> load_scene_text(World& world, const std::string& text, const std::string& file_label,
                                          const Settings& settings);

}  // namespace qm
