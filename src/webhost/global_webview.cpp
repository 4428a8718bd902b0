// Global's part of the web view host.
#include "app/global.h"
#include "platform/core/log.h"
#include "platform/webview/webview.h"

using namespace qm;

void Global::webview_hide_fun() { collapse_webview(); }

void Global::host_call(std::string domain) {
    debug_log(concat("domain_name", domain));
    website_name = std::move(domain);
}
