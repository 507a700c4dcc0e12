#pragma once

// Ordering for copy-on-write holders. A holder that finds itself the only owner of a record
// writes to it in place, but std::shared_ptr::use_count() is a relaxed read: without an
// acquire, the last reads of a holder on another thread that just let go of the record are
// not ordered before those writes. The shared_ptr's decrement is the release; cowAcquire is
// the matching acquire. ThreadSanitizer does not model fences, so the pair is also told to it.

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace player {

// After use_count() answered 1 and before writing to the record in place.
inline void cowAcquire(const void* record)
{
    std::atomic_thread_fence(std::memory_order_acquire);
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(record));
#else
    (void)record;
#endif
}

// Just before a holder lets go of its reference to a record.
inline void cowRelease(const void* record)
{
#if defined(__SANITIZE_THREAD__)
    if (record)
        __tsan_release(const_cast<void*>(record));
#else
    (void)record;
#endif
}

} // namespace player
