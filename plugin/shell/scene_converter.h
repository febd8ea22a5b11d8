#pragma once

#include <memory>
#include <string>

#include "manager/kviz_sdk_manager.h"
#include "plugin/shell/option_sets.h"

class KVizExporter;
class PluginNode;
class KVizImporter;
class KVizNode;
class KVizScene;

// Result codes of a conversion run.
enum ConversionResult {
    kConversionSuccess = -1,
    kConversionCancelled = 8,
    kConversionFileError = 9,
    kConversionInvalidTake = 10,
    // The writer could not be chosen or the file not written; the pass raised message 11 itself.
    kConversionWriteFailed = 11,
    kConversionImporterFailed = 12,
};

// The SDK manager of one run: it owns every SDK object of the run and the run's option store.
class DuzuviRdkManager : public KVizSdkManager {
public:
    DuzuviRdkManager();
    ~DuzuviRdkManager() override;

    // Sets up the run's notification once; later calls only update the interactive flag.
    void InitUserNotification(const KString& logFileName, const KString& prefix, bool interactive);
    KVizUserNotification* CreateUserNotification(const KString& logFileName, const KString& prefix) override;

    // A node of the plug-in's node class: a PluginNode.
    PluginNode* CreateNode(const char* name);
    void CreateExporter();
    void CreateImporter();
    KVizExporter* GetExporter() const { return mExporter; }
    KVizImporter* GetImporter() const { return mImporter; }
    OptionSets* GetOptionSets() const { return mOptions.get(); }

private:
    bool mInteractive = false;
    KVizExporter* mExporter = nullptr;
    KVizImporter* mImporter = nullptr;
    std::unique_ptr<OptionSets> mOptions;
};

// One import or export run; destroying the converter destroys every SDK object of the run.
class SceneConverter {
public:
    SceneConverter(bool silent, bool import);
    virtual ~SceneConverter();
    SceneConverter(const SceneConverter&) = delete;
    SceneConverter& operator=(const SceneConverter&) = delete;

    // The main pass: a result code.
    virtual int Convert(const KString& fileName, int takeIndex) = 0;
    // Sets up the notification, runs the main pass, reports its result, shows the messages. A
    // take index below -2 (-2: none given, -1: the last take) or beyond any int is no take of any
    // file: the run fails as for an invalid take without a pass.
    int Run(const KString& fileName, long long takeIndex);

    DuzuviRdkManager& Manager() { return *mManager; }
    bool IsSilent() const { return mSilent; }
    bool IsImport() const { return mImport; }

protected:
    std::unique_ptr<DuzuviRdkManager> mManager;
    KVizScene* mScene = nullptr;
    bool mSilent;
    bool mImport;

private:
    static void ShowMessages(class PluginUserNotification& messages, const KString& prefix);
};

// The export and import passes live above the shell; the plug-in installs the factory that makes
// them. Without one a run reports that the conversion is not available and fails.
using SceneConverterFactory = std::unique_ptr<SceneConverter> (*)(bool import, bool silent);
void SetSceneConverterFactory(SceneConverterFactory factory);

// Runs one import or export of the file; answers the result code.
int RunSceneConverter(bool import, bool silent, const std::string& path, long long takeIndex);

// True when the node's name contains "Viz_Root" (case-sensitive).
bool KVizIsVizRootNode(const KVizNode* node);

// The warnings a reader or writer left in its info text, one detail of message 6 per line, so
// that they reach the warnings dialog or, in a silent run, the host log.
void ReportInfoText(KVizUserNotification* notification, const KString& info);
