/*
 * Fetches a spreadsheet once at start and lets one of its cells switch off an ad flag. The start
 * routine builds the address from settings, waits frame by frame for the answer, keeps the body in
 * myadjson_text and has one cell picked out of it. If that cell contains the configured keyword,
 * main_RV_netb on the ads manager becomes false; no path here sets it to true.
 */
#include "content/my_ads.h"

#include "ads/ads_manager.h"
#include "app/global.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/json/json.h"
#include "platform/net/http.h"
#include "platform/net/http_reason.h"
#include "platform/net/url_text.h"
#include "platform/settings/settings.h"

using namespace qm;

void My_Ads::describe(TypeBuilder<My_Ads>&) {}

void My_Ads::start() { start_routine(GetSheet()); }

std::string My_Ads::rewarded_cell(const std::string& body) {
    auto doc = JsonValue::parse(body);
    if (!doc) return "";
    // Indexes count from 0: the first sheet's first data block, second row, third value, which is
    // C2 when the block starts at A1.
    JsonValue entered = doc->member("sheets").element(0).member("data").element(0).member("rowData").element(1)
                            .member("values").element(2).member("userEnteredValue");
    // The entered value is the cell's only member, named after its kind (stringValue, numberValue, ...).
    return entered.member_at(0).text();
}

Routine My_Ads::GetSheet() {
    Global = find_global(*this);
    const Settings* settings = services().settings;
    auto setting = [settings](const char* key) { return settings ? settings->get(key) : std::string(); };
    const std::string address = setting("spreadsheet_url") + "/v4/spreadsheets/" +
                                percent_encode(setting("spreadsheet_id")) +
                                "?includeGridData=true&key=" + percent_encode(setting("spreadsheet_api_key"));
    if (!services().http) co_return;
    HttpRequestOptions options;
    options.max_body_bytes = settings ? static_cast<std::uint64_t>(settings->get_number("max_feed_bytes", 0)) : 0;
    std::shared_ptr<HttpRequest> request = services().http->get(address, options);
    while (!request->done()) co_await next_frame();

    // An answer of the service, an error status included, is read; only a request that got none stops here.
    const bool answered = request->error().empty() || request->status() >= 400;
    // For example, a 404 goes on to be parsed, while a request with an error and no such status
    // ends here, leaving myadjson_text and the flag as they were.
    if (!answered) {
        debug_log(concat("spreadsheet: no answer (", reason_for_log(request->error()), ")"));
        co_return;
    }
    myadjson_text = request->text();
    // The body must be taken before this, since the request is let go here.
    request.reset();
    const std::string cell = rewarded_cell(myadjson_text);
    const std::string keyword_a = setting("network_a_keyword");
    // An empty keyword has to be ruled out first: find("") matches at position 0 in every string,
    // so an unset setting would clear the flag.
    if (!keyword_a.empty() && cell.find(keyword_a) != std::string::npos && Global && Global->AdsManager)
        Global->AdsManager->main_RV_netb = false;
}
