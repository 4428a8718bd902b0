// How much room a text takes as the renderer lays it out, for components that stack texts of their own
// (the debug console's wrapped lines).
#pragma once

namespace qm {

class Text;

// The height, in layout units, of the text wrapped to `width` layout units (not wrapped when 0). Main thread.
double text_height(const Text& text, double width);

}  // namespace qm
