#pragma once
// KVizUserNotification: the warnings and errors raised while a file is read or written.
//
// A catalogue of messages (id, severity, description, help) is defined when the notification is
// set up; code anywhere in the SDK then raises a message by id, optionally with a detail text;
// at the end the owner asks for the output. The base class only collects and dispatches: the
// output itself (log file, dialog) happens in virtual operations that a subclass replaces.

#include <memory>
#include <vector>

#include "core/support/kitem_array.h"
#include "core/support/ksorted_map.h"
#include "core/support/kstring.h"

class KVizObject;

// One defined message and the detail texts raised for it.
class KVizUserNotificationEntry {
public:
    enum ESeverity { eError = 1, eWarning = 2, eInformation = 4 };

    KVizUserNotificationEntry(const KString& description, const KString& help, int severity);
    KVizUserNotificationEntry(const KVizUserNotificationEntry&) = delete;
    KVizUserNotificationEntry& operator=(const KVizUserNotificationEntry&) = delete;

    // True while the message has never been raised.
    bool IsEmpty() const { return mEmpty; }
    int GetSeverity() const { return mSeverity; }
    KString GetDescription() const { return mDescription; }
    KString GetHelp() const { return mHelp; }
    int GetDetailCount() const { return static_cast<int>(mDetails.size()); }
    // Null for an index outside 0..count-1.
    const KString* GetDetail(int index) const;

private:
    friend class KVizUserNotification;

    // Marks the message raised; a non-empty text is kept and its position answered, else -1.
    int Raise(const KString& text);

    bool mEmpty = true;
    int mSeverity;
    KString mDescription;
    KString mHelp;
    std::vector<std::unique_ptr<KString>> mDetails;
};

// One raise: the message and the position of the raise's text among its details (-1: no text).
struct KVizUserNotificationRaise {
    KVizUserNotificationEntry* mEntry;
    int mDetailIndex;
};

using KVizUserNotificationEntryList = KArrayTemplate<KVizUserNotificationEntry*>;
using KVizUserNotificationRaiseList = KArrayTemplate<KVizUserNotificationRaise*>;

class KVizUserNotification {
public:
    // Ids of the messages every notification defines.
    enum EBuiltInMessage {
        eBindPoseInvalidObject = 0,
        eBindPoseInvalidRoot = 1,
        eBindPoseIncompleteNodesParents = 2,
        eBindPoseIncompleteLinkNodes = 3,
        eBindPoseIncompleteLinkNodesParents = 4,
        eBindPoseMismatchedMatrices = 5,
        eFileIONotifications = 6,
        eBuiltInMessageCount = 7
    };
    // Kinds of Output.
    enum EOutputKind { eOutputMessages = 0, eOutputRaises = 1 };

    // The two texts belong to the subclass: this class keeps them and reads neither.
    KVizUserNotification(const KString& logFileName, const KString& contextText);
    KVizUserNotification(const KVizUserNotification&) = delete;
    KVizUserNotification& operator=(const KVizUserNotification&) = delete;

    // ---- virtual operations a subclass may replace ----
    // Anything still held is released, without calling the virtual operations.
    virtual ~KVizUserNotification();
    // The temporary folder as the operating system reports it.
    virtual void GetLogDirectory(KString& directory);
    // Called last by the tear-down, when the catalogue is gone. Answers CloseLog here.
    virtual bool PrepareLog();
    // Another name of the same step; answers true here.
    virtual bool CloseLog();
    // Defines the subclass's own messages; runs after the built-in ones.
    virtual void DefineMessages();
    // Called by the tear-down after DestroyOutput, before the catalogue goes. Calls OnFinish here.
    virtual void OnReset();
    // Another name of the same step; nothing here.
    virtual void OnFinish();
    // Runs once every message is defined, before anything can be raised.
    virtual void CreateOutput();
    // Outputs one message; entry may be null. True here.
    virtual bool OutputEntry(bool show, KVizUserNotificationEntry* entry, int detailIndex);
    // True when show is false; otherwise OutputEntry for each raise in order, answering true only
    // when every call did.
    virtual bool OutputEntryPairs(bool show, KVizUserNotificationRaiseList& raises,
                                  bool keep = false);
    // The same over messages, with detail index -1.
    virtual bool OutputEntries(bool show, KVizUserNotificationEntryList& entries,
                               bool keep = false);
    // Runs first in the tear-down, while the catalogue still exists.
    virtual void DestroyOutput();

    // ---- set-up and tear-down ----
    // Releases anything held, asks for the log directory, starts an empty log text, defines the
    // built-in messages, then DefineMessages, then CreateOutput, and becomes active.
    void Init();
    void Initialize() { Init(); }
    // When active: DestroyOutput, OnReset, release of raises, messages and log text, PrepareLog,
    // inactive. Answers what PrepareLog answered; false when there was nothing to tear down.
    bool Reset();
    bool Finish() { return Reset(); }
    bool IsActive() const { return mActive; }

    // ---- catalogue and raising ----
    // Defines a message unless the id already has one (the first definition stays); answers id.
    int DefineMessage(int id, const KString& description, const KString& help, int severity);
    // Raises the message with a detail text (none when empty). Answers the raise's position in
    // the raise list; -1, with nothing changed, for a negative or undefined id.
    int AddDetail(int id, const KString& text);
    // The same with the object's current name.
    int AddDetail(int id, const KVizObject* object);
    int AddEmptyDetail(int id);

    // The message at that position of the definition order; null when inactive or out of range.
    KVizUserNotificationEntry* GetEntry(int index) const;
    int GetEntryCount() const { return mEntries.GetCount(); }
    // The message defined under the id; null when none.
    KVizUserNotificationEntry* FindEntry(int id) const;
    int GetRaiseCount() const { return mRaises.GetCount(); }
    // Null out of range.
    const KVizUserNotificationRaise* GetRaise(int index) const;

    // ---- output ----
    // Kind 0: every message (index -1) or the message at the index; kind 1: every raise (-1) or
    // the raise at the index. False when inactive, for another kind, an index below -1 or an
    // index out of range; otherwise what the output operation answered. Unless keep, the raised
    // messages output are then appended to the log text. Nothing is cleared: output may be asked
    // for any number of times.
    bool Output(int kind, int index, bool keep);
    bool Output(int kind, int index) { return Output(kind, index, false); }

    // The log text kept while active: one "[TAG] description - help detail..." run per message
    // output, without line breaks.
    const KString& GetLogText() const { return mLogText; }
    const KString& GetLogFileName() const { return mLogFileName; }
    const KString& GetContextText() const { return mContextText; }

    // The directory the last set-up was given by GetLogDirectory.
    static KString GetLastLogDirectory();

private:
    void DefineBuiltInMessages();
    // Deletes every raise and message and empties the lists and the map.
    void ReleaseCatalogue();
    // Appends the messages to the log text, each raised message once, in order.
    void AppendToLog(const std::vector<KVizUserNotificationEntry*>& entries);

    KString mLogFileName;
    KString mContextText;
    bool mActive = false;
    KSortedMap mEntriesById;
    KVizUserNotificationEntryList mEntries;
    KVizUserNotificationRaiseList mRaises;
    KString mLogText;
};
