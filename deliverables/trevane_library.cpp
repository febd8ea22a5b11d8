// Load and unload of the Trevane library: the scene SDK's process-wide tables are built when the
// host loads the library, before any of its entry points can be called, and released when it
// unloads the library.
#include "trevane_library.h"

#include "core/object/kload_time.h"
#include "manager/kviz_sdk_classes.h"

namespace {

__attribute__((constructor)) void TrevaneLibraryLoaded() {
    KVizSdkInitialize();
}

__attribute__((destructor)) void TrevaneLibraryUnloaded() {
    KVizSdkUnload();
}

}  // namespace

const char* TrevaneVersionText() {
    return "2006.11.1";
}
