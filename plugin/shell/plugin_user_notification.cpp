/*
 * Delivers the messages of an import or export run to a warnings dialog, the host log and a log
 * file. The catalogue supplies titles, texts and severities; raised entries arrive through the
 * Output overrides, which all end in Show. Show gathers them into the data made by CreateOutput
 * and then chooses dialog or host log. When the run finishes, OnFinish turns the entries into text
 * while they still exist, and CloseLog writes that text to disk.
 */
#include "plugin/shell/plugin_user_notification.h"

#include <algorithm>
#include <fstream>

#include "platform/halvex/halvex_host.h"
#include "platform/temp_folder.h"
#include "plugin/shell/host_text.h"

namespace {

// The id is the number under which DefineMessages makes the message known to the base class, so it
// must stay unique in the table. The severity is also what LogToHost passes to the host log.
struct CatalogueEntry {
    int id;
    int severity;
    const char* title;
    const char* text;
};

// Texts exactly as the users of earlier versions know them.
constexpr CatalogueEntry kCatalogue[] = {
    {7, 1, "Plugin", "Fatal error."},
    {8, 2, "Plugin", "User aborted operation."},
    {9, 2, "File Input/Output Error", "Unable to access specified filename."},
    {10, 2, "File Input/Output Error", "Specified Take index is invalid."},
    {11, 1, "Export", "Unable to create destination file.   *** Export failed! ***"},
    {12, 1, "Import", "The following error(s) occured while attempting to read the VIZ file:"},
    {13, 2, "More than one target.", "Using the first one!"},
    {14, 2, "Implicit geometry is not supported.", "Please convert it before exporting."},
    {15, 2, "Incompatible Cluster Shape.", "Clusters must comprise all vertices."},
    {16, 2, "Mismatched number/type of textures.", "Mergeback may be incomplete."},
    {17, 2, "Mismatched number of materials.", "Mergeback may be incomplete."},
    {18, 2, "Missing Shape ActionClips.", "Animation will not be mergedback on this object."},
    {19, 2, "Missing Texture Support.", "Force UV mapping projection."},
    {20, 2, "Multiple Texture Supports.", "Processing only the first one."},
    {21, 2, "Confusion in envelope weights.", "Disabling dead-weight removal pass."},
    {22, 2, "Non-conventional IK chain.", "Chain(s) starting at the following element replaced with NULLs."},
    {23, 2, "Multiple material per polygon not supported.", "Export may not give the expected results."},
    {24, 2, "Animation Warning.", "Translation keys have been found (and ignored) on IK bones."},
    {25, 2, "Envelope Deformer problem.",
     "The plugin has detected that one or more envelopes sharing a deformer do not \n\thave consistent data.Due to "
     "an Halvex limitation, import may be corrupted."},
    {26, 2, "BindPose Warning.", "Unable to export bind poses because of conflicting data on these elements : "},
    {27, 2, "BindPose Warning.", "No bind poses in the hierarchy containing the following object(s) will be \n\texported:"},
    {28, 2, "BindPose Warning.",
     "The following objects do not have a StaticKineState. The 'Reset Actor' command \n\tmay not function as expected."},
    {29, 2, "BindPose Warning.",
     "The imported file does not contain a BindPose section. Executing the command \n\t'Reset Actor' may not give the "
     "expected results."},
    {30, 2, "Animation Warning.",
     "Non-uniform scaling has been detected. Some envelopes may be affected and not \n\tbehave as expected.\n"},
    {31, 2, "Camera Warning.", "The following Camera Resolution Mode is not supported: "},
    {32, 2, "Modified Rotation Space.",
     "UseLimitsForRotationSpaceOnly is enabled in the VIZ file. Since the feature is \n\tnot supported by this plugin, "
     "the rotation limits for the following node(s) \n\twill be dropped."},
    {33, 2, "Camera Warning.", "A zero focal length or film width gives no field of view; the former one is kept for: "},
};

const char* const kFolderMarker = "Halvex_Temp";

// Empty means that the system is asked. As a static inside a function, the string exists from its
// first use, whatever the order in which other statics are made.
std::string& TemporaryFolderOverride() {
    static std::string folder;
    return folder;
}

// Removes line breaks and tabs without putting a blank in their place, so a catalogue text needs
// its own blank before a break: "command \n\tmay" becomes "command may". A null buffer gives an
// empty string.
std::string WithoutBreaks(const KString& text) {
    std::string out;
    for (const char* c = text.Buffer(); c && *c; ++c)
        if (*c != '\n' && *c != '\t') out += *c;
    return out;
}

// The message as text lines: its row, its help, one line per detail.
std::vector<std::string> MessageLines(const KVizUserNotificationEntry& entry) {
    std::vector<std::string> lines{WarningRow(entry) + ": " + WithoutBreaks(entry.GetHelp())};
    for (int i = 0; i < entry.GetDetailCount(); ++i) lines.push_back("    -" + WithoutBreaks(*entry.GetDetail(i)));
    return lines;
}

}  // namespace

PluginUserNotification::PluginUserNotification(const KString& logFileName, const KString& prefix, bool interactive)
    : KVizUserNotification(logFileName, prefix), mInteractive(interactive) {}

void PluginUserNotification::SetTemporaryFolderForTests(const std::string& folder) { TemporaryFolderOverride() = folder; }

// The host's temporary folder lies in a "Halvex_Temp" folder of the user's one: the log goes above
// it. Without the marker the temporary folder itself takes the log, so the named file exists.
void PluginUserNotification::GetLogDirectory(KString& directory) {
    std::string folder = TemporaryFolderOverride();
    if (folder.empty()) {
        // Called without a buffer, GetTempPathA returns the size it needs. The second call returns
        // the length without the closing zero if the path fitted, else a size larger than the
        // buffer, which the test below rejects. On failure it returns 0 and the folder stays
        // empty.
        std::vector<char> buffer(GetTempPathA(0, nullptr) + 1, '\0');
        const DWORD length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length < buffer.size()) folder.assign(buffer.data(), length);
    }
    // Cuts at the first marker and keeps the separator before it: "C:\T\Halvex_Temp\7\" becomes
    // "C:\T\".
    const std::size_t marker = folder.find(kFolderMarker);
    directory = (marker == std::string::npos ? folder : folder.substr(0, marker)).c_str();
}

std::string PluginUserNotification::GetLogPath() {
    KString directory;
    GetLogDirectory(directory);
    // Joined without adding a separator, so the directory must end in one. The system's temporary
    // path does; a folder set for tests has to bring its own.
    return std::string(directory.Buffer()) + GetLogFileName().Buffer();
}

void PluginUserNotification::DefineMessages() {
    for (const CatalogueEntry& entry : kCatalogue) DefineMessage(entry.id, entry.title, entry.text, entry.severity);
}

// The catalogue still exists here: the log file's text is taken before the base releases it.
void PluginUserNotification::OnFinish() {
    mFinalLog.clear();
    for (int i = 0; i < GetEntryCount(); ++i) {
        const KVizUserNotificationEntry* entry = GetEntry(i);
        // Entries that report themselves empty add no text. If none has content, the final log
        // stays empty and CloseLog writes no file.
        if (!entry || entry->IsEmpty()) continue;
        for (const std::string& line : MessageLines(*entry)) mFinalLog += line + "\n";
    }
}

bool PluginUserNotification::CloseLog() {
    const std::string path = GetLogPath();
    // A path equal to the bare file name means that no directory was found, and the file would
    // land in the current directory. With nothing to write, a log left by a former run stays as it
    // was.
    if (mFinalLog.empty() || path == GetLogFileName().Buffer()) return true;
    // Replaces the former run's file; binary mode keeps the "\n" line ends as they are.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << mFinalLog;
    return true;
}

// Show needs this data: before this call and after DestroyOutput it displays nothing and returns
// true.
void PluginUserNotification::CreateOutput() { mDialogData = std::make_unique<WarningDialogData>(); }
void PluginUserNotification::DestroyOutput() { mDialogData.reset(); }

// False comes only from the dialog returning 0; the other ways out return true. The dialog data
// takes the entry pointers, not copies, so the entries must outlive their use there.
bool PluginUserNotification::Show(bool show, const std::vector<KVizUserNotificationEntry*>& messages) {
    if (!mDialogData) return true;
    mDialogData->messages.clear();
    mDialogData->logPath = GetLogPath();
    for (KVizUserNotificationEntry* entry : messages) {
        if (!entry || entry->IsEmpty()) continue;
        auto& list = mDialogData->messages;
        // An entry raised several times is listed once, at the place of its first raise.
        if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
    }
    // With show false the list and log path have been refreshed by now, but neither dialog nor
    // host log gets anything.
    if (mDialogData->messages.empty() || !show) return true;
    if (!mInteractive) {
        LogToHost();
        return true;
    }
    return ShowWarningsDialog(*mDialogData) != 0;
}

// A silent run has nobody to show a dialog to; its messages go to the host log.
void PluginUserNotification::LogToHost() const {
    Halvex::Application host;
    // The detail lines are logged with the severity of their entry, like its first line.
    for (const KVizUserNotificationEntry* entry : mDialogData->messages)
        for (const std::string& line : MessageLines(*entry)) host.LogMessage(HostText(line), entry->GetSeverity());
}

// The detail index is ignored: the entry is shown whole, with its details.
bool PluginUserNotification::OutputEntry(bool show, KVizUserNotificationEntry* entry, int) {
    return Show(show, {entry});
}

bool PluginUserNotification::OutputEntryPairs(bool show, KVizUserNotificationRaiseList& raises, bool) {
    std::vector<KVizUserNotificationEntry*> messages;
    // Null raises are skipped here; several raises may point to the same entry, which Show reduces
    // to one.
    for (int i = 0; i < raises.GetCount(); ++i)
        if (raises[i]) messages.push_back(raises[i]->mEntry);
    return Show(show, messages);
}

bool PluginUserNotification::OutputEntries(bool show, KVizUserNotificationEntryList& entries, bool) {
    std::vector<KVizUserNotificationEntry*> messages;
    for (int i = 0; i < entries.GetCount(); ++i) messages.push_back(entries[i]);
    return Show(show, messages);
}

// Goes through the base class rather than Show, since Show answers true when there is no dialog
// data and so could not report a notification that was never set up.
bool PluginUserNotification::OutputAllMessages() { return Output(eOutputMessages, -1, false); }
