#pragma once
// The browser's function table, kept by NP_Initialize for every NPN_ forwarder.

#include <npfunctions.h>

extern NPNetscapeFuncs* g_NpnFuncs;
