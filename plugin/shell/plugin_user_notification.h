#pragma once

#include <memory>
#include <string>

#include "core/object/kviz_user_notification.h"
#include "plugin/shell/warnings_dialog.h"

// The messages of one import or export run: the plug-in's catalogue, the warnings dialog of an
// interactive run, the host log of a silent one, and the log file written when the run ends.
class PluginUserNotification : public KVizUserNotification {
public:
    enum EPluginMessage { eFirstPluginMessage = 7, eLastPluginMessage = 32 };

    PluginUserNotification(const KString& logFileName, const KString& prefix, bool interactive);

    // Every raised message: in the warnings dialog when interactive, else in the host log. False
    // when the user left the dialog with Escape or the notification was never set up.
    bool OutputAllMessages();
    bool IsInteractive() const { return mInteractive; }
    // The log directory followed by the log file name.
    std::string GetLogPath();

    void GetLogDirectory(KString& directory) override;
    bool CloseLog() override;
    void DefineMessages() override;
    void OnFinish() override;
    void CreateOutput() override;
    bool OutputEntry(bool show, KVizUserNotificationEntry* entry, int detailIndex) override;
    bool OutputEntryPairs(bool show, KVizUserNotificationRaiseList& raises, bool keep = false) override;
    bool OutputEntries(bool show, KVizUserNotificationEntryList& entries, bool keep = false) override;
    void DestroyOutput() override;

    // Where the log directory is looked for; empty means the system's temporary folder (tests).
    static void SetTemporaryFolderForTests(const std::string& folder);

private:
    bool Show(bool show, const std::vector<KVizUserNotificationEntry*>& messages);
    void LogToHost() const;

    bool mInteractive;
    std::unique_ptr<WarningDialogData> mDialogData;
    std::string mFinalLog;
};
