#pragma once
// ThreadSanitizer sees only instrumented code: what OpenSSL's assembly reads and writes
// is invisible to it, so a buffer handed to a side thread too early would go unreported.
// Under it, the calls into such code announce the memory they touch; elsewhere these
// functions are empty.
#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#define QUORB_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORB_TSAN 1
#endif
#endif

#ifdef QUORB_TSAN
// Exported by the ThreadSanitizer runtime; its public header does not declare them.
extern "C" void __tsan_read_range(void* addr, unsigned long size);
extern "C" void __tsan_write_range(void* addr, unsigned long size);
#endif

namespace quorb {

inline void announce_read(const void* data, std::size_t size) {
#ifdef QUORB_TSAN
    if (size > 0) __tsan_read_range(const_cast<void*>(data), size);
#else
    (void)data;
    (void)size;
#endif
}

inline void announce_write(void* data, std::size_t size) {
#ifdef QUORB_TSAN
    if (size > 0) __tsan_write_range(data, size);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace quorb
