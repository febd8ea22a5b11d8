// Files of every format the import reads (VIZ, OBJ, 3DS, COLLADA, DXF) from untrusted bytes,
// imported into a host scene through the plug-in's command, as a user would. The first byte picks
// the format (its value modulo 5, in that order); the rest is the file. Whatever the file, the
// host goes on with its settings as they were: the child-compensation preference and the play
// control's "In" are checked after every import.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_scratch.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/tests/plugin_host.h"

namespace {

const char* const kExtensions[] = {"viz", "obj", "3ds", "dae", "dxf"};
constexpr double kPlayIn = 5.0;

const std::string& ScratchFolder() {
    static const fuzz_scratch::Folder folder("plugin_import");
    return folder.Path();
}

std::unique_ptr<SceneConverter> ImportOnly(bool import, bool silent) {
    if (!import) return nullptr;
    return std::make_unique<ImportConverter>(silent);
}

Halvex::CValueArray Preference() {
    return Args(Halvex::CValue(L"HX3D_NODETRANSFORM_CHILD_COMPENSATE"));
}

double PlayIn() {
    return static_cast<double>(Halvex::Application().GetActiveProject().GetPlayControl().GetParameterValue(L"In"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string path = ScratchFolder() + "/fuzz." + kExtensions[data[0] % 5];
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, file);
        std::fclose(file);
    }
    if (!LoadFreshHost()) std::abort();
    SetSceneConverterFactory(&ImportOnly);
    Halvex::Application().GetActiveProject().GetPlayControl().GetParameter(L"In").PutValue(Halvex::CValue(kPlayIn));
    const bool compensating = static_cast<bool>(RunCommand(L"GetUserPref", Preference()));
    RunCommand(L"VIZImport", Args(Halvex::CValue(Halvex::CString::FromUtf8(path))));
    if (static_cast<bool>(RunCommand(L"GetUserPref", Preference())) != compensating) std::abort();
    // A successful import into the open scene keeps the play control; so does a failed one.
    if (PlayIn() != kPlayIn) std::abort();
    SetSceneConverterFactory(nullptr);
    return 0;
}
