#pragma once
// Plug-in records and codes of the browser plug-in interface (our own declarations: only what
// the plug-in uses).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char NPBool;
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;

#define NPERR_NO_ERROR 0
#define NPERR_GENERIC_ERROR 1
#define NPERR_INVALID_FUNCTABLE_ERROR 3
#define NPERR_OUT_OF_MEMORY_ERROR 5
#define NPERR_INCOMPATIBLE_VERSION_ERROR 8

#define NP_VERSION_MAJOR 0
#define NP_VERSION_MINOR 22

// One plug-in instance: the plug-in's private data and the browser's.
typedef struct _NPP {
    void* pdata;
    void* ndata;
} NPP_t;
typedef NPP_t* NPP;

typedef struct _NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
} NPRect;

typedef void* NPRegion;

typedef struct _NPWindow {
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    int32_t type;
} NPWindow;

typedef struct _NPSavedData {
    int32_t len;
    void* buf;
} NPSavedData;

typedef struct _NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;
    uint32_t lastmodified;
    void* notifyData;
    const char* headers;
} NPStream;

typedef struct _NPByteRange {
    int32_t offset;
    uint32_t length;
    struct _NPByteRange* next;
} NPByteRange;

typedef struct _NPPrint {
    uint16_t mode;
    void* print;
} NPPrint;

typedef void NPEvent;

// What the browser asks of the plug-in.
typedef enum {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginNeedsXEmbed = 14,
    NPPVpluginScriptableNPObject = 15
} NPPVariable;

// What the plug-in asks of the browser.
typedef enum {
    NPNVWindowNPObject = 15
} NPNVariable;

typedef enum {
    NPNURLVCookie = 501,
    NPNURLVProxy
} NPNURLVariable;

#ifdef __cplusplus
}
#endif
