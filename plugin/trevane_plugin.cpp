// The plug-in library the host loads by path. Its callbacks live in the shell library, linked whole;
// the host finds them by name (exports.map lists them). Loading the library installs the export and
// import passes in the shell.
#include <memory>

#include "plugin/export/export_converter.h"
#include "plugin/import/import_converter.h"

namespace {

std::unique_ptr<SceneConverter> MakeSceneConverter(bool import, bool silent) {
    if (import) return std::make_unique<ImportConverter>(silent);
    return std::make_unique<ExportConverter>(silent);
}

const bool kPassesInstalled = (SetSceneConverterFactory(&MakeSceneConverter), true);

}  // namespace
