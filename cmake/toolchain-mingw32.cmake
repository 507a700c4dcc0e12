# Windows x86 with mingw-w64: built and checked by its exports only (no 32-bit wine here).
set(KESTRUNE_MINGW_TRIPLET i686-w64-mingw32)
set(KESTRUNE_MINGW_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
# Undecorated stdcall names, as the platform resolves the entry points by plain name.
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,--kill-at")
