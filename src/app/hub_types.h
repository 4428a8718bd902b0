// Registers every hub component type with the engine's type table. A type with class-level state declares
// `static void reset_shared_state()`, which the table calls before each run (TypeRegistry::reset_shared_state).
#pragma once

namespace qm {
class TypeRegistry;
}

void register_hub_types(qm::TypeRegistry& registry);
