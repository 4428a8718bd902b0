// Text heights for the web build, which has no pango: lines are broken at spaces the way the page's canvas
// lays them out, with widths measured by the page's canvas when there is one, else estimated from the font
// size (under node), so that the debug console stacks its lines alike.
#include <emscripten.h>

#include <string>

#include "platform/ui/text.h"
#include "platform/ui/text_metrics.h"

// clang-format off
EM_JS(double, qm_text_width, (const char* text, double size, int bold, const char* font), {
    var s = UTF8ToString(text);
    if (typeof document !== "undefined") {
        var canvas = Module.qmMeasureCanvas || (Module.qmMeasureCanvas = document.createElement("canvas"));
        var c = canvas.getContext("2d");
        c.font = (bold ? "bold " : "") + size + "px " + UTF8ToString(font) + ", sans-serif";
        return c.measureText(s).width;
    }
    return Array.from(s).length * size * 0.55;
});
// clang-format on

namespace qm {

double text_height(const Text& text, double width) {
    const std::string& body = text.text;
    const double size = text.font_size;
    if (body.empty() || size <= 0) return 0;
    const double line_height = size * 1.17;
    auto measure = [&](const std::string& s) {
        return qm_text_width(s.c_str(), size, text.bold ? 1 : 0, text.font.get().c_str());
    };
    int lines = 0;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        const std::string paragraph = body.substr(start, end - start);
        ++lines;
        if (width > 0) {
            std::string line;
            std::size_t at = 0;
            while (at < paragraph.size()) {
                std::size_t space = paragraph.find(' ', at);
                if (space == std::string::npos) space = paragraph.size();
                const std::string word = paragraph.substr(at, space - at);
                const std::string tried = line.empty() ? word : line + " " + word;
                if (!line.empty() && measure(tried) > width) {
                    ++lines;
                    line = word;
                } else {
                    line = tried;
                }
                at = space + 1;
            }
        }
        start = end + 1;
    }
    return lines * line_height;
}

}  // namespace qm
