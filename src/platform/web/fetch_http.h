// Http for the web builds, over the JavaScript transport of js/fetch_glue.js: the same rules as the native
// client (frame-time time-outs, caps counted as bytes arrive, bodies streamed to a file with SHA-256, Range
// resume validated by ETag or Last-Modified), so the hub sees the same outcomes in either.
#pragma once

#include <memory>

#include "platform/net/http.h"

namespace qm::web {

std::unique_ptr<Http> make_fetch_http(HttpOptions options);

}  // namespace qm::web
