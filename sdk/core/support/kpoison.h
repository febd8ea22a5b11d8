#pragma once
// Under the address sanitizer, an allocator of our own marks the memory it holds but has not
// handed out as poisoned, as the heap does with its freed blocks, so that a block used after it
// went back is caught there too. Without the sanitizer the marks cost nothing.
#if defined(__SANITIZE_ADDRESS__)
#define TREVANE_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREVANE_POISONING 1
#endif
#endif

#ifdef TREVANE_POISONING
#include <sanitizer/asan_interface.h>
#define TREVANE_POISON(start, bytes) ASAN_POISON_MEMORY_REGION(start, bytes)
#define TREVANE_UNPOISON(start, bytes) ASAN_UNPOISON_MEMORY_REGION(start, bytes)
#else
#define TREVANE_POISON(start, bytes) static_cast<void>(0)
#define TREVANE_UNPOISON(start, bytes) static_cast<void>(0)
#endif
