#pragma once
// Stream options: what a reader reads and what a writer writes. An options object is a scene
// object whose properties are the options, each found by its exact name; its index is its
// creation order. Every format has its own class on KVizStreamOptions. The VIZ sets also carry the
// takes found in a file (owned copies) and the file's scene information (a reference).

#include <cstddef>
#include <memory>
#include <vector>

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"
#include "core/object/kviz_property.h"

class KVizSceneInfo;
class KVizStreamOptions_internal;
class KVizTakeRecord;

// One option of a class's table: its name, its registered data type (the global handle, read when
// the option is made, since the types exist only once a manager registered them) and its label.
struct KVizStreamOptionRow {
    const char* mName;
    const KVizPropertyDataType* mType;
    const char* mLabel;
};

class KVizStreamOptions : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptions, 0);

    ~KVizStreamOptions() override;

    // ---- KVizObject operations ----
    // The object part, then the mirror is forgotten (the object part released it).
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2 only (null for any other): a new object of the same class and name, made
    // through the manager with its defaults, then every option copied by index.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;

    // Every option back to its default. Here: "Bool" false, "Integer" 0, "Number" and "Float"
    // 0.0, "KString" empty, "Time" 0; options of other data types keep their value.
    virtual void Reset();

    // The first option, in creation order, whose name equals the text exactly (letter case
    // counts); the invalid handle when there is none.
    KVizProperty GetOption(const char* name) const;
    // Copies the source's value into the option at the index when both hold the same kind of
    // value among bool, integer, double, float, string and time. False, nothing changed, when the
    // kinds differ, the source holds another kind or the index names no option.
    bool CopyOption(int index, const KVizProperty& source);

protected:
    KVizStreamOptions(KVizSdkManagerBase* manager, const char* name);

    // Makes the rows' options in order (an existing option of the same name is kept).
    void CreateOptions(const KVizStreamOptionRow* rows, std::size_t count);
    template <std::size_t N>
    void CreateOptions(const KVizStreamOptionRow (&rows)[N]) {
        CreateOptions(rows, N);
    }
    // Sets the option of that name when it exists and holds a bool.
    void SetBoolOption(const char* name, bool value);
    // Every option whose data type is "Bool" gets the value.
    void SetAllBoolOptions(bool value);
    // Switches the named bool options on.
    void SwitchOn(const char* const* names, std::size_t count);
    template <std::size_t N>
    void SwitchOn(const char* const (&names)[N]) {
        SwitchOn(names, N);
    }
    // Every option of the source copied into this object by index.
    void CopyOptionsFrom(const KVizStreamOptions& source);

private:
    KVizStreamOptions_internal* mInternal = nullptr;
};

// The takes and the scene information that the VIZ option sets carry beside their options.
class KVizStreamTakeList {
public:
    KVizStreamTakeList();
    ~KVizStreamTakeList();
    KVizStreamTakeList(const KVizStreamTakeList&) = delete;
    KVizStreamTakeList& operator=(const KVizStreamTakeList&) = delete;

    int GetTakeInfoCount() const { return static_cast<int>(mTakeInfo.size()); }
    // The record at the index, which stays owned here and may be changed; null outside
    // 0..count-1.
    KVizTakeRecord* GetTakeInfo(int index) const;
    // Appends a copy of the record and answers the copy.
    KVizTakeRecord* AddTakeInfo(const KVizTakeRecord& record);
    // Deletes every record, last to first.
    void ClearTakeInfo();

    // The file's scene information: an object owned by the SDK manager, never destroyed here;
    // null when there is none.
    KVizSceneInfo* GetSceneInfo() const { return mSceneInfo; }
    void SetSceneInfo(KVizSceneInfo* sceneInfo) { mSceneInfo = sceneInfo; }

protected:
    // No records and no scene information.
    void ResetTakeList();
    // Copies of the other's records in order, replacing these, and the same scene information.
    void CopyTakeListFrom(const KVizStreamTakeList& other);

private:
    std::vector<std::unique_ptr<KVizTakeRecord>> mTakeInfo;
    KVizSceneInfo* mSceneInfo = nullptr;
};

// Options of the VIZ readers: every "Bool" option on but "TEMPLATE" and "MERGE LAYER AND
// TIMEWARP"; the counts, "CURRENT TAKE NAME", the takes and the scene information are filled when
// a reader parses a file.
class KVizStreamOptionsVizReader : public KVizStreamOptions, public KVizStreamTakeList {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsVizReader, 0);

    ~KVizStreamOptionsVizReader() override;
    // The options, then copies of the takes and the same scene information.
    KVizObject* Clone(int cloneType) override;
    // Drops the takes and the scene information, then the defaults.
    void Reset() override;

protected:
    KVizStreamOptionsVizReader(KVizSdkManagerBase* manager, const char* name);
};

// Options of the VIZ writers: every "Bool" option on but "TEMPLATE" and "EMBEDDED".
class KVizStreamOptionsVizWriter : public KVizStreamOptions, public KVizStreamTakeList {
    TREVANE_VIZ_CLASS_DECLARE(KVizStreamOptionsVizWriter, 0);

    ~KVizStreamOptionsVizWriter() override;
    KVizObject* Clone(int cloneType) override;
    void Reset() override;

protected:
    KVizStreamOptionsVizWriter(KVizSdkManagerBase* manager, const char* name);
};

// The other formats' sets, so that this header names every options class.
#include "io/kviz_stream_options_formats.h"  // IWYU pragma: export
