// Reading the scene file: templates, references, bindings, settings in texts, and bad files.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/scene/binding.h"
#include "platform/scene/scene_loader.h"
#include "platform/settings/settings.h"

namespace qm {
namespace {

// Counts awake() calls across both component types, so that a failed load can be shown to have
// started nothing. SetUp resets it for each test.
int woken = 0;

// Records what the bindings do to it. Both take and say overwrite last, so after several calls it
// shows the final one.
struct Target : ComponentOf<Target> {
    std::string label;
    Ref<GameObject> other;
    int hits = 0;
    std::string last;
    void awake() override { ++woken; }
    void poke() { ++hits; }
    void take(GameObject& o) { last = o.name; }
    void say(std::string s) { last = std::move(s); }
};

struct Clicker : ComponentOf<Clicker> {
    std::vector<Binding> on_click;
    void awake() override { ++woken; }
};

class SceneLoaderTest : public ::testing::Test {
protected:
    // Registers once per suite, since the registry is a single shared instance. The names given
    // here are the ones the scene texts use; Future and Later must stay unregistered, because
    // tests rely on them being unknown.
    static void SetUpTestSuite() {
        auto& r = TypeRegistry::instance();
        r.add<Target>("Target")
            .field("label", &Target::label)
            .field("other", &Target::other)
            .op("poke", &Target::poke)
            .op("take", &Target::take)
            .op("say", &Target::say);
        // A custom field supplies two functions: one loads the bindings from JSON, the other
        // redirects the objects they refer to through a Remap.
        r.add<Clicker>("Clicker").custom(
            "on_click", [](Clicker& c, const nlohmann::json& v, FieldContext& ctx) { field_io::load(c.on_click, v, ctx); },
            [](Clicker& c, const Remap& m) { remap_bindings(c.on_click, m); });
    }
    void SetUp() override {
        woken = 0;
        settings.set("greeting", "hello");
    }

    SceneLoadReport load(const std::string& text) {
        auto loaded = load_scene_text(world, text, "test.json", settings);
        // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions returning void.
        // After a failure the caller gets an empty report.
        EXPECT_TRUE(loaded) << loaded.error();
        return loaded ? *loaded : SceneLoadReport{};
    }
    // Only for texts that must fail, as the error is read without checking for success first.
    std::string error_of(const std::string& text) { return load_scene_text(world, text, "test.json", settings).error(); }

    // Declared before world, which is built from it and has to be destroyed before it.
    Services services;
    World world{services};
    Settings settings;
};

TEST_F(SceneLoaderTest, TemplatesReferencesBindingsAndSettings) {
    auto report = load(R"({
      "templates": {"Btn": {"name": "Btn", "size": [100, 50], "pivot": [0, 0.5],
                            "children": [{"name": "Label", "components": {"Target": {"label": "?"}}}]}},
      "prefabs": [{"name": "Panel", "active": false, "components": {"Target": {"other": "Inner"}},
                   "children": [{"name": "Inner"}]}],
      "root": {"name": "Root", "components": {"Target": {"label": "${greeting} world", "other": "@Panel"}},
               "children": [
                 {"use": "Btn", "name": "Game1", "position": [10, 20],
                  "children": [{"name": "Label", "components": {"Target": {"label": "1"}}}],
                  "components": {"Clicker": {"on_click": [
                     {"target": "/", "component": "Target", "op": "take", "arg": "self"},
                     {"target": "/", "component": "Target", "op": "say", "arg": "hi"},
                     {"target": "/", "component": "Future", "op": "x"}]}}}]}
    })");
    // An unknown component type in a binding is reported, not treated as an error, so the load
    // still succeeds.
    EXPECT_EQ(report.unknown_types, std::vector<std::string>{"Future"});
    GameObject& root = *world.scene_root();
    auto* t = root.get_component<Target>();
    EXPECT_EQ(t->label, "hello world");
    ASSERT_TRUE(t->other);
    EXPECT_EQ(t->other->name, "Panel");
    EXPECT_FALSE(t->other->in_scene()) << "a prefab stays beside the scene";

    GameObject* button = root.find("Game1");
    ASSERT_NE(button, nullptr);
    // The file gives two numbers, so z is 0. The size below comes from the template, as the
    // instance sets none.
    EXPECT_EQ(button->local_position, (Vec3{10, 20, 0}));
    EXPECT_EQ(button->rect->size, (Vec2{100, 50}));
    EXPECT_EQ(button->children().size(), 1u) << "the instance's child is laid over the template's by name";
    EXPECT_EQ(button->find("Label")->get_component<Target>()->label, "1");

    auto* clicker = button->get_component<Clicker>();
    ASSERT_EQ(clicker->on_click.size(), 2u) << "the binding to an unknown type is dropped";
    // The bindings run in file order: take stores an object's name in last, then say replaces it
    // with "hi".
    call_bindings(clicker->on_click, *button);
    EXPECT_EQ(t->last, "hi");

    // A copy of the prefab points inside itself, not at the prefab.
    GameObject& copy = world.instantiate(*t->other, &root);
    EXPECT_EQ(copy.get_component<Target>()->other.get(), copy.child("Inner"));
}

TEST_F(SceneLoaderTest, BadFilesNameTheFileAndThePlaceAndStartNothing) {
    // Each text has one mistake and is otherwise sound. The "fly" case includes an empty Target so
    // that only the operation is missing, while the "poke" case leaves Target out.
    struct Case {
        const char* scene;
        const char* expected;
    } cases[] = {
        {"{not json", "test.json: not valid JSON"},
        {R"({"root": {"name": "R", "components": {"Target": {"other": "Missing/Child"}}}})",
         "/root/R/components/Target/other: no object at 'Missing/Child'"},
        {R"({"root": {"name": "R", "components": {"Target": {}, "Clicker": {"on_click": [
            {"target": "/", "component": "Target", "op": "fly"}]}}}})",
         "offers no operation 'fly'"},
        {R"({"root": {"name": "R", "components": {"Target": {"colour": 1}}}})", "has no field 'colour'"},
        {R"({"root": {"name": "R", "components": {"Target": {"label": 5}}}})", "a text is expected"},
        {R"({"root": {"name": "R", "components": {"Target": {"label": "${nope}"}}}})", "no setting 'nope'"},
        {R"({"root": {"name": "R", "children": [{"use": "Nothing", "name": "x"}]}})", "no template 'Nothing'"},
        {R"({"root": {"name": "R", "components": {"Clicker": {"on_click": [
            {"target": "/", "component": "Target", "op": "poke"}]}}}})",
         "has no component Target"},
        {R"({"root": {"nme": "R"}})", "needs a \"name\""},
    };
    // The cases share one world, which works because each failed load leaves it without a scene
    // root.
    for (const Case& c : cases) {
        woken = 0;
        std::string error = error_of(c.scene);
        EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the file name.
        EXPECT_EQ(error.rfind("test.json", 0), 0u) << error;
        EXPECT_EQ(woken, 0) << "nothing half-started: " << c.expected;
        EXPECT_EQ(world.scene_root(), nullptr);
    }
}

TEST_F(SceneLoaderTest, UnknownComponentTypeIsSkippedWithOneWarning) {
    std::vector<std::string> warnings;
    // The sink writes to the local vector by reference, so the old one must be put back before
    // this test returns.
    auto old = set_log_sink([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::warning) warnings.emplace_back(s);
    });
    // Later is used twice, on the parent and on its child, with and without fields, yet just one
    // warning is expected: it is given per type, not per use.
    load(R"({"root": {"name": "R", "components": {"Later": {"x": 1}},
             "children": [{"name": "C", "components": {"Later": {}}}]}})");
    set_log_sink(old);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Later"), std::string::npos);
    EXPECT_NE(world.scene_root(), nullptr);
}

}  // namespace
}  // namespace qm
