// Registers the user-interface components (Text, Image, Slider, ScrollView, Button, Animation, Visibility)
// with the engine's type table, under the names and field names the scene file uses.
#pragma once

namespace qm {

class TypeRegistry;

// Safe to call more than once: a registry that has the types already is left as it is.
void register_ui_types(TypeRegistry& registry);

}  // namespace qm
