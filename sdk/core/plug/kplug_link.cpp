#include "core/plug/kplug_link.h"

#include <new>
#include <type_traits>
#include <utility>

namespace {

static_assert(std::is_trivially_destructible<KPlugLinkRecord>::value,
              "a block's records are dropped with its storage");

KPlugLinkPool* gProcessPool = nullptr;

// Blocks of pools already destroyed. A handle that outlives the layer's shut-down still points
// into one of these; keeping them (every record marked free, later reused with fresh ids) means
// such a handle reads a record that exists and never matches, instead of freed memory. A pool
// goes in destructors, also when memory has run out: the blocks are chained through their own
// first record, so that retiring one needs no memory.
class RetiredBlockStack {
public:
    void Push(KPlugLinkPool::Block block) noexcept {
        KPlugLinkRecord* first = block.release();
        first->mNext = mHead;
        mHead = first;
    }
    // The last block pushed, or none.
    KPlugLinkPool::Block Pop() noexcept {
        KPlugLinkRecord* first = mHead;
        if (first) mHead = first->mNext;
        return KPlugLinkPool::Block(first);
    }

private:
    KPlugLinkRecord* mHead = nullptr;
};

// Never destroyed: handles may be read until the process ends.
RetiredBlockStack gRetiredBlocks;

// The records of the block up to end made free. Those past it were never handed out, so no
// handle points at them, and a block taken up again makes each record as it hands it out: they
// stay unwritten, and pages no record reached stay untouched at teardown too.
void MarkBlockFree(KPlugLinkRecord* block, const KPlugLinkRecord* end) {
    for (KPlugLinkRecord* record = block; record != end; ++record) new (record) KPlugLinkRecord();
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

void KPlugLinkPool::BlockStorageFree::operator()(KPlugLinkRecord* block) const {
    // The records are trivially destructible: only the storage goes.
    ::operator delete(static_cast<void*>(block));
}

KPlugLinkPool::~KPlugLinkPool() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (Block& block : mBlocks) {
        // Only the last block can have records never handed out: a block is added once the one
        // before is used up.
        const bool last = &block == &mBlocks.back();
        MarkBlockFree(block.get(), last ? mFresh : block.get() + kBlockRecords);
        gRetiredBlocks.Push(std::move(block));
    }
    mBlocks.clear();
    mFreeHead = nullptr;
    mFresh = mFreshEnd = nullptr;
}

bool KPlugLinkPool::AddBlock() {
    if (mBlocks.capacity() == mBlocks.size()) {
        try {
            mBlocks.reserve(mBlocks.size() + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    Block block = gRetiredBlocks.Pop();
    if (!block) {
        // Storage only: a record is made as it is first handed out, so pages of the block no
        // record has reached are never written.
        block.reset(static_cast<KPlugLinkRecord*>(
            ::operator new(sizeof(KPlugLinkRecord) * kBlockRecords, std::nothrow)));
        if (!block) return false;
    }
    mFresh = block.get();
    mFreshEnd = mFresh + kBlockRecords;
    mBlocks.push_back(std::move(block));
    return true;
}

KPlugLinkRecord* KPlugLinkPool::Take(KPlug* owner, std::int32_t id) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    KPlugLinkRecord* record = mFreeHead;
    if (record) {
        mFreeHead = record->mNext;
    } else {
        if (mFresh == mFreshEnd && !AddBlock()) return nullptr;
        record = new (mFresh++) KPlugLinkRecord();
    }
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
