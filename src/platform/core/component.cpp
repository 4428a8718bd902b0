/*
 * Reaches the world and its services through the owning object, so everything here except
 * `type_name`, which falls back to empty text, needs a component already attached to an object.
 */
#include "platform/core/component.h"

#include "platform/core/game_object.h"
#include "platform/core/types.h"
#include "platform/core/world.h"

namespace qm {

World& Component::world() const { return object_->world(); }
Services& Component::services() const { return world().services(); }

const std::string& Component::type_name() const {
    static const std::string none;
    return type_ ? type_->name : none;
}

void Component::invoke(std::string op, double seconds) { world().invoke(*this, std::move(op), seconds); }

void Component::start_routine(Routine routine) { world().start_routine(*this, std::move(routine)); }

}  // namespace qm
