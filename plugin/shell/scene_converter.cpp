#include "plugin/shell/scene_converter.h"

#include <climits>
#include <string>

#include "animation/kpiece_storage.h"
#include "core/support/klarge_blocks.h"
#include "file/ktemporary_file_manager.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/converters/object_converter.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/shell/host_text.h"
#include "plugin/shell/plugin_user_notification.h"
#include "plugin/shell/progress_reporter.h"
#include "scene/kviz_node.h"

namespace {

const char* const kLogFileName = "trevane.log";
constexpr OptionIndex kImportShowWarnings = 4;
constexpr OptionIndex kExportShowWarnings = 66;

// The converters read the run's options through a freshly built option holder.
Halvex::CValue ReadRunOption(int index) { return OptionSets::ReadValue(static_cast<OptionIndex>(index)); }

}  // namespace

// Every node this manager creates is a plug-in node, bound to its host object and converter.
DuzuviRdkManager::DuzuviRdkManager() : mOptions(std::make_unique<OptionSets>()) {
    PluginNode::InstallFactory(*this);
    SetConverterOptionReader(&ReadRunOption);
}

PluginNode* DuzuviRdkManager::CreateNode(const char* name) { return PluginNode::Create(this, name); }

DuzuviRdkManager::~DuzuviRdkManager() {
    // The host scene now names the media this run's reads extracted: they outlive the run.
    if (KTemporaryFileManager::Exists())
        KTemporaryFileManager::GetInstance()->KeepOwned(static_cast<const KVizSdkManagerBase*>(this));
    mOptions.reset();
}

void DuzuviRdkManager::InitUserNotification(const KString& logFileName, const KString& prefix, bool interactive) {
    mInteractive = interactive;
    SetupUserNotification(logFileName, prefix);
}

KVizUserNotification* DuzuviRdkManager::CreateUserNotification(const KString& logFileName, const KString& prefix) {
    return new PluginUserNotification(logFileName, prefix, mInteractive);
}

void DuzuviRdkManager::CreateExporter() {
    if (!mExporter) mExporter = KVizExporter::Create(this, "");
}

void DuzuviRdkManager::CreateImporter() {
    if (!mImporter) mImporter = KVizImporter::Create(this, "");
}

SceneConverter::SceneConverter(bool silent, bool import)
    : mManager(std::make_unique<DuzuviRdkManager>()), mSilent(silent), mImport(import) {}

SceneConverter::~SceneConverter() {
    // The run's nodes and curves went with its manager: the pool chunks they came from, now
    // empty, go back to the system with them, and so do the large tables kept for a next read.
    mManager.reset();
    KPieceStorage::ReleaseIdle();
    KLargeBlocks::Release();
}

int SceneConverter::Run(const KString& fileName, long long takeIndex) {
    const KString prefix = mImport ? "Import:" : "Export:";
    mManager->InitUserNotification(kLogFileName, prefix, !mSilent);
    const bool anyTake = takeIndex >= -2 && takeIndex <= INT_MAX;
    int code = anyTake ? Convert(fileName, static_cast<int>(takeIndex)) : kConversionInvalidTake;
    KVizUserNotification* notification = mManager->GetUserNotification();
    if (code == kConversionCancelled) {
        notification->AddEmptyDetail(8);
        code = kConversionSuccess;
    } else if (code == kConversionFileError) {
        notification->AddDetail(9, fileName);
    } else if (code == kConversionInvalidTake) {
        // The detail names the take as the user numbered it (from 1): the dialog prints details
        // after a "-", where a bare index read as a negative number.
        notification->AddDetail(10, KString(("take number " + std::to_string(takeIndex + 1)).c_str()));
    }
    auto* messages = static_cast<PluginUserNotification*>(notification);
    // A silent run shows no dialog, but its messages must not be lost: they go to the host log.
    if (mSilent || static_cast<bool>(OptionSets().GetValue(mImport ? kImportShowWarnings : kExportShowWarnings)))
        ShowMessages(*messages, prefix);
    ProgressReporter::Instance().Show(false);
    return code;
}

// The conversion is over (a file may have been replaced): failing to show its messages must not
// turn its outcome into another one, so the failure is only told, where the host log still can.
void SceneConverter::ShowMessages(PluginUserNotification& messages, const KString& prefix) {
    try {
        messages.OutputAllMessages();
    } catch (const std::exception&) {
        try {
            Halvex::Application().LogMessage(
                HostText(std::string(prefix.Buffer()) + " the conversion's messages could not be shown (out of memory)"),
                1);
        } catch (const std::exception&) {
        }
    }
}

namespace {
SceneConverterFactory gConverterFactory = nullptr;
}  // namespace

void SetSceneConverterFactory(SceneConverterFactory factory) { gConverterFactory = factory; }

int RunSceneConverter(bool import, bool silent, const std::string& path, long long takeIndex) {
    std::unique_ptr<SceneConverter> converter = gConverterFactory ? gConverterFactory(import, silent) : nullptr;
    if (!converter) {
        Halvex::Application().LogMessage(HostText(std::string(import ? "Import" : "Export") +
                                                  ": the VIZ conversion passes are not available in this build (" +
                                                  path + ")"),
                                         1);
        return kConversionImporterFailed;
    }
    return converter->Run(path.c_str(), takeIndex);
}

bool KVizIsVizRootNode(const KVizNode* node) {
    if (!node) return false;
    const char* name = node->GetName();
    return name && KString(name).Find("Viz_Root") >= 0;
}

void ReportInfoText(KVizUserNotification* notification, const KString& info) {
    if (!notification || info.IsEmpty()) return;
    constexpr int kFileMessages = 6;
    const std::string text = info.Buffer();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) notification->AddDetail(kFileMessages, KString(line.c_str()));
        start = end + 1;
    }
}
