#pragma once
// The platform information a COM add-in's host hands out, its texts as BSTRs, kept as every
// host keeps its records: unchanged until the host ends, once per distinct answer.

#include "Bstr.h"
#include "ComAddIn.h"
#include "KeptPlatformInfo.h"

using KeptAppInfo = KeptPlatformInfo<comaddin::AppInfo, com::Bstr>;
