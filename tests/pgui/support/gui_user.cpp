// A shared library that uses the frame and the clipboard layer, linked as the component is,
// loaded and unloaded by the clipboard test as the platform loads and unloads the component.
#include "PGuiFrame.h"

// Copies through the frame.
extern "C" __attribute__((visibility("default"))) bool gui_user_set_text(const char* text)
{
    return PGuiFrame::copyToClipboard(PByteArray(text));
}

// Pictures reach stb_image through the frame: a PNG signature alone does not decode.
extern "C" __attribute__((visibility("default"))) bool gui_user_decode(const unsigned char* data, unsigned long size)
{
    PGuiFrame frame;
    struct nk_image image{};
    const bool made = frame.addImage(image, data, size, 0, 0, 0);
    frame.freeImage(image);
    return made;
}
