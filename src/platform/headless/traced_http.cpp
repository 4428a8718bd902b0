#include "platform/headless/traced_http.h"

#include "platform/net/redact.h"
#include "platform/trace/trace.h"

namespace qm {

std::shared_ptr<HttpRequest> TracedHttp::get(const std::string& url) {
    trace_.event("http", "GET " + address_without_query(url));
    return inner_->get(url);
}

std::shared_ptr<HttpRequest> TracedHttp::get_with_headers(const std::string& url,
                                                          const std::vector<std::string>& headers) {
    trace_.event("http", "GET " + address_without_query(url));
    return inner_->get_with_headers(url, headers);
}

}  // namespace qm
