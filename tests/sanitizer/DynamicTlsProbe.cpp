// A library's thread-locals under the leak check at exit, in the heap layout that GCC 12's
// runtime misreads (cmake/AsanOptions.cpp): the loader takes a thread's block of a dlopened
// library with malloc, and here the block starts 16 bytes into a page, the library already
// unloaded. The check must run through; with "leak" the program also leaks 7 bytes, which it
// must still report. Exits 3 when the layout could not be made.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include <unistd.h>

namespace {

constexpr std::size_t kBlockSize = 40; // sizeof the library's thread-locals
constexpr std::uintptr_t kPage = 4096;

// The grooming chunks stay reachable, so only the deliberate leak is reported.
void* g_kept[1 << 16];
std::size_t g_keptCount = 0;

void* volatile g_lost;

// Takes chunks of the block's size until the allocator's next one starts 16 bytes into a page:
// it hands out a size class in address order.
void groom()
{
    void* previous = std::malloc(kBlockSize);
    g_kept[g_keptCount++] = previous;
    while (g_keptCount < sizeof g_kept / sizeof g_kept[0]) {
        void* chunk = std::malloc(kBlockSize);
        g_kept[g_keptCount++] = chunk;
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(chunk);
        const std::uintptr_t step = at - reinterpret_cast<std::uintptr_t>(previous);
        if (at > reinterpret_cast<std::uintptr_t>(previous) && step < 256 && (at + step) % kPage == 16)
            return;
        previous = chunk;
    }
}

} // namespace

int main(int argc, char** argv)
{
    void* library = dlopen(PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto probe = reinterpret_cast<void* (*)()>(dlsym(library, "probeThreadLocals"));
    // Each try on a thread of its own: a thread whose block lies elsewhere ends, and the
    // runtime's note of its block with it; the one that got the layout stays alive until the
    // check at exit.
    bool made = false;
    for (int attempt = 0; attempt < 16 && !made; ++attempt) {
        std::promise<bool> placed;
        std::thread thread([&placed, probe] {
            groom();
            const bool inLayout = reinterpret_cast<std::uintptr_t>(probe()) % kPage == 16;
            placed.set_value(inLayout);
            while (inLayout)
                pause();
        });
        made = placed.get_future().get();
        if (made)
            thread.detach();
        else
            thread.join();
    }
    // As the test host does: the note of the block outlives the library.
    dlclose(library);
    if (!made) {
        std::fprintf(stderr, "no block of the library's thread-locals starts 16 bytes into a page\n");
        return 3;
    }
    if (argc > 1 && std::strcmp(argv[1], "leak") == 0) {
        g_lost = std::malloc(7);
        g_lost = nullptr;
    }
    return 0;
}
