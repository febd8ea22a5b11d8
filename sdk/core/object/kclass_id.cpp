/*
 * Builds the class records and answers questions about them through one-pointer handles. Create
 * links a record to its parent, copying the parent's line of ancestors, so a parent must exist
 * before its children. Handles to one record share its state, and queries on a null handle give
 * empty answers.
 */
#include "core/object/kclass_id.h"

#include <new>
#include <vector>

int KClassIdInfoFilter::sTypeId = 0;

KClassIdInfo::KClassIdInfo(const char* name, KClassId parent, KVizClassAllocator allocator)
    : mName(name ? name : ""), mParent(parent), mAllocator(allocator), mFilter(this) {
    if (const KClassIdInfo* up = parent.GetClassIdInfo()) {
        mDepth = up->mDepth + 1;
        // A class at depth 2 copies slots 0 and 1 and then enters itself in slot 2. From depth 16
        // on all slots hold ancestors and the class itself has none, hence the walk in
        // IsBelowLine.
        for (int i = 0; i < kLineLength && i < mDepth; ++i) mLine[i] = up->mLine[i];
    }
    if (mDepth < kLineLength) mLine[mDepth] = this;
}

KClassIdInfoFilter::KClassIdInfoFilter(KClassIdInfo* info)
    : KPlugFilter(&KClassIdInfoFilter::sTypeId), mInfo(info) {}

bool KClassIdInfoFilter::IsTypeId(int /*typeId*/) const {
    return false;
}

bool KClassIdInfoFilter::IsEqual(const KPlugFilter* other) const {
    return other == this;
}

// ---- KClassId ---------------------------------------------------------------------------------

namespace {

// Every record ever made. Records live for the rest of the process (registries of every manager
// and the static class handles point at them), so the list is never destroyed either.
std::vector<KClassIdInfo*>& AllRecords() {
    static auto* records = new std::vector<KClassIdInfo*>;
    return *records;
}

}  // namespace

void KClassId::Create(const char* name, KClassId parent, KVizClassAllocator allocator) {
    // No record without its place in the list: a class that cannot have both is not made.
    KClassIdInfo* info = nullptr;
    try {
        info = new KClassIdInfo(name, parent, allocator);
        AllRecords().push_back(info);
    } catch (const std::bad_alloc&) {
        // If the constructor threw, info is still null and the delete does nothing; if push_back
        // threw, it frees the unlisted record. The handle ends up null either way.
        delete info;
        info = nullptr;
    }
    mInfo = info;
}

const char* KClassId::GetName() const {
    return mInfo ? mInfo->mName.Buffer() : "";
}

KClassId KClassId::GetParent() const {
    return mInfo ? mInfo->mParent : KClassId();
}

bool KClassId::IsBelowLine(KClassId other) const {
    for (const KClassIdInfo* info = mInfo; info; info = info->mParent.mInfo) {
        if (info == other.mInfo) return true;
    }
    return false;
}

KVizPlug* KClassId::CreateInstance(KVizSdkManagerBase* manager, const char* name) const {
    for (const KClassIdInfo* info = mInfo; info; info = info->mParent.mInfo) {
        // The nearest allocator decides alone: when it answers null, no ancestor further up is
        // tried.
        if (info->mAllocator) return info->mAllocator(manager, name);
    }
    return nullptr;
}

bool KClassId::SetAllocator(KVizClassAllocator allocator) const {
    if (!mInfo) return false;
    mInfo->mAllocator = allocator;
    return true;
}

KVizClassAllocator KClassId::GetAllocator() const {
    // Unlike CreateInstance, this does not climb to the parents.
    return mInfo ? mInfo->mAllocator : nullptr;
}

bool KClassId::SetVizFileTypeName(const char* name) const {
    if (!mInfo) return false;
    // KVizClassRegistry compares these names live in its file-type tree, so set both before
    // InsertByFileType; a later change would leave the node out of order.
    mInfo->mFileTypeName = name ? name : "";
    return true;
}

bool KClassId::SetVizFileSubTypeName(const char* name) const {
    if (!mInfo) return false;
    mInfo->mFileSubTypeName = name ? name : "";
    return true;
}

const char* KClassId::GetVizFileTypeName() const {
    return mInfo ? mInfo->mFileTypeName.Buffer() : "";
}

const char* KClassId::GetVizFileSubTypeName() const {
    return mInfo ? mInfo->mFileSubTypeName.Buffer() : "";
}

KClassIdInfoFilter* KClassId::GetFilter() const {
    return mInfo ? &mInfo->mFilter : nullptr;
}
