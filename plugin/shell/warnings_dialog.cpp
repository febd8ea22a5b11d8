/*
 * Shows the raised messages in a modal dialog with a list on the left and the chosen entry's text
 * beside it. ShowWarningsDialog() publishes the data through gOpenData, and RunModal() calls the
 * dialog procedure, first with kInitDialog to fill the controls and then with commands. The value
 * passed to End() becomes the result: 1 for OK, 0 for cancel.
 */
#include "plugin/shell/warnings_dialog.h"

#include "core/object/kviz_user_notification.h"

using namespace HeadlessDialog;

namespace {

constexpr int kNotifyChange = 1;

// Removes newlines and tabs without putting a space in their place; a text with a space before the
// break, such as "do not" followed by "have", still reads correctly. A null buffer gives an empty
// string.
std::string Cleaned(const KString& text) {
    std::string out;
    for (const char* c = text.Buffer(); c && *c; ++c)
        if (*c != '\n' && *c != '\t') out += *c;
    return out;
}

const char* SeverityPrefix(int severity) {
    switch (severity) {
        case 1: return "Error: ";
        case 2: return "Warning: ";
        case 4: return "Info: ";
        default: return "";
    }
}

// Counts details, not raises: a message raised without a detail shows (0).
std::string Count(const KVizUserNotificationEntry& message) {
    return "(" + std::to_string(message.GetDetailCount()) + ")";
}

// The description: the help text, then one line per detail, indented by the given text.
std::string Description(const KVizUserNotificationEntry& message, const char* indent) {
    std::string text = Cleaned(message.GetHelp());
    // The line breaks are added after cleaning, which would strip their newline. With a one-space
    // indent the detail "body" becomes the line " -body".
    for (int i = 0; i < message.GetDetailCount(); ++i) text += std::string("\r\n") + indent + "-" + Cleaned(*message.GetDetail(i));
    return text;
}

// The open dialog's data; one warnings dialog is open at a time.
WarningDialogData* gOpenData = nullptr;

bool WarningsDialogProc(Window& window, Message message, int control, int notification) {
    if (message == kInitDialog) {
        window.SetText(kWarningsLogLabel, "Log file: " + gOpenData->logPath);
        for (const KVizUserNotificationEntry* entry : gOpenData->messages) window.AddRow(kWarningsList, WarningRow(*entry));
        window.Select(kWarningsList, 0);
        // front() needs a non-empty list, which ShowWarningsDialog() ensures by returning early.
        const KVizUserNotificationEntry& first = *gOpenData->messages.front();
        window.SetText(kWarningsGroup, std::string(first.GetDescription().Buffer()) + " " + Count(first));
        window.SetText(kWarningsDescription, Description(first, "    "));
        return false;
    }
    if (control == kOk) {
        window.End(1);
        return true;
    }
    if (control == kCancel) {
        window.End(0);
        return false;
    }
    if (control == kWarningsList && notification == kNotifyChange) {
        const int row = window.Selection(kWarningsList);
        // Covers a list without a selection and keeps the index in range.
        if (row < 0 || static_cast<std::size_t>(row) >= gOpenData->messages.size()) return false;
        const KVizUserNotificationEntry& entry = *gOpenData->messages[static_cast<std::size_t>(row)];
        // Here the count follows the title directly and details are indented by one space, unlike
        // the text set on opening.
        window.SetText(kWarningsGroup, std::string(entry.GetDescription().Buffer()) + Count(entry));
        window.SetText(kWarningsDescription, Description(entry, " "));
    }
    return false;
}

}  // namespace

const Template& WarningsDialogTemplate() {
    // Controls with id -1 are fixed labels that the procedure never addresses. The group title
    // "Static" is overwritten on kInitDialog.
    static const Template layout{103,
                                 "VIZ Import/Export Warning!",
                                 404,
                                 220,
                                 "MS Sans Serif",
                                 8,
                                 {
                                     {1, kDefaultButton, "OK", 335, 191, 50, 14},
                                     {kWarningsGroup, kGroupBox, "Static", 7, 7, 389, 203},
                                     {-1, kLabel, "Warnings and Errors", 19, 31, 95, 8},
                                     {kWarningsList, kListBox, "", 16, 39, 178, 143},
                                     {-1, kLabel, "Description", 199, 31, 36, 8},
                                     {kWarningsDescription, kEdit, "", 199, 39, 187, 143},
                                     {kWarningsLogLabel, kLabel, "", 17, 191, 300, 14},
                                 }};
    return layout;
}

std::string WarningRow(const KVizUserNotificationEntry& message) {
    return std::string(SeverityPrefix(message.GetSeverity())) + message.GetDescription().Buffer() + " " + Count(message);
}

int ShowWarningsDialog(WarningDialogData& data) {
    // Nothing to show counts as accepted, the same result as OK.
    if (data.messages.empty()) return 1;
    // Set before RunModal(), since kInitDialog already reads it, and cleared afterwards because it
    // points to the caller's data.
    gOpenData = &data;
    const int result = RunModal(WarningsDialogTemplate(), WarningsDialogProc);
    gOpenData = nullptr;
    return result;
}
