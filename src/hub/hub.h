// What composes the hub out of its subsystems, and knows every one of them: the registration of each hub
// component type with the engine's type table, and the one reset of the class-level state they keep.
#pragma once

namespace qm {
class TypeRegistry;
}

void register_hub_types(qm::TypeRegistry& registry);

// Puts the hub's class-level state back as a fresh process has it: Global's shared state, every component's
// class-level reference to Global and the other class-level fields the components keep. The runtime calls it
// before it loads a scene and after its world is gone, so that no run sees what the one before left, and no
// class-level reference outlives the world whose Global it found.
void reset_hub_state();
