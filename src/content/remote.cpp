#include "content/remote.h"

#include "ads/ads_manager.h"
#include "app/global.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/device/device.h"
#include "platform/remote_config/remote_config.h"
#include "platform/settings/settings.h"
#include "platform/ui/animation.h"
#include "platform/ui/text.h"

using namespace qm;

namespace {

std::string game_key(std::size_t n) { return concat("Game", n); }

enum class Entry { object, array };

// A catalogue value is usable when it is a JSON object. The games' catalogue also needs its first entry, if
// it has any, to be an object; promoted apps are read row by row, so one odd entry costs only its own row.
std::optional<JsonValue> usable_catalogue(const std::string& text, const std::string& key, Entry entry) {
    auto doc = JsonValue::parse(text);
    std::string why = doc.error();
    if (doc && !doc->is_object()) {
        why = "it is not a JSON object";
    } else if (doc && entry == Entry::object && doc->count() > 0 && !doc->member("Game1").is_object()) {
        // {"Game2": {}} ends here, as it has one member but no Game1; "{}" has none, so it passes
        // and yields a catalogue without games.
        why = "its Game1 is not an object";
    } else if (doc) {
        return *std::move(doc);
    }
    debug_error(concat(key, " is not a usable catalogue (", why, "); using the built-in one"));
    return std::nullopt;
}

}  // namespace

void Remote::describe(TypeBuilder<Remote>& t) {
    t.field("Json_Text", &Remote::Json_Text).field("Moregames_Text", &Remote::Moregames_Text);
    t.op("getRemote_value", &Remote::getRemote_value).op("remote_failed", &Remote::remote_failed);
}

void Remote::start() {
    Global = find_global(*this);
    LocalJson_String = Json_Text ? Json_Text->text.get() : std::string();
    if (services().device->reachability() != Reachability::not_reachable) {
        RemoteConfig* config = services().remote_config;
        if (!config) return;
        Ref<Remote> self(this);
        config->set_fetch_completed([self] {
            if (self) self->getRemote_value();
        });
        config->fetch(UserAttributes{}, AppAttributes{});
        return;
    }
    debug_log("Error. Check internet connection!");
    if (Global && Global->Canvas)
        if (GameObject* alert = Global->Canvas->find("Internet_Alert"))
            if (auto* anim = alert->get_component<Animation>()) anim->play();
    invoke("remote_failed", 3.0);
}

void Remote::getRemote_value() {
    RemoteConfig& config = *services().remote_config;
    if (!config.has_values()) {
        debug_error("remote configuration: the fetch failed and no earlier configuration is kept; "
                    "using the built-in catalogue");
        build_offline_games();
        build_offline_promotions();
        if (Global) Global->invoke("game_start", 0.1);
        return;
    }
    const std::string games_json = config.get_json("Games_Json", "{}");
    const std::string rv_text = config.get_text("Main_RV_Ad", "");
    const std::string bta_text = config.get_text("Main_Bta_Ad", "");
    const std::string first_zip = config.get_json("First_Zip", "{}");
    const std::string second_zip = config.get_json("Second_Zip", "{}");
    const std::string third_zip = config.get_json("Third_Zip", "{}");
    Global::update_version = config.get_number("update_version", 0);
    Global::must_update_version = config.get_number("must_update_version", 0);

    const std::string keyword_b = services().settings ? services().settings->get("network_b_keyword") : "";
    if (Global && Global->AdsManager) {
        Global->AdsManager->main_RV_netb = !keyword_b.empty() && rv_text.find(keyword_b) != std::string::npos;
        Global->AdsManager->main_bta_netb = !keyword_b.empty() && bta_text.find(keyword_b) != std::string::npos;
    }

    if (auto games = usable_catalogue(games_json, "Games_Json", Entry::object)) {
        JsonValue first = JsonValue::parse(first_zip).value_or(JsonValue());
        JsonValue second = JsonValue::parse(second_zip).value_or(JsonValue());
        JsonValue third = JsonValue::parse(third_zip).value_or(JsonValue());
        const std::size_t count = games->count();
        Global::games_arr.push_back(1);
        for (std::size_t n = 1; n <= count; ++n) {
            const std::string key = game_key(n);
            JsonValue g = games->member(key);
            Global::games_arr.push_back(CatalogueRow{
                std::to_string(n), g.member("Game_Name").text(), g.member("Icon_Link").text(),
                g.member("Game_Link").text(), first.member(key).member("Version").text(),
                first.member(key).member("Zip_Link").text(), second.member(key).member("Zip_Link").text(),
                third.member(key).member("Zip_Link").text()});
        }
    } else {
        build_offline_games();
    }

    const std::string more = config.get_json("Moregames_Json", "{}");
    if (auto apps = usable_catalogue(more, "Moregames_Json", Entry::array))
        build_promotions(*apps);
    else
        build_offline_promotions();

    if (Global && Global->Canvas)
        if (GameObject* downloader = Global->Canvas->find("Game_Downloader")) downloader->set_active(true);
    if (Global) Global->invoke("game_start", 0.1);
}

void Remote::remote_failed() {
    build_offline_games();
    build_offline_promotions();
    if (Global) Global->invoke("game_start", 0.1);
}

// Checks just that the text parses. On failure it returns before the filler is added, so games_arr
// stays as it was.
void Remote::build_offline_games() {
    LocalJson_String = Json_Text ? Json_Text->text.get() : std::string();
    auto games = JsonValue::parse(LocalJson_String);
    if (!games) {
        debug_error("the built-in catalogue is not JSON; no games");
        return;
    }
    const std::size_t count = games->count();
    Global::games_arr.push_back(1);
    for (std::size_t n = 1; n <= count; ++n) {
        JsonValue g = games->member(game_key(n));
        Global::games_arr.push_back(CatalogueRow{std::to_string(n), g.member("Game_Name").text(),
                                                 g.member("Icon_Link").text(), g.member("Game_Link").text()});
    }
}

void Remote::build_offline_promotions() {
    MoreGames_String = Moregames_Text ? Moregames_Text->text.get() : std::string();
    auto apps = JsonValue::parse(MoreGames_String);
    if (!apps) {
        debug_error("the built-in promoted-app list is not JSON; no promoted apps");
        return;
    }
    build_promotions(*apps);
}

void Remote::build_promotions(const JsonValue& apps) {
    Global::more_games_arr.push_back(1);
    const std::size_t count = apps.count();
    for (std::size_t n = 1; n <= count; ++n) {
        CatalogueRow row{std::to_string(n)};
        JsonValue a = apps.member(game_key(n));
        // An entry that is not an array describes no app: the row holds only its number.
        const std::size_t elements = a.is_array() ? a.count() : 0;
        // Element k lands in column k + 1, after the number: Game2 as ["A", "B", null, "C"] gives
        // the row "2", "A", "B".
        for (std::size_t k = 0; k < elements; ++k) {
            JsonValue e = a.element(k);
            if (e.is_null()) {
                debug_log(concat("break...", n));
                break;
            }
            row.push_back(e.text());
        }
        // Added even when it holds just the number, so that the apps after it keep their index.
        Global::more_games_arr.push_back(std::move(row));
    }
}
