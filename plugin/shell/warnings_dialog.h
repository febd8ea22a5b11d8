#pragma once

#include <string>
#include <vector>

#include "platform/halvex/halvex_dialog.h"

class KVizUserNotificationEntry;

// What the warnings dialog shows: the log path and each raised message once.
struct WarningDialogData {
    std::string logPath;
    std::vector<KVizUserNotificationEntry*> messages;
};

enum WarningsDialogControl {
    kWarningsGroup = 2048,
    kWarningsDescription = 2049,
    kWarningsList = 2050,
    kWarningsLogLabel = 2052,
};

const HeadlessDialog::Template& WarningsDialogTemplate();
// The row of a message: severity prefix, title and the count of details.
std::string WarningRow(const KVizUserNotificationEntry& message);
// Shows the dialog modally; answers its result (0 after Escape, 1 after OK).
int ShowWarningsDialog(WarningDialogData& data);
