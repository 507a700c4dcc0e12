// The runtime options of every program of the AddressSanitizer build, however it is started
// (ctest, a test that starts the browser host, by hand). ASAN_OPTIONS and LSAN_OPTIONS override
// them flag by flag: a flag they name takes their value, one of these too.
//
// intercept_tls_get_addr=0: GCC 12's runtime notes each thread's block of a dlopened library's
// thread-locals at its first __tls_get_addr, and the leak check at exit scans the noted range of
// every thread still alive, also after the library's dlclose. The range is a guess: glibc takes
// the block with malloc, and a block that starts 16 bytes into a page is taken for an old
// glibc's block with its size and start in front of it, so ASan's own chunk header is read as
// the range (some 160 GiB from address 0x4a3) and the check dies ("Tracer caught signal 11").
// Where a block starts is the heap's layout, which any path or change moves. Every other block
// is noted as empty, so the notes never add anything to scan: the check reaches the blocks
// anyway, as the loader's allocations and through each thread's vector of blocks.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
