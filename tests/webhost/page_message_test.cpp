/*
 * Runs parse_page_message over a table of messages and checks the path before the question mark,
 * whether a name parameter was found, and its percent-decoded value.
 */
#include <gtest/gtest.h>

#include "webhost/web_view.h"

TEST(PageMessage, SplitsPathAndDecodesTheName) {
    struct Case {
        const char* message;
        const char* path;
        // Tells an empty name, as in "?name=", from no name at all; the expected name is "" in
        // both cases.
        bool has_name;
        const char* name;
    } cases[] = {
        {"Quillmoor_1?name=game_init", "Quillmoor_1", true, "game_init"},
        {"Quillmoor_1?x=1&name=Home%5Fbtn&name=other", "Quillmoor_1", true, "Home_btn"},
        {"Quillmoor_1?name=", "Quillmoor_1", true, ""},
        {"Quillmoor_1", "Quillmoor_1", false, ""},
        {"Quillmoor_1?nam=game_end", "Quillmoor_1", false, ""},
        {"Quillmoor_1?name=a%2", "Quillmoor_1", true, "a%2"},
        {"", "", false, ""},
    };
    for (const Case& c : cases) {
        PageMessage m = parse_page_message(c.message);
        EXPECT_EQ(m.path, c.path) << c.message;
        EXPECT_EQ(m.has_name, c.has_name) << c.message;
        EXPECT_EQ(m.name, c.name) << c.message;
    }
}
