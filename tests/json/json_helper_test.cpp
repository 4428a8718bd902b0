// JsonHelper.GetArray: a bare top-level array read through the record reader, for numbers, texts and
// records; what is not such an array reads as empty instead of raising.
#include "content/json_helper.h"

#include <gtest/gtest.h>

namespace {

struct App {
    std::string name;
    int rank = 0;
};

void from_json(const nlohmann::json& j, App& app) {
    j.at("name").get_to(app.name);
    j.at("rank").get_to(app.rank);
}

TEST(JsonHelper, GetArrayReadsABareArray) {
    EXPECT_EQ(JsonHelper::GetArray<int>("[3, 1, 2]"), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(JsonHelper::GetArray<std::string>(R"(["a", "b"])"), (std::vector<std::string>{"a", "b"}));
    auto apps = JsonHelper::GetArray<App>(R"([{"name": "Tidepool", "rank": 1}, {"name": "Ember", "rank": 2}])");
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[1].name, "Ember");
    EXPECT_EQ(apps[1].rank, 2);
    EXPECT_TRUE(JsonHelper::GetArray<int>("[]").empty());
}

TEST(JsonHelper, WhatIsNotAnArrayOfTheTypeReadsAsEmpty) {
    for (const char* text : {"", "[1, 2", R"({"data": [1]})", R"(["one"])", "[1]}, {\"x\": 2", "null"}) {
        EXPECT_TRUE(JsonHelper::GetArray<int>(text).empty()) << text;
    }
    EXPECT_TRUE(JsonHelper::GetArray<App>(R"([{"name": "no rank"}])").empty());
}

}  // namespace
