#include "core/plug/kplug_link.h"

#include <new>
#include <utility>

namespace {

KPlugLinkPool* gProcessPool = nullptr;

// Blocks of pools already destroyed. A handle that outlives the layer's shut-down still points
// into one of these; keeping them (every record marked free, later reused with fresh ids) means
// such a handle reads a record that exists and never matches, instead of freed memory.
std::vector<std::unique_ptr<KPlugLinkRecord[]>>& RetiredBlocks() {
    static std::vector<std::unique_ptr<KPlugLinkRecord[]>> blocks;
    return blocks;
}

void MarkBlockFree(KPlugLinkRecord* block, KPlugLinkRecord* next) {
    for (int i = 0; i < KPlugLinkPool::kBlockRecords; ++i) {
        block[i].mValue = KPlugLinkRecord::kFreeMarker;
        block[i].mPlug = nullptr;
        block[i].mNext = i + 1 < KPlugLinkPool::kBlockRecords ? &block[i + 1] : next;
    }
}

}  // namespace

KPlugLinkPool* KPlugLinkPool::Get() {
    return gProcessPool;
}

void KPlugLinkPool::CreateProcessPool() {
    if (!gProcessPool) gProcessPool = new (std::nothrow) KPlugLinkPool();
}

void KPlugLinkPool::DestroyProcessPool() {
    KPlugLinkPool* pool = gProcessPool;
    gProcessPool = nullptr;
    delete pool;
}

KPlugLinkPool::~KPlugLinkPool() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto& retired = RetiredBlocks();
    for (Block& block : mBlocks) {
        MarkBlockFree(block.get(), nullptr);
        retired.push_back(std::move(block));
    }
    mBlocks.clear();
    mFreeHead = nullptr;
}

bool KPlugLinkPool::AddBlock() {
    Block block;
    auto& retired = RetiredBlocks();
    if (!retired.empty()) {
        block = std::move(retired.back());
        retired.pop_back();
    } else {
        block.reset(new (std::nothrow) KPlugLinkRecord[kBlockRecords]);
        if (!block) return false;
    }
    MarkBlockFree(block.get(), mFreeHead);
    mFreeHead = block.get();
    mBlocks.push_back(std::move(block));
    return true;
}

KPlugLinkRecord* KPlugLinkPool::Take(KPlug* owner, std::int32_t id) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mFreeHead && !AddBlock()) return nullptr;
    KPlugLinkRecord* record = mFreeHead;
    mFreeHead = record->mNext;
    record->mValue = id;
    record->mPlug = owner;
    record->mNext = nullptr;
    return record;
}

bool KPlugLinkPool::Release(KPlugLinkRecord* record, KPlug* owner) {
    if (!record) return false;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (record->mValue == KPlugLinkRecord::kFreeMarker || record->mPlug != owner) return false;
    record->mValue = KPlugLinkRecord::kFreeMarker;
    record->mPlug = nullptr;
    record->mNext = mFreeHead;
    mFreeHead = record;
    return true;
}

int KPlugLinkPool::GetBlockCount() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return static_cast<int>(mBlocks.size());
}

KPlug* HdlKObject::Get() const {
    if (!KPlugLinkPool::Get() || !mRecord || mRecord->mValue != mId) return nullptr;
    return mRecord->mPlug;
}
