#include "plugin/import/import_converter.h"

#include <string>

#include "platform/halvex/halvex_host.h"
#include "plugin/shell/host_text.h"

int ImportConverter::Convert(const KString& fileName, int) {
    Halvex::Application().LogMessage(
        HostText(std::string("Import: the VIZ import pass is not available in this build (") + fileName.Buffer() + ")"), 1);
    return kConversionImporterFailed;
}
