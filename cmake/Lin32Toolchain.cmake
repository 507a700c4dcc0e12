# The 32-bit Linux build on a 64-bit Debian machine: Debian's multilib compiler with -m32, and
# the i386 libraries and their CMake and pkg-config files from multiarch.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
