#pragma once
// The process-wide catalogue of the file formats the SDK reads and writes. It lives from the first
// SDK manager of the process to the last: every manager acquires it when built and releases it
// when destroyed.

class KVizIOPluginRegistry {
public:
    KVizIOPluginRegistry();
    ~KVizIOPluginRegistry();
    KVizIOPluginRegistry(const KVizIOPluginRegistry&) = delete;
    KVizIOPluginRegistry& operator=(const KVizIOPluginRegistry&) = delete;
};

// Creates the registry when none exists, then counts one more user.
void KVizIOPluginRegistryAcquire();
// Counts one user less; the last release destroys the registry. A release without a matching
// acquire does nothing.
void KVizIOPluginRegistryRelease();
// The registry; null while none exists.
KVizIOPluginRegistry* KVizIOPluginRegistryGet();
int KVizIOPluginRegistryGetReferenceCount();
