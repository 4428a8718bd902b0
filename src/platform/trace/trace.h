// What the platform did, for the headless runner to print (`KIND: TEXT`) and for tests to read. Backends and
// engine widgets report here; the desktop runner leaves it empty.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm {

class Trace {
public:
    using Sink = std::function<void(std::string_view kind, std::string_view text)>;
    void set_sink(Sink sink) { sink_ = std::move(sink); }
    void event(std::string_view kind, std::string_view text) const {
        if (sink_) sink_(kind, text);
    }

private:
    Sink sink_;
};

}  // namespace qm
