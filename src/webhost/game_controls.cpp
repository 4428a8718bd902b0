/*
 * Decides each frame which control lies over the running game: the home button, or a card that
 * says why the page failed to load. update() reads the web view's frame and its load failure, has
 * load_failure_text() turn the failure into a sentence, and shows at most one of the two.
 * retry_fun() reloads the page and sets retry_until_, the state it shares with update(): while
 * that time lies ahead the card stays up, and update() alone clears it to -1 and restores the
 * label.
 */
#include "webhost/game_controls.h"

#include "app/global.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/redact.h"
#include "platform/ui/text.h"
#include "platform/webview/webview.h"
#include "webhost/web_view.h"

using namespace qm;

namespace {

// How long the card says "Loading…" after "Try again", however soon the load ends.
constexpr double retry_seconds = 0.8;

// "http://127.0.0.1:8765/pages/Game3/index.html" -> "127.0.0.1:8765".
std::string host_of(const std::string& address) {
    std::string a = address_without_query(address);
    std::size_t start = a.find("://");
    // Skipping the scheme first keeps its own slashes from being taken for the end of the host. In
    // the example "://" is at 4, so start is 7 and the next '/' is at 21. An address without a
    // scheme is read from 0.
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = a.find('/', start);
    std::string host = a.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Credentials in an address are no one's business on screen.
    if (std::size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    return host;
}

// The last two parts of a path or address: "Game3/index.html".
std::string tail_of(const std::string& address) {
    std::string a = address_without_query(address);
    std::size_t last = a.rfind('/');
    // The check for 0 also protects the search below, where last - 1 would wrap round and find the
    // same slash again.
    if (last == std::string::npos || last == 0) return a;
    std::size_t before = a.rfind('/', last - 1);
    return before == std::string::npos ? a : a.substr(before + 1);
}

// Null for a status not listed; the caller then shows the bare number.
const char* status_phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return nullptr;
    }
}

// Accepts a null object, and touches the active state only when it differs, since update() calls
// this every frame.
void set_shown(const Ref<GameObject>& o, bool shown) {
    if (o && o->active_self() != shown) o->set_active(shown);
}

}  // namespace

// Only the host or the last two path parts of an address reach the screen, and free detail text
// goes through redact_text() first.
std::string load_failure_text(const LoadFailure& failure) {
    switch (failure.kind) {
        case LoadError::unreachable:
            return concat("The game's server (", host_of(failure.address),
                          ") could not be reached. Check the connection, then try again.");
        case LoadError::missing_file:
            return concat("The game's files are missing from this computer (", tail_of(failure.address), ").");
        case LoadError::http_status: {
            // 404 reads "answered with an error: 404 Not Found."; 418, which has no phrase here,
            // reads "answered with an error: 418."
            const char* phrase = status_phrase(failure.status);
            return concat("The game's server answered with an error: ", failure.status,
                          phrase ? concat(" ", phrase) : std::string(), ".");
        }
        case LoadError::other:
            break;
    }
    return failure.detail.empty() ? std::string("The game's page could not be opened.")
                                  : concat("The game's page could not be opened: ", redact_text(failure.detail));
}

void Game_Controls::describe(TypeBuilder<Game_Controls>& t) {
    t.field("home_btn", &Game_Controls::home_btn)
        .field("load_failed_mc", &Game_Controls::load_failed_mc)
        .field("load_failed_text", &Game_Controls::load_failed_text)
        .op("retry_fun", &Game_Controls::retry_fun);
}

// Follows the game view every frame: both controls belong to a game that fills the screen, and give way to
// the hub's own panels whenever those collapse the view.
void Game_Controls::update() {
    // Null when there is no web view; everything below then comes out false and both controls are
    // hidden.
    EmbeddedWebView* view = Global::webview_exists() ? Global::GlobalwebView.get() : nullptr;
    const bool game_shown = view && view->frame().width > 0 && view->frame().height > 0;
    // A pointer to the view's own optional, so reading the failure takes two dereferences.
    // `failed` is true only when both hold something, which makes `**failure` valid below.
    const std::optional<LoadFailure>* failure = view ? &view->load_failure() : nullptr;
    const bool failed = game_shown && failure && failure->has_value();
    if (failed && load_failed_text) {
        std::string text = load_failure_text(**failure);
        if (load_failed_text->text != text) load_failed_text->text = std::move(text);
    }
    // A negative retry_until_ means no retry is running. A press at 10.0 sets it to 10.8, and the
    // retry lasts while the clock is below that.
    const bool retrying = game_shown && retry_until_ >= 0 && world().time().unscaled_time < retry_until_;
    if (retrying) world().request_frame_in(retry_until_ - world().time().unscaled_time);  // the label goes back then
    // Reached when the time is up, but also when the view collapses in the middle of a retry,
    // which ends it early.
    if (!retrying && retry_until_ >= 0) {
        retry_until_ = -1;
        set_retry_label("Try again");
    }
    // A reload may clear the failure at once; `retrying` keeps the card up until the time is over,
    // so that "Loading…" does not just flash by.
    set_shown(load_failed_mc, failed || retrying);
    // A page that draws a home button of its own has said so: one is enough.
    set_shown(home_btn, game_shown && !failed && !retrying && !WebView::page_home_btn);
}

// Does nothing when the card, its label or the label's Text component is absent.
void Game_Controls::set_retry_label(const char* text) {
    GameObject* label = load_failed_mc ? load_failed_mc->find("Retry_btn/Label") : nullptr;
    if (auto* t = label ? label->get_component<Text>() : nullptr) t->text = text;
}

void Game_Controls::retry_fun() {
    // A second press during the wait is ignored, so it neither reloads again nor extends the time.
    if (!Global::webview_exists() || retry_until_ >= 0) return;
    // Must use the same unscaled clock that update() compares against.
    retry_until_ = world().time().unscaled_time + retry_seconds;
    set_retry_label("Loading…");
    Global::GlobalwebView->reload();
}
