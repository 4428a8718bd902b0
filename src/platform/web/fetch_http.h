// Http for the web builds, over the JavaScript transport of js/fetch_glue.js, which only moves bytes: what
// becomes of an answer (its head, the caps, the body file and its Range resume, the outcome and its text) is
// net/http_answer's, as natively, and the frame-time time-outs are net/transfer_clock's, so the hub sees
// the same outcomes in either.
#pragma once

#include <memory>

#include "platform/net/http.h"

namespace qm::web {

std::unique_ptr<Http> make_fetch_http(HttpOptions options);

}  // namespace qm::web
