// A shared library that uses the clipboard layer, loaded and unloaded by the clipboard test as
// the platform loads and unloads the component.
#include "clip/clip.h"

extern "C" __attribute__((visibility("default"))) bool clip_user_set_text(const char* text)
{
    return clip::set_text(text);
}
