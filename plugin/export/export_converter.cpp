#include "plugin/export/export_converter.h"

#include <string>

#include "platform/halvex/halvex_host.h"
#include "plugin/shell/host_text.h"

int ExportConverter::Convert(const KString& fileName, int) {
    Halvex::Application().LogMessage(
        HostText(std::string("Export: the VIZ export pass is not available in this build (") + fileName.Buffer() + ")"), 1);
    return kConversionImporterFailed;
}
