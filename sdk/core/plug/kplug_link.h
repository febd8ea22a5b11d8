#pragma once
// Link records and the weak handles that rest on them. A plug takes one record on first request
// and stamps it with a fresh object id; when the plug is destroyed the record goes back to the
// pool, so a handle (id, record) resolves to its plug exactly while that plug lives.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class KPlug;

struct KPlugLinkRecord {
    static constexpr std::int32_t kFreeMarker = 0x5A5A5A5A;

    std::int32_t mValue = kFreeMarker;  // the owner's object id, or the free marker
    KPlug* mPlug = nullptr;             // the owner while in use
    KPlugLinkRecord* mNext = nullptr;   // the next free record while free
};

// The process-wide pool of link records: blocks of kBlockRecords records. Records given back are
// chained into a free list and taken first; the others are handed out in block order, each
// written only when first handed out, so that a run with few objects does not make a whole block
// resident. Taking and releasing records happen under the pool's lock.
class KPlugLinkPool {
public:
    static constexpr int kBlockRecords = 10240;

    // The process pool; null while the older layer is not initialised.
    static KPlugLinkPool* Get();
    static void CreateProcessPool();
    static void DestroyProcessPool();

    // A record stamped with the id and the owner; null when no block can be allocated.
    KPlugLinkRecord* Take(KPlug* owner, std::int32_t id);
    // Gives the record back when it is in use by this owner; answers whether it did.
    bool Release(KPlugLinkRecord* record, KPlug* owner);
    int GetBlockCount() const;

    ~KPlugLinkPool();

    // A block's storage, its records made as they are first handed out.
    struct BlockStorageFree {
        void operator()(KPlugLinkRecord* block) const;
    };
    using Block = std::unique_ptr<KPlugLinkRecord[], BlockStorageFree>;

private:
    KPlugLinkPool() = default;
    bool AddBlock();

    std::vector<Block> mBlocks;
    KPlugLinkRecord* mFreeHead = nullptr;
    // The records of the last block not handed out yet.
    KPlugLinkRecord* mFresh = nullptr;
    KPlugLinkRecord* mFreshEnd = nullptr;
    mutable std::recursive_mutex mLock;
};

// Weak handle to a plug: the plug's object id and link record.
class HdlKObject {
public:
    HdlKObject() = default;
    HdlKObject(std::int32_t id, KPlugLinkRecord* record) : mId(id), mRecord(record) {}
    // The plug's link-record handle; an empty handle for null (or when the layer is not
    // initialised).
    explicit HdlKObject(KPlug* plug);

    // The plug while it lives; null once it is destroyed, for an empty handle, and while the
    // older layer is not initialised.
    KPlug* Get() const;
    bool IsValid() const { return Get() != nullptr; }
    std::int32_t GetId() const { return mId; }
    KPlugLinkRecord* GetRecord() const { return mRecord; }

    friend bool operator==(const HdlKObject& a, const HdlKObject& b) {
        return a.mId == b.mId && a.mRecord == b.mRecord;
    }
    friend bool operator!=(const HdlKObject& a, const HdlKObject& b) { return !(a == b); }

private:
    std::int32_t mId = 0;
    KPlugLinkRecord* mRecord = nullptr;
};
