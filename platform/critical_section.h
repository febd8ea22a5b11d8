#pragma once
// Critical sections as the SDK uses them: recursive locks that the owning thread may re-enter.
#include <mutex>

struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};

inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }

// Holds a critical section for the lifetime of a scope.
class KCriticalSectionLock {
public:
    explicit KCriticalSectionLock(CRITICAL_SECTION& section) : mSection(section) {
        EnterCriticalSection(&mSection);
    }
    ~KCriticalSectionLock() { LeaveCriticalSection(&mSection); }
    KCriticalSectionLock(const KCriticalSectionLock&) = delete;
    KCriticalSectionLock& operator=(const KCriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& mSection;
};
