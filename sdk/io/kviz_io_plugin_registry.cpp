#include "io/kviz_io_plugin_registry.h"

#include <new>

namespace {

KVizIOPluginRegistry* gRegistry = nullptr;
int gReferenceCount = 0;

}  // namespace

KVizIOPluginRegistry::KVizIOPluginRegistry() = default;

KVizIOPluginRegistry::~KVizIOPluginRegistry() = default;

void KVizIOPluginRegistryAcquire() {
    if (!gRegistry) gRegistry = new (std::nothrow) KVizIOPluginRegistry;
    ++gReferenceCount;
}

void KVizIOPluginRegistryRelease() {
    if (gReferenceCount <= 0) return;
    if (--gReferenceCount > 0) return;
    delete gRegistry;
    gRegistry = nullptr;
}

KVizIOPluginRegistry* KVizIOPluginRegistryGet() {
    return gRegistry;
}

int KVizIOPluginRegistryGetReferenceCount() {
    return gReferenceCount;
}
