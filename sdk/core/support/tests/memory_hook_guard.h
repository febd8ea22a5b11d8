#pragma once
// Test helper: installs allocation hooks that count calls and can be told to fail, and puts the
// previous hooks back when it goes out of scope.

#include <cstdlib>

#include "core/support/kmemory.h"

class MemoryHookGuard {
public:
    MemoryHookGuard() {
        Counters() = {};
        mPrevious = KMemorySetHooks({&Allocate, &ZeroAllocate, &Reallocate, &Release});
    }
    ~MemoryHookGuard() { KMemorySetHooks(mPrevious); }
    MemoryHookGuard(const MemoryHookGuard&) = delete;
    MemoryHookGuard& operator=(const MemoryHookGuard&) = delete;

    struct Calls {
        int allocate = 0;
        int zeroAllocate = 0;
        int reallocate = 0;
        int free = 0;
        // Requests that may still succeed; negative means no limit.
        int successesLeft = -1;
    };
    static Calls& Counters() {
        static Calls calls;
        return calls;
    }
    // Every request after the next n fails (answers null and changes nothing).
    void FailAfter(int n) { Counters().successesLeft = n; }
    void NeverFail() { Counters().successesLeft = -1; }

private:
    static bool Grant() {
        int& left = Counters().successesLeft;
        if (left == 0) return false;
        if (left > 0) --left;
        return true;
    }
    static void* Allocate(std::size_t size) {
        ++Counters().allocate;
        return Grant() ? std::malloc(size) : nullptr;
    }
    static void* ZeroAllocate(std::size_t count, std::size_t size) {
        ++Counters().zeroAllocate;
        return Grant() ? std::calloc(count, size) : nullptr;
    }
    static void* Reallocate(void* pointer, std::size_t size) {
        ++Counters().reallocate;
        return Grant() ? std::realloc(pointer, size) : nullptr;
    }
    static void Release(void* pointer) {
        ++Counters().free;
        std::free(pointer);
    }

    KMemoryHooks mPrevious;
};
