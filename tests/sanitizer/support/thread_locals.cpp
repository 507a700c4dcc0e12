// A library with 40 bytes of thread-locals, reached through __tls_get_addr as a dlopened
// component's are.
thread_local void* slots[5];

extern "C" __attribute__((visibility("default"))) void* probeThreadLocals()
{
    slots[0] = &slots;
    return &slots[0];
}
