#pragma once

#include "PMonitorInfo.h"

#include <windows.h>

#include <vector>

// The monitor list over an enumeration and a reader of monitor records, so that layouts this
// machine cannot show (several monitors) can be listed too.
using MonitorEnumerator = BOOL(WINAPI*)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
using MonitorInfoReader = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
std::vector<PMonitorInfo> listMonitors(MonitorEnumerator enumerate, MonitorInfoReader read);
