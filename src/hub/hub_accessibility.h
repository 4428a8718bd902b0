// What the hub's controls are called for assistive technology: the level tiles by their number and whether
// they were completed, the sound setting by what it is set to, the icon-only controls by what they do, and
// the live texts (the download bar's, the short alerts).
#pragma once

#include <memory>

#include "platform/a11y/accessibility_tree.h"

std::unique_ptr<qm::AccessibleNames> make_hub_accessible_names();
