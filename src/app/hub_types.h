// Registers every hub component type with the engine's type table. Runners call it once, at start.
#pragma once

namespace qm {
class TypeRegistry;
}

void register_hub_types(qm::TypeRegistry& registry);
