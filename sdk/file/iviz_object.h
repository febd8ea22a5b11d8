#pragma once
// IVizObject: the VIZ file object a VIZ reader or writer creates for one file. A KViz container
// with a table of the objects read or written by their "Type::Name", the VIZ 5 layout flag, the
// reading of property blocks ("Properties60" of VIZ 6 files, "Properties" of VIZ 5 files) into
// the older property layer, and a holder for one object its users hand it.
#include <vector>

#include "core/plug/kinterface.h"
#include "core/support/ksorted_map.h"
#include "file/kviz.h"

class KObject;
class KProperty;

// Interface ids an IVizObject answers.
constexpr int kInterfaceIVizObject = 1002;
constexpr int kInterfaceIFBObjectHolder = 51;

// One object kept on behalf of the file object's users, destroyed with it when owned.
struct KVizObjectHolder {
    IKObject* mObject = nullptr;
    bool mOwned = false;
    // With an owned object set: clears both members, then destroys the object.
    void Release();
};

class IFBObjectHolder : public IKObject {
public:
    virtual KVizObjectHolder* GetObjectHolder() = 0;
};

class IVizObject : public ICallback, public KViz, public IFBObjectHolder {
public:
    // Null when memory runs out.
    static IVizObject* Create();
    IVizObject();
    ~IVizObject() override;

    // Itself for 0 and 1002, its holder part for 51, null otherwise.
    IKObject* GetInterface(int id) override;
    IKObject* QueryInterface(int id) { return GetInterface(id); }
    void Destroy() override;
    KVizObjectHolder* GetObjectHolder() override { return &mHolder; }

    void SetOldFormat(bool old) { mOldFormat = old; }
    bool IsOldFormat() const { return mOldFormat; }

    // Records the object under the name; a "Type::Name" name with a five-character suffix
    // ("...&xxx&"-like, see StripSuffix) is recorded without it, and the object's own full name
    // is recorded too when it is shorter. Answers the entry's value slot, null when the name
    // carried a suffix.
    void** AddObjectReference(const char* name, IKObject* object);
    // The same records without answering the slot, so that recording many objects in a row
    // costs no reordering of the table after each one. False when the name carried a suffix;
    // std::bad_alloc when the table cannot hold a name.
    bool RecordObjectReference(const char* name, IKObject* object);
    IKObject* FindObjectReference(const char* name);
    void RemoveObjectReference(const char* name);
    // The table itself, for a reader that swaps in a fresh one for the length of a read.
    KSortedNameMap& GetObjectTable() { return mObjects; }
    // The name without its five-character suffix, or unchanged.
    static KString StripSuffix(const char* name);

    // Reads the property block of the object whose field is open into the existing properties,
    // creating missing ones on owner (when given). True.
    bool ReadProperties(const std::vector<KProperty*>& existing, KObject* owner);
    bool ReadProperties(KObject* object);
    // One property of a VIZ 5 "Properties" block: a field named like the property.
    bool FieldReadProperty(KProperty* property);

    // Extracts as KViz does and registers the file with the temporary-file manager, to be
    // deleted exactly when this call wrote it.
    bool ExtractEmbeddedMedia(KString& fileName, KString& relativeName, const char* targetFolder,
                              bool& written) override;

private:
    void ReadOneProperty(const char* name, const char* typeName, const char* flags,
                         const std::vector<KProperty*>& existing, KObject* owner);
    void StoreValue(KProperty* property, int code);

    KVizObjectHolder mHolder;
    KSortedNameMap mObjects;
    bool mOldFormat = false;
};
