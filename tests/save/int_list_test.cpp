/*
 * Pins down a list of integers that also carries a capacity and a modification counter, both of
 * which the save file stores. Each successful insertion or removal adds one to the version, and a
 * refused one leaves it alone. Capacity grows by doubling and isn't given back on removal, so the
 * tests compare it and the version as strictly as the items.
 */
#include "app/save/int_list.h"

#include <gtest/gtest.h>

using qm::IntList;

TEST(IntList, NewListHasNoCapacityAndVersionZero) {
    IntList list;
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.capacity(), 0);
    EXPECT_EQ(list.version(), 0);
    EXPECT_EQ(list.index_of(3), -1);
}

TEST(IntList, CapacityStartsAtFourAndDoubles) {
    IntList list;
    std::vector<std::int32_t> capacities;
    for (int i = 1; i <= 33; ++i) {
        list.push_back(i);
        capacities.push_back(list.capacity());
    }
    // The vector holds the capacity after each insertion, so entry n - 1 belongs to n items: the
    // fifth insertion moves it from 4 to 8, the thirty-third from 32 to 64.
    for (int n = 1; n <= 33; ++n) {
        std::int32_t expected = n <= 4 ? 4 : n <= 8 ? 8 : n <= 16 ? 16 : n <= 32 ? 32 : 64;
        EXPECT_EQ(capacities[static_cast<std::size_t>(n - 1)], expected) << "after " << n << " insertions";
    }
    EXPECT_EQ(list.version(), 33);
}

TEST(IntList, RemovalNeverShrinksAndCountsAsModification) {
    IntList list;
    for (int i = 0; i < 5; ++i) list.push_front(i);
    EXPECT_EQ(list.items(), (std::vector<std::int32_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(list.capacity(), 8);
    while (list.size() > 0) ASSERT_TRUE(list.remove_at(0));
    EXPECT_EQ(list.capacity(), 8);
    // Five insertions and five removals.
    EXPECT_EQ(list.version(), 10);
}

TEST(IntList, InsertRemoveAndFind) {
    IntList list;
    list.push_back(7);
    list.push_back(9);
    EXPECT_TRUE(list.insert(1, 8));
    EXPECT_EQ(list.items(), (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_EQ(list[2], 9);
    EXPECT_EQ(list.index_of(9), 2);
    EXPECT_TRUE(list.remove(8));
    EXPECT_FALSE(list.remove(8));
    EXPECT_EQ(list.items(), (std::vector<std::int32_t>{7, 9}));
    EXPECT_EQ(list.version(), 4);
}

TEST(IntList, OutOfRangeChangesNothing) {
    IntList list;
    list.push_back(1);
    EXPECT_FALSE(list.insert(2, 5));
    EXPECT_FALSE(list.insert(-1, 5));
    EXPECT_FALSE(list.remove_at(1));
    EXPECT_FALSE(list.remove_at(-1));
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.version(), 1);
}

TEST(IntList, MoveToFrontAsTheGameFlowDoes) {
    IntList list;
    for (int g : {3, 5, 3}) {
        // The second 3 is found at index 1, behind 5, so it is removed and put in front. A number
        // already in front is skipped, which leaves the version unchanged.
        std::int32_t at = list.index_of(g);
        if (at == 0) continue;
        if (at > 0) list.remove_at(at);
        list.push_front(g);
    }
    EXPECT_EQ(list.items(), (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(list.version(), 4);  // insert 3, insert 5, remove 3, insert 3
}

TEST(IntList, FromLoadedKeepsWhatWasStored) {
    IntList list = IntList::from_loaded({4, 2}, 16, 77);
    EXPECT_EQ(list.items(), (std::vector<std::int32_t>{4, 2}));
    EXPECT_EQ(list.capacity(), 16);
    EXPECT_EQ(list.version(), 77);
    list.push_back(1);
    // The third item fits into the loaded 16 slots, so only the version moves.
    EXPECT_EQ(list.capacity(), 16);
    EXPECT_EQ(list.version(), 78);

    // A stored capacity that is not a power of two keeps growing by doubling.
    IntList odd = IntList::from_loaded({1, 2, 3}, 3, 0);
    odd.push_back(4);
    EXPECT_EQ(odd.capacity(), 6);

    // No list holds more items than its capacity.
    EXPECT_EQ(IntList::from_loaded({1, 2, 3}, 1, 0).capacity(), 3);
}

TEST(IntList, VersionWrapsLikeTheStoredCounter) {
    IntList list = IntList::from_loaded({}, 0, 2147483647);
    list.push_back(1);
    // Written as a subtraction because 2147483648 doesn't fit an int, so its negation wouldn't be
    // an int literal.
    EXPECT_EQ(list.version(), -2147483647 - 1);
}
