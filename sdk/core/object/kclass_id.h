#pragma once
// Run-time class identity of the scene classes: a KClassId is a one-pointer handle to the class's
// KClassIdInfo record (name, parent, allocator, connection filter and the names under which VIZ
// files store objects of the class). Records are made once per class and process and never freed.

#include "core/plug/kplug.h"
#include "core/support/kstring.h"

class KClassIdInfo;
class KVizPlug;
class KVizSdkManagerBase;

// Creates an object of a class for a manager: constructs it with the manager and the name and
// attaches its mirror. Answers null when it cannot.
using KVizClassAllocator = KVizPlug* (*)(KVizSdkManagerBase* manager, const char* name);

// Handle of a registered class; null means no class. Handles are equal exactly when they point at
// the same record.
class KClassId {
public:
    KClassId() = default;
    explicit KClassId(KClassIdInfo* info) : mInfo(info) {}

    // Makes a new record (both file names empty) and stores it in this handle.
    void Create(const char* name, KClassId parent, KVizClassAllocator allocator);
    void Clear() { mInfo = nullptr; }
    void Set(KClassIdInfo* info) { mInfo = info; }
    KClassIdInfo* GetClassIdInfo() const { return mInfo; }
    bool IsValid() const { return mInfo != nullptr; }

    // "" for a null handle.
    const char* GetName() const;
    KClassId GetParent() const;
    // True when this class is the other one or descends from it; false when either is null.
    inline bool Is(KClassId other) const;
    // The allocator of the class or of its nearest ancestor that has one, called with the
    // arguments; null when the handle is null or no class on the chain has an allocator.
    KVizPlug* CreateInstance(KVizSdkManagerBase* manager, const char* name) const;
    // False, with nothing stored, for a null handle.
    bool SetAllocator(KVizClassAllocator allocator) const;
    KVizClassAllocator GetAllocator() const;
    bool SetVizFileTypeName(const char* name) const;
    bool SetVizFileSubTypeName(const char* name) const;
    // "" for a null handle.
    const char* GetVizFileTypeName() const;
    const char* GetVizFileSubTypeName() const;
    // The filter that accepts plugs standing for objects of the class; null for a null handle.
    class KClassIdInfoFilter* GetFilter() const;

    bool operator==(const KClassId& other) const { return mInfo == other.mInfo; }
    bool operator!=(const KClassId& other) const { return mInfo != other.mInfo; }

private:
    // Is, for a class deeper than the lines reach: the walk up the parents.
    bool IsBelowLine(KClassId other) const;

    KClassIdInfo* mInfo = nullptr;
};

// Accepts a plug when the object or property it stands for was created as the filter's class
// or as a class derived from it (the run-time class decides, not the allocator's class).
class KClassIdInfoFilter : public KPlugFilter {
public:
    explicit KClassIdInfoFilter(KClassIdInfo* info);

    bool Accept(KPlug* plug) const override;
    bool IsTypeId(int typeId) const override;
    // Only this very filter is equal to it.
    bool IsEqual(const KPlugFilter* other) const override;

    KClassIdInfo* GetClassIdInfo() const { return mInfo; }

    // The type id variable all class filters share; it stays 0.
    static int sTypeId;

private:
    KClassIdInfo* mInfo;
};

class KClassIdInfo {
public:
    KClassIdInfo(const char* name, KClassId parent, KVizClassAllocator allocator);
    KClassIdInfo(const KClassIdInfo&) = delete;
    KClassIdInfo& operator=(const KClassIdInfo&) = delete;

    KString mName;
    KClassId mParent;
    KVizClassAllocator mAllocator;
    KClassIdInfoFilter mFilter;
    KString mFileTypeName;
    KString mFileSubTypeName;

    // The class's line: its depth below its root class (0 for a root) and its ancestors from
    // the root down, itself last, as far as kLineLength reaches. Class tests are asked of every
    // connection entry a look-up passes: with the line they are one comparison, not a walk.
    static constexpr int kLineLength = 16;
    int mDepth = 0;
    const KClassIdInfo* mLine[kLineLength] = {};
};

bool KClassId::Is(KClassId other) const {
    if (!mInfo || !other.mInfo) return false;
    const int depth = other.mInfo->mDepth;
    if (depth > mInfo->mDepth) return false;
    if (depth < KClassIdInfo::kLineLength) return mInfo->mLine[depth] == other.mInfo;
    return IsBelowLine(other);
}
