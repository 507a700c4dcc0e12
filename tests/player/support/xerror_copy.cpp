// A library built from the X error filter's source, linked as the component is (only its entries
// global): loaded from two paths, it gives a process two copies of the filter, as two copies of
// the component would.
#include "PXErrorHandler_p_lin_x11.h"

#define XERROR_COPY_ENTRY extern "C" __attribute__((visibility("default")))

XERROR_COPY_ENTRY void xerror_copy_watch(Display* display)
{
    watchXErrors(display);
}

XERROR_COPY_ENTRY void xerror_copy_forget(Display* display)
{
    forgetXErrors(display);
}

XERROR_COPY_ENTRY bool xerror_copy_drew(Display* display)
{
    return drewXError(display);
}
