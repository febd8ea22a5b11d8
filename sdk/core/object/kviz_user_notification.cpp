/*
 * Keeps a catalogue of messages, records which of them were raised, and turns them into output
 * calls and a running log text. Init fills the catalogue through DefineMessage, AddDetail looks an
 * entry up by id and adds a raise that points to it, Output walks entries or raises, and Reset
 * tears the whole down. The entry list owns the entries, while the id map and the raises only
 * point to them, so the three are emptied together. Output passes through virtual operations, but
 * the log text is built here whatever a subclass does there.
 */
#include "core/object/kviz_user_notification.h"

#include <algorithm>
#include <new>

#include "core/object/kviz_object.h"
#include "platform/temp_folder.h"

namespace {

constexpr int kMapBlockSize = 20;
constexpr int kListBlockSize = 16;
constexpr int kTempPathBufferSize = 1024;

struct BuiltInMessage {
    int mId;
    int mSeverity;
    const char* mDescription;
    const char* mHelp;
};

// The rows stand in id order, 0 to 6. Init defines them into an emptied catalogue, so as long as
// no definition fails the position given to GetEntry equals the built-in id, for example 6 for
// eFileIONotifications.
const BuiltInMessage kBuiltInMessages[] = {
    {KVizUserNotification::eBindPoseInvalidObject, KVizUserNotificationEntry::eError,
     "BindPose - Invalid BindPose", "This object is not a BindPose."},
    {KVizUserNotification::eBindPoseInvalidRoot, KVizUserNotificationEntry::eError,
     "BindPose - Invalid Argument", "The pRoot pointer is NULL."},
    {KVizUserNotification::eBindPoseIncompleteNodesParents, KVizUserNotificationEntry::eWarning,
     "BindPose - Incomplete BindPose [nodes parents]",
     "The following parent and/or ancestor node(s) is/are not part of the BindPose definition."},
    {KVizUserNotification::eBindPoseIncompleteLinkNodes, KVizUserNotificationEntry::eWarning,
     "BindPose - Incomplete BindPose [link nodes]",
     "The following Link node(s) is/are not part of the BindPose definition."},
    {KVizUserNotification::eBindPoseIncompleteLinkNodesParents, KVizUserNotificationEntry::eWarning,
     "BindPose - Incomplete BindPose [link nodes parents]",
     "The following parent and/or ancestor node of the Link(s) is/are not part of the BindPose "
     "definition."},
    {KVizUserNotification::eBindPoseMismatchedMatrices, KVizUserNotificationEntry::eWarning,
     "BindPose - Mismatched Matrices",
     "The relative matrix of the following link(s) do not match the one stored in the BindPose "
     "definition."},
    {KVizUserNotification::eFileIONotifications, KVizUserNotificationEntry::eWarning,
     "Reading or writing file.",
     "While reading or writing a file the following notifications have been raised."},
};

// Kept by every set-up for whoever wants to know where the last log went.
KString& LastLogDirectory() {
    // Allocated once and never deleted, so the text can still be read while other static objects
    // are being destroyed. It is shared by all notifications, and the latest Init overwrites it.
    static KString* directory = new KString;
    return *directory;
}

// The severity is matched as a whole value, not as bits. A combination such as 3 (eError with
// eWarning) falls to the default and gives an empty tag, which the log shows as "[] ".
const char* SeverityTag(int severity) {
    switch (severity) {
        case KVizUserNotificationEntry::eError:
            return "ERROR ";
        case KVizUserNotificationEntry::eWarning:
            return "WARNING";
        case KVizUserNotificationEntry::eInformation:
            return "INFO ";
        default:
            return "";
    }
}

// Going through unsigned int keeps a negative id from being sign-extended when Key is wider: with
// a 32-bit int, -1 becomes 4294967295. Definition and look-up must both use this conversion to
// meet at the same key.
KSortedMap::Key KeyOf(int id) {
    return static_cast<KSortedMap::Key>(static_cast<unsigned int>(id));
}

}  // namespace

// ---- KVizUserNotificationEntry ------------------------------------------------------------------

KVizUserNotificationEntry::KVizUserNotificationEntry(const KString& description,
                                                     const KString& help, int severity)
    : mSeverity(severity), mDescription(description), mHelp(help) {}

// The -1 that Raise answers for a raise without text gives null here, so a raise's detail index
// can be passed on unchecked as long as the caller handles null.
const KString* KVizUserNotificationEntry::GetDetail(int index) const {
    if (index < 0 || index >= GetDetailCount()) return nullptr;
    return mDetails[static_cast<std::size_t>(index)].get();
}

int KVizUserNotificationEntry::Raise(const KString& text) {
    // Cleared before the text is looked at, because a raise without text still counts as raised
    // and must reach the log.
    mEmpty = false;
    if (text.IsEmpty()) return -1;
    auto detail = std::unique_ptr<KString>(new (std::nothrow) KString(text));
    if (!detail) return -1;
    // Each text has its own allocation, so a pointer handed out by GetDetail stays valid when the
    // vector grows.
    mDetails.push_back(std::move(detail));
    return GetDetailCount() - 1;
}

// ---- construction and the virtual operations ----------------------------------------------------

KVizUserNotification::KVizUserNotification(const KString& logFileName, const KString& contextText)
    : mLogFileName(logFileName),
      mContextText(contextText),
      mEntriesById(kMapBlockSize),
      mEntries(kListBlockSize),
      mRaises(kListBlockSize) {}

KVizUserNotification::~KVizUserNotification() {
    // Owners are to Reset first; one that did not must not leak the catalogue.
    ReleaseCatalogue();
}

void KVizUserNotification::GetLogDirectory(KString& directory) {
    char buffer[kTempPathBufferSize] = {};
    const DWORD length = GetTempPathA(kTempPathBufferSize, buffer);
    // On success GetTempPathA answers the length without the terminator; for a short buffer it
    // answers the size needed, terminator included. A path of 1023 characters answers 1023 and
    // fits, one of 1024 answers 1025 and gives an empty directory. A failure answers 0 and leaves
    // the zeroed buffer, which is empty too.
    directory = length < kTempPathBufferSize ? buffer : "";
}

bool KVizUserNotification::PrepareLog() {
    return CloseLog();
}

bool KVizUserNotification::CloseLog() {
    return true;
}

void KVizUserNotification::DefineMessages() {}

void KVizUserNotification::OnReset() {
    OnFinish();
}

void KVizUserNotification::OnFinish() {}

void KVizUserNotification::CreateOutput() {}

bool KVizUserNotification::OutputEntry(bool /*show*/, KVizUserNotificationEntry* /*entry*/,
                                       int /*detailIndex*/) {
    return true;
}

bool KVizUserNotification::OutputEntryPairs(bool show, KVizUserNotificationRaiseList& raises,
                                            bool /*keep*/) {
    if (!show) return true;
    bool result = true;
    for (int i = 0; i < raises.GetCount(); ++i) {
        KVizUserNotificationRaise* raise = raises[i];
        // The call stands left of && so that the remaining raises are still output after one has
        // failed; the other way round, the first false would end the output.
        result = OutputEntry(true, raise->mEntry, raise->mDetailIndex) && result;
    }
    return result;
}

bool KVizUserNotification::OutputEntries(bool show, KVizUserNotificationEntryList& entries,
                                         bool /*keep*/) {
    if (!show) return true;
    bool result = true;
    for (int i = 0; i < entries.GetCount(); ++i) {
        result = OutputEntry(true, entries[i], -1) && result;
    }
    return result;
}

void KVizUserNotification::DestroyOutput() {}

// ---- set-up and tear-down -----------------------------------------------------------------------

void KVizUserNotification::Init() {
    // Must come first: DefineMessage keeps an existing definition, so entries left from an earlier
    // set-up would block the new ones.
    ReleaseCatalogue();
    KString directory;
    GetLogDirectory(directory);
    LastLogDirectory() = directory;
    mLogText = "";
    // Defined before the subclass's messages, so a subclass that reuses an id from 0 to 6 does not
    // replace the built-in text.
    DefineBuiltInMessages();
    DefineMessages();
    CreateOutput();
    // Set last, so GetEntry answers null and Output answers false while DefineMessages and
    // CreateOutput run; FindEntry already works there.
    mActive = true;
}

bool KVizUserNotification::Reset() {
    if (!mActive) return false;
    // The notification is still active here, so an override can call Output and read the log text.
    // By the time PrepareLog runs, both catalogue and log text are empty, so whatever is to be
    // saved has to be taken in DestroyOutput or OnReset.
    DestroyOutput();
    OnReset();
    ReleaseCatalogue();
    mLogText = "";
    const bool logResult = PrepareLog();
    mActive = false;
    return logResult;
}

void KVizUserNotification::DefineBuiltInMessages() {
    for (const BuiltInMessage& message : kBuiltInMessages) {
        DefineMessage(message.mId, message.mDescription, message.mHelp, message.mSeverity);
    }
}

// Raises go before the entries they point to. The map owns nothing, but it has to be cleared as
// well, or FindEntry would hand out deleted entries. Pointers obtained from FindEntry, GetEntry or
// GetRaise end here.
void KVizUserNotification::ReleaseCatalogue() {
    for (int i = mRaises.GetCount() - 1; i >= 0; --i) delete mRaises[i];
    mRaises.Clear();
    for (int i = mEntries.GetCount() - 1; i >= 0; --i) delete mEntries[i];
    mEntries.Clear();
    mEntriesById.Clear();
}

KString KVizUserNotification::GetLastLogDirectory() {
    return LastLogDirectory();
}

// ---- catalogue and raising ----------------------------------------------------------------------

int KVizUserNotification::DefineMessage(int id, const KString& description, const KString& help,
                                        int severity) {
    if (FindEntry(id)) return id;
    auto* entry = new (std::nothrow) KVizUserNotificationEntry(description, help, severity);
    if (!entry) return id;
    if (mEntries.Add(entry) < 0) {
        delete entry;
        return id;
    }
    // An entry that cannot be found by id must not stay in the list, so it is taken out again.
    // This relies on Add having just placed it last.
    if (!mEntriesById.Add(KeyOf(id), entry)) {
        mEntries.RemoveAt(mEntries.GetCount() - 1);
        delete entry;
    }
    // The id is answered even when nothing was defined; FindEntry tells whether the message
    // exists.
    return id;
}

KVizUserNotificationEntry* KVizUserNotification::FindEntry(int id) const {
    auto& map = const_cast<KSortedMap&>(mEntriesById);
    return static_cast<KVizUserNotificationEntry*>(map.Find(KeyOf(id)));
}

int KVizUserNotification::AddDetail(int id, const KString& text) {
    if (id < 0) return -1;
    KVizUserNotificationEntry* entry = FindEntry(id);
    if (!entry) return -1;
    // The raise stores the position of its own text. Raising one message with "a", "" and "b"
    // gives detail indexes 0, -1 and 1, while the entry holds two details and the raise list grows
    // by three.
    auto* raise = new (std::nothrow) KVizUserNotificationRaise{entry, entry->Raise(text)};
    if (!raise) return -1;
    const int position = mRaises.Add(raise);
    if (position < 0) delete raise;
    return position;
}

int KVizUserNotification::AddDetail(int id, const KVizObject* object) {
    // A null object still raises the message, just without a detail.
    return AddDetail(id, KString(object ? object->GetName() : ""));
}

int KVizUserNotification::AddEmptyDetail(int id) {
    return AddDetail(id, KString());
}

KVizUserNotificationEntry* KVizUserNotification::GetEntry(int index) const {
    if (!mActive || index < 0 || index >= mEntries.GetCount()) return nullptr;
    return mEntries[index];
}

const KVizUserNotificationRaise* KVizUserNotification::GetRaise(int index) const {
    if (index < 0 || index >= mRaises.GetCount()) return nullptr;
    return mRaises[index];
}

// ---- output -------------------------------------------------------------------------------------

bool KVizUserNotification::Output(int kind, int index, bool keep) {
    if (!mActive || index < -1) return false;
    std::vector<KVizUserNotificationEntry*> output;
    bool result = false;
    if (kind == eOutputMessages) {
        if (index == -1) {
            result = OutputEntries(true, mEntries, keep);
            // The entries for the log are gathered separately from the output call, so a subclass
            // that replaces OutputEntries does not change what is logged.
            output.assign(mEntries.GetArray(), mEntries.GetArray() + mEntries.GetCount());
        } else {
            KVizUserNotificationEntry* entry = GetEntry(index);
            if (!entry) return false;
            result = OutputEntry(true, entry, -1);
            output.push_back(entry);
        }
    } else if (kind == eOutputRaises) {
        if (index == -1) {
            result = OutputEntryPairs(true, mRaises, keep);
            // A message raised several times appears several times here; AppendToLog drops the
            // repeats.
            for (int i = 0; i < mRaises.GetCount(); ++i) output.push_back(mRaises[i]->mEntry);
        } else {
            if (index >= mRaises.GetCount()) return false;
            const KVizUserNotificationRaise* raise = mRaises[index];
            // A raise without text has index -1 and passes this test; OutputEntry then receives
            // -1.
            if (raise->mDetailIndex >= raise->mEntry->GetDetailCount()) return false;
            result = OutputEntry(true, raise->mEntry, raise->mDetailIndex);
            output.push_back(raise->mEntry);
        }
    } else {
        return false;
    }
    // Runs even when the output operation answered false, so a failed output is logged as well.
    if (!keep) AppendToLog(output);
    return result;
}

void KVizUserNotification::AppendToLog(const std::vector<KVizUserNotificationEntry*>& entries) {
    // Remembers entries for this call only: a second Output of the same message appends its run
    // again.
    std::vector<const KVizUserNotificationEntry*> written;
    for (const KVizUserNotificationEntry* entry : entries) {
        if (!entry || entry->IsEmpty()) continue;
        if (std::find(written.begin(), written.end(), entry) != written.end()) continue;
        written.push_back(entry);
        mLogText += "[";
        mLogText += SeverityTag(entry->GetSeverity());
        mLogText += "] ";
        mLogText += entry->mDescription;
        mLogText += " - ";
        mLogText += entry->mHelp;
        // Writes the entry's whole list of details, even when Output was asked for a single raise.
        // With details "a" and "b" a run ends in " - ", the help text and " a b".
        for (const auto& detail : entry->mDetails) {
            mLogText += " ";
            mLogText += *detail;
        }
    }
}
