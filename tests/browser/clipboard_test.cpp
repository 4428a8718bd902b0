// The desktop clipboard puts the text on the display's clipboard, whole, as the window's own content.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "browser_hub.h"
#include "platform/desktop/desktop_clipboard.h"

namespace qm::test {
namespace {

TEST(DesktopClipboard, PutsTheWholeTextOnTheDisplaysClipboard) {
    if (!browser_available()) GTEST_SKIP() << "no display";
    GtkWidget* window = gtk_window_new();
    DesktopClipboard clipboard(window);
    // Line breaks, a tab and a two-byte UTF-8 character are in the text so that a cut or
    // re-encoded copy would differ.
    const std::string text = "0.03 warning: first line\n4.02 error: second, with \u00e9 and a tab\t\n";
    clipboard.set_text(text);
    // GDK returns a provider here only while this process owns the clipboard, and null otherwise,
    // so the text can be read back without running the main loop.
    GdkContentProvider* content = gdk_clipboard_get_content(gtk_widget_get_clipboard(window));
    ASSERT_NE(content, nullptr) << "the clipboard holds our own content";
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    ASSERT_TRUE(gdk_content_provider_get_value(content, &value, nullptr));
    // The string belongs to the GValue, so it is copied for the comparison before the unset.
    EXPECT_EQ(std::string(g_value_get_string(&value)), text);
    g_value_unset(&value);
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace qm::test
