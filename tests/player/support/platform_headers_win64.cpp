// Compiled with the 64-bit Windows cross compiler (-fsyntax-only) by a test: the
// static_asserts of types.h then check the Windows layout of the variant record.
#include "AddInDefBase.h"
#include "ComponentBase.h"
#include "IMemoryManager.h"
#include "types.h"

#if !defined(_WIN64)
#error "meant for the 64-bit Windows compiler"
#endif

static_assert(sizeof(tVariant) == 48, "record size");
static_assert(offsetof(tVariant, vt) == 44, "type code offset");
static_assert(offsetof(tVariant, wstrLen) == 8, "length offset");
static_assert(sizeof(WCHAR_T) == 2, "UTF-16 units");
