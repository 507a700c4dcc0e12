#pragma once
// The test COM add-in (TestComAddIn.cpp) as its tests see it: its class, what the environment
// switches and what its journal says.
//
// Two builds: TestComAddIn.dll holds string resource 100 "TestAddIn" (the class name a host
// announces), TestComAddInNoName.dll none. Both register the one class below, for the current
// user only (HKCU\Software\Classes), with DllRegisterServer or DllInstall(TRUE, "user"); wine
// resolves classes from HKLM only, so a test copies the keys there after registering. Tests
// that register it take the ctest resource lock "test_com_addin_registration".
//
// Environment, read by the process's own environment block when asked (a test may change it
// between calls):
//   COMADDIN_JOURNAL  a file (Windows path) every call below appends one line to
//   COMADDIN_WITHOUT  interfaces the object lacks, any of "InitDone", "LanguageExtender",
//                     "LanguageCode", "Locale", separated by commas
//   COMADDIN_FAIL     one add-in operation answering E_FAIL: "Init", "Done", "GetInfo",
//                     "SetLocale", "SetUserInterfaceLanguageCode", "RegisterExtensionAs"
//   COMADDIN_INFO     the text GetInfo puts into element 0 (default "2000"; set but empty: the
//                     element is left alone)
//   COMADDIN_NAME     what RegisterExtensionAs answers (default "TestAddIn")
//   COMADDIN_REPLACE_ARGS  "decimal" or "matrix": a successful call leaves an array of
//                     VT_DECIMAL or a two-dimensional one in place of the arguments
//
// Journal lines (UTF-8):
//   DllInstall <0|1> <command line>      DllRegisterServer      DllUnregisterServer
//   Init <0|1: a connection was given>   Done   GetInfo   RegisterExtensionAs
//   SetLocale <text>                     SetUserInterfaceLanguageCode <text>
//   Events <through> <count> <HRESULT>   after the thread's last ExternalEvent
//   Platform <operation> <through> <HRESULT> <result>
// HRESULTs as 0x%08lX; <result> is the operation's out value: "empty", "null", "true", "false",
// a number or a text.
//
// Methods (English and Russian names), in this order:
//   OutParam(a, out b) → true; writes 5 (I4) into b
//   Defaults(a, b = "def", c = 7) → "a,b,c" as texts
//   None()                           no return value
//   Fail() → answers E_FAIL
//   TypeOf(a) → the VARTYPE of a as a text
//   Events(count, through) → true at once; a thread of the add-in makes count ExternalEvent
//       calls ("TestAddIn", "Event", "0", "1", ...)
//   Platform(operation, through, argument, value) → true at once; a thread of the add-in makes
//       one call on the connection object:
//       through "dispatch": the operation's name through GetIDsOfNames, then Invoke
//           (ExternalEvent: "TestAddIn", "Event", argument; AddError: 1006 (I2), "TestAddIn",
//           argument, E_FAIL (I4); SetStatusLine, RegisterProfileAs: argument;
//           SetEventBufferDepth: argument as given; Read: argument, a VARIANT by reference,
//           no log; Write, setPropVal: argument, value; call: argument, value by reference;
//           getPropVal: argument; GetEventBufferDepth, GetAppMainFrame, GetAppMDIFrame: an I4
//           by reference; any other name: no arguments)
//       through "interface": the callback interface's operation (ExternalEvent, SetStatusLine,
//           ResetStatusLine, SetEventBufferDepth, GetEventBufferDepth, CleanEventBuffer, Read,
//           Write, RegisterProfileAs, AddError (IErrorLog, property name argument), Confirm,
//           Alert (argument as text), GetPlatformInfo ("version|user agent|type"),
//           GetConnectInfo, GetAppMainFrame)
//       through "timer": as "interface", but made by a timer of the calling thread once its loop
//           turns, outside any call of the host's; the library stays loaded until it has fired
// Properties (English and Russian names): ReadWrite (I4 1), ReadOnly ("fixed"), WriteOnly,
// Hidden (neither readable nor writable), Broken (readable and writable, every access E_FAIL).

#include <windows.h>

namespace testcomaddin {

// {269A1E0B-BD71-487E-A26E-7D425A64AE52}
constexpr CLSID kClsid{0x269A1E0B, 0xBD71, 0x487E, {0xA2, 0x6E, 0x7D, 0x42, 0x5A, 0x64, 0xAE, 0x52}};
constexpr const wchar_t* kClsidText = L"{269A1E0B-BD71-487E-A26E-7D425A64AE52}";
constexpr const wchar_t* kProgId = L"AddIn.TestAddIn";
// String resource 100 of the named build.
constexpr const wchar_t* kClassName = L"TestAddIn";

enum Method { OutParam, Defaults, None, Fail, TypeOf, Events, Platform, MethodCount };
enum Prop { ReadWrite, ReadOnly, WriteOnly, Hidden, Broken, PropCount };

} // namespace testcomaddin
