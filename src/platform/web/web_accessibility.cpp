/*
 * Packs the accessible nodes into one JSON text and hands the whole list to the page's glue at
 * each call.
 */
#include "platform/web/web_accessibility.h"

#include <nlohmann/json.hpp>

extern "C" {
void qm_a11y_expose(const char* nodes_json);
}

namespace qm {

void WebAccessibility::expose(const std::vector<AccessibleNode>& nodes) {
    nlohmann::json list = nlohmann::json::array();
    // Rows carry no field names, so their order must match the glue's.
    for (const AccessibleNode& n : nodes)
        list.push_back({n.path, n.role, spoken_label(n), n.box.left, n.box.top, n.box.right - n.box.left,
                        n.box.bottom - n.box.top, n.focused});
    qm_a11y_expose(list.dump().c_str());
}

}  // namespace qm
