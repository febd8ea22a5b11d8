// The writer of an export: chosen among the writer entries by the file's extension.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "io/kviz_io_plugin_registry.h"
#include "plugin/export/export_converter.h"

namespace {

const char* const kAsciiVizDescription = "VIZ ascii (*.viz)";

// The text after the last '.' of the file's own name; null when it has none.
const char* Extension(const char* fileName) {
    const char* dot = std::strrchr(fileName, '.');
    const char* slash = std::strrchr(fileName, '/');
    return dot && (!slash || dot > slash) ? dot + 1 : nullptr;
}

}  // namespace

int FindWriterForFileName(const char* fileName, bool ascii) {
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    const char* extension = fileName ? Extension(fileName) : nullptr;
    if (!registry || !extension) return -1;
    for (int index = 0; index < registry->GetWriterCount(); ++index) {
        const char* known = registry->GetWriterExtension(index);
        if (!known || strcasecmp(known, extension) != 0) continue;
        if (ascii && strcasecmp(known, "viz") == 0) return registry->FindWriterByDescription(kAsciiVizDescription);
        return index;
    }
    return -1;
}

bool IsVizWriterFor(const char* fileName, bool ascii) {
    const int writer = FindWriterForFileName(fileName, ascii);
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    return writer >= 0 && registry && registry->IsNativeWriter(writer);
}

KString KnownWriterExtensions() {
    // The VIZ format has several writers of one extension: each extension is named once.
    std::vector<std::string> seen;
    const KVizIOPluginRegistry* registry = KVizIOPluginRegistryGet();
    for (int index = 0; registry && index < registry->GetWriterCount(); ++index) {
        const char* known = registry->GetWriterExtension(index);
        if (known && std::find(seen.begin(), seen.end(), known) == seen.end()) seen.emplace_back(known);
    }
    KString list;
    for (const std::string& extension : seen) {
        if (!list.IsEmpty()) list += ", ";
        list += extension.c_str();
    }
    return list;
}
