// The hub's growable list of 32-bit integers (recent and completed games). It models the list that the save
// file stores, so that a load followed by a save hands back the same capacity and modification counter.
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

class IntList {
public:
    IntList() = default;

    // A list as a file stored it. The values are kept as given, except that a capacity below the item count
    // (which no list can have) is raised to the item count.
    static IntList from_loaded(std::vector<std::int32_t> items, std::int32_t capacity, std::int32_t version);

    std::int32_t size() const { return static_cast<std::int32_t>(items_.size()); }
    bool empty() const { return items_.empty(); }
    // Slots of the stored item array: 0 until the first insertion, then 4, doubled whenever an insertion
    // would exceed it; removal never shrinks it. It is a number only: no memory is held for empty slots.
    std::int32_t capacity() const { return capacity_; }
    // Grows by one with each insertion or removal (wrapping like the stored 32-bit counter).
    std::int32_t version() const { return version_; }

    std::int32_t operator[](std::int32_t index) const { return items_[static_cast<std::size_t>(index)]; }
    const std::vector<std::int32_t>& items() const { return items_; }
    // Index of the first item equal to `value`, or -1.
    std::int32_t index_of(std::int32_t value) const;
    bool contains(std::int32_t value) const { return index_of(value) >= 0; }

    // Inserts before `index` (0 ... size()). False, and nothing changes, when the index is out of range.
    bool insert(std::int32_t index, std::int32_t value);
    void push_front(std::int32_t value) { insert(0, value); }
    void push_back(std::int32_t value) { insert(size(), value); }
    // Removes the item at `index`. False, and nothing changes, when the index is out of range.
    bool remove_at(std::int32_t index);
    // Removes the first item equal to `value`; false when there is none.
    bool remove(std::int32_t value);

    friend bool operator==(const IntList&, const IntList&) = default;

private:
    void touch() { version_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(version_) + 1u); }

    std::vector<std::int32_t> items_;
    std::int32_t capacity_ = 0;
    std::int32_t version_ = 0;
};

}  // namespace qm
