/*
 * Implements a list of 32-bit integers that carries a capacity and a version beside its items, so
 * a loaded list can keep its stored counters.
 */
#include "app/save/int_list.h"

#include <algorithm>
#include <limits>

namespace qm {

IntList IntList::from_loaded(std::vector<std::int32_t> items, std::int32_t capacity, std::int32_t version) {
    IntList list;
    list.items_ = std::move(items);
    // Capacity never falls below the item count: 5 items stored with capacity 3 get capacity 5.
    list.capacity_ = std::max(capacity, list.size());
    list.version_ = version;
    return list;
}

std::int32_t IntList::index_of(std::int32_t value) const {
    auto it = std::find(items_.begin(), items_.end(), value);
    return it == items_.end() ? -1 : static_cast<std::int32_t>(it - items_.begin());
}

bool IntList::insert(std::int32_t index, std::int32_t value) {
    // An index equal to size() appends; anything beyond it is refused with the list unchanged.
    if (index < 0 || index > size() || size() == std::numeric_limits<std::int32_t>::max()) return false;
    if (size() == capacity_) {
        // The stored list's growth rule: 4 first, then double (clamped to the largest 32-bit count).
        std::int64_t grown = capacity_ == 0 ? 4 : std::int64_t{capacity_} * 2;
        // Doubling in 64 bits avoids overflow: 1073741824 doubles to 2147483648, which is clamped
        // to 2147483647.
        capacity_ = static_cast<std::int32_t>(std::min<std::int64_t>(grown, std::numeric_limits<std::int32_t>::max()));
    }
    items_.insert(items_.begin() + index, value);
    touch();
    return true;
}

bool IntList::remove_at(std::int32_t index) {
    if (index < 0 || index >= size()) return false;
    items_.erase(items_.begin() + index);
    touch();
    return true;
}

bool IntList::remove(std::int32_t value) {
    std::int32_t index = index_of(value);
    // Removes only the first match; an absent value returns false and leaves the list untouched.
    return index >= 0 && remove_at(index);
}

}  // namespace qm
