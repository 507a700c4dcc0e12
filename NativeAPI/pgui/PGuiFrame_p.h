#pragma once

#include "PGuiStyle.h"
#include "PString.h"

#include <memory>

struct nk_context;

// The back end's record of a frame; each window system's back end defines it.
struct PGuiFrameNative;
struct PGuiFrameNativeDeleter
{
    void operator()(PGuiFrameNative* native) const;
};
PGuiFrameNative* newFrameNative();

// Inside a catch block: whether the exception being handled is a frame's close request, a PError
// of code 0 (no error), as the dialogs throw it from their close button.
bool isCloseRequest();

struct PGuiFramePrivate
{
    explicit PGuiFramePrivate(int param) : param(param) {}

    nk_context* context = nullptr;
    std::unique_ptr<PGuiFrameNative, PGuiFrameNativeDeleter> native;
    int param; // kept for the caller, read by no back end
    bool visible = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    PString title;
    PGuiStyle style;
};
