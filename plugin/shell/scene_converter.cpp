#include "plugin/shell/scene_converter.h"

#include "platform/halvex/halvex_host.h"
#include "plugin/shell/host_text.h"

int RunSceneConverter(bool import, bool, const std::string& path, int) {
    // The export and import passes are not part of this build yet: the run fails visibly.
    Halvex::Application().LogMessage(HostText(std::string(import ? "Import" : "Export") +
                                              ": VIZ file conversion is not available in this build (" + path + ")"),
                                     1);
    return kConversionImporterFailed;
}
