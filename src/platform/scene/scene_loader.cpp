/*
 * Turns scene JSON into game objects in two passes. The first expands templates and builds the
 * prefabs and then the root, depth first, setting component fields as it goes; references found on
 * the way are queued with their place in the file. The second resolves the queue, when all objects
 * exist, and then the world receives the prefabs and the scene. Faults are thrown as exceptions
 * from any depth, and the entry points turn them into an Error.
 */
#include "platform/scene/scene_loader.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/types.h"
#include "platform/core/world.h"
#include "platform/settings/settings.h"

namespace qm {

namespace {

// Thrown inside the loader from wherever a fault is found; the entry points turn it into their error.
class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace
namespace {

using ojson = nlohmann::ordered_json;

// The object itself is depth 0 and each "use" followed adds one, so depth 16 may still follow a
// "use" and depth 17 fails. A template whose chain of "use" leads back to itself thus ends in an
// error.
constexpr int max_template_depth = 16;

// Holds the state of a single load and serves as the context that field loaders call back into.
// The queue, the path and the report build up and are not cleared, so each load needs a new
// Loader.
class Loader : public FieldContext {
public:
    Loader(World& world, std::string file, const Settings& settings)
        : world_(world), file_(std::move(file)), settings_(settings) {}

    SceneLoadReport load(const std::string& text) {
        // With exceptions turned off, a syntax error comes back as a discarded value, tested on
        // the next line.
        ojson doc = ojson::parse(text, nullptr, false);
        if (doc.is_discarded()) throw SceneError(file_ + ": not valid JSON");
        if (!doc.is_object()) throw SceneError(file_ + ": the scene file is a JSON object");
        for (auto& [key, value] : doc.items())
            if (key != "templates" && key != "prefabs" && key != "root")
                throw SceneError(file_ + ": unknown top-level key '" + key + "'");
        if (doc.contains("templates")) {
            if (!doc["templates"].is_object()) throw SceneError(file_ + ": /templates is an object");
            // Templates must be in place before the first build, which looks them up by name.
            templates_ = doc["templates"];
        }
        std::vector<std::unique_ptr<GameObject>> prefabs;
        if (doc.contains("prefabs")) {
            if (!doc["prefabs"].is_array()) throw SceneError(file_ + ": /prefabs is an array");
            path_ = {"prefabs"};
            for (auto& p : doc["prefabs"]) {
                prefabs.push_back(build(p));
                // The map keeps plain pointers; they stay valid while the vector grows because the
                // objects are held by unique_ptr. When two prefabs share a name, "@Name" finds the
                // later one.
                prefabs_[prefabs.back()->name] = prefabs.back().get();
            }
        }
        if (!doc.contains("root")) throw SceneError(file_ + ": no /root object");
        path_ = {"root"};
        std::unique_ptr<GameObject> root = build(doc["root"]);
        root_ = root.get();
        // Linking comes before the hand-over: if a reference fails, the local owners still hold
        // the objects and the world is given neither prefabs nor scene.
        link();
        for (auto& p : prefabs) world_.add_template(std::move(p));
        world_.set_scene(std::move(root));
        return report_;
    }

    // FieldContext
    void resolve(const std::string& path, GameObject& owner, std::function<void(GameObject&)> done) override {
        // The place is stored as text now, because path_ will have moved on by the time link
        // reports a missing target.
        deferred_.push_back({path, &owner, std::move(done), where()});
    }
    // With a = "x", "p${a}q" has open 1 and close 4, so the key is "a", reading resumes at 5 and
    // the result is "pxq". Inserted values are not scanned again, and a "${" with no closing brace
    // stays as written.
    std::string expand(const std::string& text) override {
        std::string out;
        std::size_t at = 0;
        while (true) {
            std::size_t open = text.find("${", at);
            if (open == std::string::npos) break;
            std::size_t close = text.find('}', open);
            if (close == std::string::npos) break;
            out += text.substr(at, open - at);
            std::string key = text.substr(open + 2, close - open - 2);
            auto value = settings_.find(key);
            if (!value) fail("no setting '" + key + "'");
            out += *value;
            at = close + 1;
        }
        return out + text.substr(at);
    }
    [[noreturn]] void fail(const std::string& message) override {
        throw SceneError(file_ + ": " + where() + ": " + message);
    }
    void warn_unknown_type(const std::string& type_name) override {
        // The set lets each unknown type be reported and logged once, however many objects use it.
        if (!warned_.insert(type_name).second) return;
        report_.unknown_types.push_back(type_name);
        debug_warning(concat(file_, ": component type ", type_name, " is not part of this build; skipped"));
    }
    // owner_ is set just before a component field loads and before a deferred reference completes.
    // The position, scale and size loads do not set it, so it must not be relied on there.
    GameObject& current_owner() override { return *owner_; }

private:
    struct Deferred {
        std::string path;
        GameObject* owner;
        std::function<void(GameObject&)> done;
        std::string where;
    };

    std::string where() const {
        std::string w;
        for (auto& p : path_) w += "/" + p;
        return w;
    }

    // Resolves the template chain first, then lays this object's own keys on top. "use" is removed
    // from the patch, so the result does not name a template again.
    ojson expand_use(const ojson& raw, int depth) {
        if (!raw.is_object()) fail("an object is a JSON object");
        if (!raw.contains("use")) return raw;
        if (depth > max_template_depth) fail("templates nest too deep");
        const ojson& use = raw["use"];
        if (!use.is_string()) fail("\"use\" names a template");
        std::string name = use.get<std::string>();
        if (!templates_.contains(name)) fail("no template '" + name + "'");
        ojson base = expand_use(templates_[name], depth + 1);
        ojson patch = raw;
        patch.erase("use");
        return merge(std::move(base), patch, depth);
    }

    // Lays patch over base: null removes a key, objects merge key by key, and other values, arrays
    // included, replace the old one. Patching {"active": true, "size": [4, 2]} with {"active":
    // null} leaves just the size. An object that base lacks is copied whole, including any nulls
    // inside it.
    ojson merge(ojson base, const ojson& patch, int depth) {
        for (auto& [key, value] : patch.items()) {
            if (value.is_null()) {
                base.erase(key);
            } else if (key == "children" && value.is_array() && base.contains(key) && base[key].is_array()) {
                base[key] = merge_children(base[key], value, depth);
            } else if (value.is_object() && base.contains(key) && base[key].is_object()) {
                base[key] = merge(base[key], value, depth);
            } else {
                base[key] = value;
            }
        }
        return base;
    }

    // Template children A and B patched with B and C give A, the merged B, then C. A patch child
    // that has its own "use" is appended even if its name matches one already there.
    ojson merge_children(const ojson& base, const ojson& patch, int depth) {
        ojson out = ojson::array();
        // Expanded first because a child may get its name from its own template, and the match
        // below needs that name.
        for (auto& b : base) out.push_back(expand_use(b, depth + 1));
        for (auto& p : patch) {
            bool merged = false;
            if (p.is_object() && p.contains("name") && !p.contains("use"))
                for (auto& o : out)
                    if (o.is_object() && o.contains("name") && o["name"] == p["name"]) {
                        o = merge(o, p, depth);
                        merged = true;
                        break;
                    }
            if (!merged) out.push_back(p);
        }
        return out;
    }

    // Field loaders take nlohmann::json, a different type from the order-keeping one used here, so
    // the value is converted by way of its text.
    static nlohmann::json plain(const ojson& v) { return nlohmann::json::parse(v.dump()); }

    Vec3 vec3(const ojson& v, Vec3 fallback) {
        if (v.is_null()) return fallback;
        Vec3 out;
        field_io::load(out, plain(v), *this);
        return out;
    }
    Vec2 vec2(const ojson& v) {
        Vec2 out;
        field_io::load(out, plain(v), *this);
        return out;
    }

    // Builds one object and, by recursion, its children. path_ gains the name on entry and loses
    // it on exit; a failure leaves it as it is, since the message is composed before the throw and
    // the load ends there.
    std::unique_ptr<GameObject> build(const ojson& raw) {
        ojson o = expand_use(raw, 0);
        // The name is not on the path yet, so this error shows the place of the parent.
        if (!o.contains("name") || !o["name"].is_string()) fail("an object needs a \"name\" text");
        std::string name = o["name"].get<std::string>();
        path_.push_back(name);
        static const std::set<std::string> keys = {"name",  "active", "position",   "scale",   "rotation",
                                                   "size",  "pivot",  "components", "children"};
        // Checked after expansion, so a wrong key in a template is reported at the object that
        // uses it, and a template nobody uses is not checked.
        for (auto& [key, value] : o.items())
            if (!keys.count(key)) fail("unknown key '" + key + "'");
        auto object = world_.make_object(name);
        object->local_position = vec3(o.value("position", ojson()), {});
        object->local_scale = vec3(o.value("scale", ojson()), {1, 1, 1});
        object->local_rotation = vec3(o.value("rotation", ojson()), {});
        // Either key alone makes the object a rectangle; the one left out keeps RectShape's
        // default.
        if (o.contains("size") || o.contains("pivot")) {
            RectShape r;
            if (o.contains("size")) r.size = vec2(o["size"]);
            if (o.contains("pivot")) r.pivot = vec2(o["pivot"]);
            object->rect = r;
        }
        if (o.contains("active")) {
            if (!o["active"].is_boolean()) fail("\"active\" is true or false");
            object->set_active(o["active"].get<bool>());
        }
        if (o.contains("components")) {
            if (!o["components"].is_object()) fail("\"components\" is an object of {type: fields}");
            // ojson keeps the order of the file, so components are added in the order written
            // there.
            for (auto& [type_name, fields] : o["components"].items()) add_component(*object, type_name, fields);
        }
        if (o.contains("children")) {
            if (!o["children"].is_array()) fail("\"children\" is an array");
            // Each child is complete, with its own descendants, before its parent adopts it.
            for (auto& c : o["children"]) object->adopt(build(c));
        }
        path_.pop_back();
        return object;
    }

    void add_component(GameObject& object, const std::string& type_name, const ojson& fields) {
        path_.push_back("components");
        path_.push_back(type_name);
        const ComponentType* type = TypeRegistry::instance().find(type_name);
        if (!type) {
            // The fields of an unknown type are not looked at, so mistakes in them go unreported.
            warn_unknown_type(type_name);
        } else {
            if (!fields.is_object()) fail("a component's fields are a JSON object");
            Component& c = object.add_component(type->make(), *type);
            for (auto& [field_name, value] : fields.items()) {
                path_.push_back(field_name);
                auto f = type->fields.find(field_name);
                if (f == type->fields.end()) fail("component " + type_name + " has no field '" + field_name + "'");
                // A field that holds a reference asks for the current owner while it loads, so
                // this must be set first.
                owner_ = &object;
                f->second.load(c, plain(value), *this);
                path_.pop_back();
            }
        }
        path_.pop_back();
        path_.pop_back();
    }

    void link() {
        for (std::size_t i = 0; i < deferred_.size(); ++i) {  // callbacks may defer more
            // A copy, because a callback that defers more may make the vector reallocate and leave
            // a reference dangling.
            Deferred d = deferred_[i];
            // where() puts a slash before each part, so the stored one is cut: "/root/Game1"
            // becomes the single part "root/Game1" and is printed as it was.
            path_ = {d.where.empty() ? std::string() : d.where.substr(1)};
            GameObject* target = nullptr;
            if (!d.path.empty() && d.path[0] == '@') {
                auto it = prefabs_.find(d.path.substr(1));
                if (it != prefabs_.end()) target = it->second;
            } else if (!d.path.empty() && d.path[0] == '/') {
                // "/Canvas/Levels" becomes "Canvas/Levels", searched from the root, so the root's
                // own name is not part of the path. This holds for references inside prefabs too.
                target = root_->find(std::string_view(d.path).substr(1));
            } else {
                target = d.owner->find(d.path);
            }
            if (!target) fail("no object at '" + d.path + "'");
            // Restored because the callback may load or defer on behalf of the object that made
            // the reference.
            owner_ = d.owner;
            d.done(*target);
        }
    }

    World& world_;
    std::string file_;
    const Settings& settings_;
    ojson templates_ = ojson::object();
    std::vector<std::string> path_;
    GameObject* owner_ = nullptr;
    GameObject* root_ = nullptr;
    // Does not own the objects: load's local vector does, until they are handed to the world after
    // linking.
    std::map<std::string, GameObject*> prefabs_;
    std::vector<Deferred> deferred_;
    std::set<std::string> warned_;
    SceneLoadReport report_;
};

}  // namespace

Expected<SceneLoadReport> load_scene_text(World& world, const std::string& text, const std::string& file_label,
                                          const Settings& settings) {
    Loader loader(world, file_label, settings);
    try {
        return loader.load(text);
    } catch (const SceneError& e) {
        return Error{e.what()};
    } catch (const nlohmann::json::exception& e) {
        return Error{file_label + ": " + e.what()};
    }
}

Expected<SceneLoadReport> load_scene_file(World& world, const std::string& path, const Settings& settings) {
    std::ifstream in(path);
    if (!in) return Error{path + ": cannot be read"};
    std::stringstream text;
    text << in.rdbuf();
    // The path doubles as the label that starts the loader's error messages.
    return load_scene_text(world, text.str(), path, settings);
}

}  // namespace qm
