#pragma once
// QUORB_SHADOW_MEMORY is defined under AddressSanitizer and ThreadSanitizer, which
// reserve vast shadow memory: address-space limits and peak memory mean nothing there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORB_SHADOW_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORB_SHADOW_MEMORY 1
#endif
