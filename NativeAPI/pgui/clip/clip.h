#pragma once

#include <string>

// A compact clipboard layer: text placed on the system clipboard stays there after the window
// that copied it has gone, until another program takes the clipboard.
namespace clip {

// Places UTF-8 text on the clipboard; false when the clipboard cannot be reached.
bool set_text(const std::string& value);

} // namespace clip
