/*
 * Answers the house-ad routes from JSON files and pages in one folder. The answer method picks the
 * route and hands placements and units to describe, which scans the network's folder for the id,
 * takes the next creative and returns the description with a page address built from both. The
 * files are read again at each request, so an edit shows without a restart. The only state that
 * changes between requests is the creative counter, shared by both networks. Unusable descriptions
 * or creatives are logged and end as an empty string, which becomes a 404.
 */
#include "house_ads.h"

#include <nlohmann/json.hpp>

#include "http_server.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/net/url_text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A file that cannot be opened gives null and a malformed one gives a discarded value, since
// exceptions are turned off in the parse. Callers therefore test is_object or is_array before
// using the result.
json read_json(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return json();
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str(), nullptr, false);
}

// A page name is one plain file name of the pages folder: nothing that could climb out of it.
bool plain_name(const std::string& name) {
    // Refusing a leading dot rules out "." and ".."; the character check below rules out slashes.
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    return true;
}

// A field of a description or a creative: absent leaves `out` as it is; present, it must be of out's kind
// (a text, or a whole number from 0 to 3600 for the seconds).
bool field(const json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool field(const json& object, const char* key, int& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    // A number written as 5.0 is refused too, as it is stored as a float.
    if (!it->is_number_integer() || *it < 0 || *it > 3600) return false;
    out = it->get<int>();
    return true;
}

// A house-ad file the server cannot use: one line naming it, and the request is answered as no fill.
std::string no_fill(const fs::path& file, const std::string& why) {
    std::cerr << ("quillmoor-content: house ads: " + file.string() + ": " + why + "; answered as no fill\n");
    return {};
}

void answer_json(Response& res, int status, const json& body) { res.text(status, body.dump(), "application/json"); }

}  // namespace

bool HouseAds::knows_game_id(const std::string& id) const {
    // The document is a non-const local, so indexing an absent "game_ids" adds a null to this
    // copy, which is_array then refuses.
    json doc = read_json(folder_ / "network-a.json");
    if (!doc.is_object() || !doc["game_ids"].is_array()) return false;
    for (const json& g : doc["game_ids"])
        if (g.is_string() && g.get<std::string>() == id) return true;
    return false;
}

std::string HouseAds::describe(char network, const std::string& id, const std::string& base) {
    const fs::path dir = folder_ / std::string(1, network);
    const char* key = network == 'a' ? "placement" : "unit";
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop and so no fill, not
    // an exception.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".json") continue;
        json d = read_json(entry.path());
        std::string named;
        if (!d.is_object() || !field(d, key, named)) {
            // The returned empty string is dropped here: one bad file is logged and the search
            // goes on. Once the id has matched, a bad field ends the request instead.
            no_fill(entry.path(), std::string("not a JSON object with a text \"") + key + "\"");
            continue;
        }
        if (named != id) continue;
        std::string format;
        int seconds = 5, skip_after = 3;
        if (!field(d, "format", format) || !field(d, "seconds", seconds) || !field(d, "skip_after", skip_after))
            return no_fill(entry.path(), "\"format\" is not a text or \"seconds\" / \"skip_after\" not a "
                                         "whole number from 0 to 3600");
        const fs::path creatives_file = folder_ / "creatives.json";
        json creatives = read_json(creatives_file);
        if (!creatives.is_array() || creatives.empty()) return no_fill(creatives_file, "not a JSON array of creatives");
        // The counter is atomic and moves on at each use, so with 3 creatives the picks run 0, 1,
        // 2, 0. A creative refused below has still used up its turn.
        const json& c = creatives[next_creative_++ % creatives.size()];
        std::string name, tagline, icon, accent = "#2ec4b6";
        if (!c.is_object() || !field(c, "name", name) || !field(c, "tagline", tagline) || !field(c, "icon", icon) ||
            !field(c, "accent", accent))
            return no_fill(creatives_file, "a creative that is not an object of texts");
        const bool banner = format == "banner";
        // Each text is percent-encoded so that an "&" or "#" in it cannot split the query. The
        // icon is appended straight to the base, so it has to begin with "/" to form a path on
        // this server.
        std::string page = base + "/ads/pages/" + (banner ? "banner.html" : "promo.html") +
                           "?name=" + qm::percent_encode(name) +
                           "&tagline=" + qm::percent_encode(tagline) +
                           "&icon=" + qm::percent_encode(base + icon) +
                           "&accent=" + qm::percent_encode(accent) +
                           "&seconds=" + std::to_string(seconds) +
                           "&skip=" + std::to_string(skip_after);
        d["creative"] = name;
        d["page"] = page;
        return d.dump();
    }
    return {};
}

bool HouseAds::answer(const Request& req, Response& res, const std::string& base) {
    if (req.path == "/ads/a/init") {
        const std::string id = req.param("game_id");
        if (!knows_game_id(id)) answer_json(res, 403, {{"error", "unknown game id"}});
        else answer_json(res, 200, {{"game_id", id}, {"test_mode", req.param("test") == "true"}});
        return true;
    }
    if (req.path == "/ads/a/placement" || req.path == "/ads/b/unit") {
        // Character 5 of "/ads/a/placement" or "/ads/b/unit" is the network letter, which describe
        // uses as the subfolder name.
        std::string body = describe(req.path[5], req.param("id"), base);
        if (body.empty()) answer_json(res, 404, {{"error", "no fill"}});
        else res.text(200, std::move(body), "application/json");
        return true;
    }
    constexpr std::string_view pages = "/ads/pages/";
    // Returning false leaves the response untouched, so the caller can still look the path up
    // among its own files. A bare "/ads/pages/" and names with a further slash go that way.
    if (!req.path.starts_with(pages) || req.path.size() == pages.size() ||
        req.path.find('/', pages.size()) != std::string::npos)
        return false;
    const std::string name = req.path.substr(pages.size());
    std::ifstream in;
    // A refused name leaves the stream closed, so it gets the same 404 as a missing page.
    if (plain_name(name)) in.open(folder_ / "pages" / name, std::ios::binary);
    if (!in.is_open()) {
        res.text(404, "not found");
        return true;
    }
    std::stringstream s;
    s << in.rdbuf();
    res.text(200, s.str(), name.ends_with(".html") ? "text/html; charset=utf-8" : "application/octet-stream");
    return true;
}
