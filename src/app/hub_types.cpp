/*
 * Defines the hub's type registration call, which leaves the registry unchanged.
 */
#include "app/hub_types.h"

#include "platform/core/types.h"

void register_hub_types(qm::TypeRegistry& /*registry*/) {}
