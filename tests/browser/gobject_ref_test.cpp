// The desktop's holders of GLib objects: each reference taken is let go exactly once, a floating one is sunk
// rather than left to whoever adds the object to a parent, a weak one empties when the object goes, and an
// error freed by a later call is not what is reported.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/desktop/gobject_ref.h"

namespace qm::test {
namespace {

// Whether an object has been finalised, seen from GLib's own weak notification.
struct Watch {
    bool gone = false;
    explicit Watch(gpointer object) {
        g_object_weak_ref(G_OBJECT(object), [](gpointer w, GObject*) { static_cast<Watch*>(w)->gone = true; }, this);
    }
};

TEST(GRefHolders, EachReferenceIsLetGoOnceAndAFloatingOneIsSunk) {
    // A floating object made ours: no longer floating, alive while held, finalised when the holder goes.
    auto* floating = static_cast<GInitiallyUnowned*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(floating));
    Watch sunk_watch(floating);
    {
        auto sunk = GRef<GInitiallyUnowned>::sink(floating);
        EXPECT_FALSE(g_object_is_floating(sunk.get()));
        EXPECT_EQ(G_OBJECT(sunk.get())->ref_count, 1u);
    }
    EXPECT_TRUE(sunk_watch.gone);

    // Shared: the second holder's reference is its own; the object lives until both have gone.
    auto owner = GRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    Watch shared_watch(owner.get());
    {
        auto shared = GRef<GObject>::share(owner.get());
        EXPECT_EQ(owner.get()->ref_count, 2u);
    }
    EXPECT_FALSE(shared_watch.gone);
    EXPECT_EQ(owner.get()->ref_count, 1u);

    // Moved: the source is left empty and the one reference goes with the target (a double release would
    // finalise early or warn).
    GRef<GObject> moved = std::move(owner);
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get()->ref_count, 1u);
    GRef<GObject> assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(shared_watch.gone);
    assigned.reset();
    EXPECT_TRUE(shared_watch.gone);
    EXPECT_FALSE(assigned);

    EXPECT_FALSE(GRef<GObject>::share(nullptr));
    EXPECT_FALSE(GRef<GInitiallyUnowned>::sink(nullptr));
}

TEST(GRefHolders, AWeakHolderKeepsNothingAliveAndEmptiesWhenTheObjectGoes) {
    auto first = GRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    auto second = GRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    GWeak<GObject> weak(first.get());
    EXPECT_EQ(first.get()->ref_count, 1u);
    {
        auto held = weak.get();
        EXPECT_EQ(held.get(), first.get());
        EXPECT_EQ(first.get()->ref_count, 2u);
    }
    EXPECT_EQ(first.get()->ref_count, 1u);
    first.reset();
    EXPECT_FALSE(weak.get());
    weak.set(second.get());
    EXPECT_EQ(weak.get().get(), second.get());
    weak.set(nullptr);
    EXPECT_FALSE(weak.get());
    EXPECT_EQ(second.get()->ref_count, 1u);
}

TEST(GRefHolders, AnErrorHolderReportsTheLatestCallsError) {
    GErrorHolder error;
    EXPECT_FALSE(error);
    EXPECT_STREQ(error.message("none"), "none");
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "first");
    EXPECT_STREQ(error.message(), "first");
    // A second call through the same holder: the earlier error is let go, not kept beside the new one.
    GError** again = error.out();
    EXPECT_FALSE(error);
    g_set_error_literal(again, G_IO_ERROR, G_IO_ERROR_FAILED, "second");
    EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_FAILED));
    EXPECT_STREQ(error.message(), "second");

    const GErrorHolder made(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "made"));
    EXPECT_STREQ(made.message(), "made");

    const GText text(g_strdup_printf("%s-%d", "text", 7));
    EXPECT_STREQ(text.get(), "text-7");
}

}  // namespace
}  // namespace qm::test
