#include "platform/web/web_clipboard.h"

#include <emscripten.h>

// clang-format off
EM_JS(void, qm_web_copy_text, (const char* text_ptr), {
    var text = UTF8ToString(text_ptr);
    // A hidden, selected text area and the copy command: what a page has without the clipboard API (an
    // insecure origin, an older engine) or when the API refuses.
    var command = function () {
        var area = document.createElement("textarea");
        area.value = text;
        area.setAttribute("readonly", "");
        area.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0";
        var focused = document.activeElement;
        document.body.appendChild(area);
        area.select();
        var copied = false;
        try { copied = document.execCommand("copy"); } catch (e) { copied = false; }
        area.remove();
        if (focused && focused.focus) focused.focus();
        if (!copied) console.warn("quillmoor: the browser did not let the page copy to the clipboard");
        Module.qmCopied = copied ? text : null;
    };
    if (navigator.clipboard && navigator.clipboard.writeText && window.isSecureContext) {
        navigator.clipboard.writeText(text).then(function () { Module.qmCopied = text; }, command);
    } else {
        command();
    }
});
// clang-format on

namespace qm {

void WebClipboard::set_text(const std::string& text) { qm_web_copy_text(text.c_str()); }

}  // namespace qm
