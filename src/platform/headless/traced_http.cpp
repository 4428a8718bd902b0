/*
 * Writes a trace line for each GET, then passes the full address and options on unchanged.
 */
#include "platform/headless/traced_http.h"

#include "platform/net/redact.h"
#include "platform/trace/trace.h"

namespace qm {

std::shared_ptr<HttpRequest> TracedHttp::get(const std::string& url, const HttpRequestOptions& options) {
    trace_.event("http", "GET " + address_without_query(url));
    return inner_->get(url, options);
}

}  // namespace qm
