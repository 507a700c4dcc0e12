# Windows x64 with mingw-w64; ctest runs the .exe tests through wine64.
set(KESTRUNE_MINGW_TRIPLET x86_64-w64-mingw32)
set(KESTRUNE_MINGW_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
