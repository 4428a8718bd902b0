// Registers every hub component type with the engine's type table, and resets the hub's class-level state
// to its process-start values. Runners call them once, at start.
#pragma once

namespace qm {
class TypeRegistry;
}

void register_hub_types(qm::TypeRegistry& registry);
void reset_hub_state();
