/*
 * Declares the numeric message codes and the JSON key strings used to build and read every
 * message. Both are fixed by the other side, so changing a number or a spelling breaks the
 * exchange.
 */
#pragma once
// Message kinds and member names of the native-messaging protocol. The browser extension
// speaks these exact texts.

enum MessageType {
    // The codes are explicit and not contiguous: 7, 14 and 16 have no name here, so an added kind
    // needs a number the extension agrees on.
    Init = 0,
    InitResult = 1,
    Call = 2,
    CallResult = 3,
    Describe = 4,
    DescribeResult = 5,
    SetProperty = 6,
    GetProperty = 8,
    GetPropertyResult = 9,
    Destroy = 10,
    Error = 11,
    Quit = 12,
    Data = 13,
    Callback = 15,
    Chunk = 17
};

// The keys must match JSON member names character for character, including the mixed case of
// retVal and userAgent.
constexpr const char* kNameType = "type";
constexpr const char* kNameClsId = "cls_id";
constexpr const char* kNameDestroy = "destroy";
constexpr const char* kNameQueryId = "query_id";
constexpr const char* kNameClsName = "cls_name";
constexpr const char* kNameRetVal = "retVal";
constexpr const char* kNameParams = "params";
constexpr const char* kNameErrorNum = "error_num";
constexpr const char* kNameErrorDescr = "error_descr";
constexpr const char* kNameVersion = "version";
constexpr const char* kNameUserAgent = "userAgent";
constexpr const char* kNameNameSet = "classes_name";
constexpr const char* kNameMethods = "methods";
constexpr const char* kNameProperties = "properties";
constexpr const char* kNameWritableProperties = "writable_properties";
constexpr const char* kNamePropName = "property";
constexpr const char* kNamePropValue = "value";
constexpr const char* kNameMethName = "method";
constexpr const char* kNameCreate = "create";
constexpr const char* kNameData = "data";
constexpr const char* kNameChunkNum = "num";
constexpr const char* kNameChunkCount = "count";
constexpr const char* kNameChunkData = "chunk";
