#pragma once
// KFCurveNode: one node of the animation channel tree an object carries in each take. A node has
// a shared name record (name, user name, data type), an optional curve of its own and ordered,
// owned children. On top of the tree it carries a chain of animation layers (copies of its
// sub-tree with a layer id, combined with the base values at evaluation according to the layer
// type), an optional shared time warp (a node whose value, in seconds, remaps the evaluation time)
// and a small per-node evaluation cache.
//
// Nodes are plain heap objects, used by one thread at a time. A node owns its children, its curve
// and its next layer; a time warp is shared through a use count and deleted when the last node
// using it lets it go.
//
// Evaluation writes the values of a sub-tree one after another into a caller's array of doubles
// (own curve first, then the children in order) and answers the position after the last value.
// GetValueCountBound tells how much room a sub-tree needs at most.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "animation/kfcurve.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"

class KDataType;
class KFCurvePieceBlock;
class KProperty;
class KViz;
class KVizAffineMatrix;
class KVizProperty;

// Layer types: how the values of a layer combine with the values below it.
enum {
    KFCURVENODE_LAYER_PLAIN = 0,        // added
    KFCURVENODE_LAYER_TRANSLATION = 1,  // added
    KFCURVENODE_LAYER_EULER = 2,        // composed as rotation matrices
    KFCURVENODE_LAYER_SCALING = 3,      // multiplied
    KFCURVENODE_LAYER_QUATERNION = 4    // quaternion product
};

// Node flags.
enum {
    // Children are not owned: Add, Remove and Delete leave their parent links alone and Clear
    // only removes them.
    KFCURVENODE_REFERENCING = 0x08,
    KFCURVENODE_LAYERING_ALLOWED = 0x40,
    // A valid evaluation cache answers whatever the time.
    KFCURVENODE_CACHE_ANY_TIME = 0x80,
    // Carried over by Clone.
    KFCURVENODE_CLONED_BIT = 0x02,
    KFCURVENODE_DEFAULT_FLAGS = 0x60
};

class KFCurveNode {
public:
    // Nesting deeper than this (children, layers and time warps together) is not evaluated, and
    // links that would close a loop are refused, so a malformed tree never recurses without end.
    static constexpr int kMaxNesting = 64;

    // The name, user name and data type a node shares with its copies and layers, counted by
    // its users. One block holds the record and the name's text; the user name is that same
    // text until it is set apart.
    class NameRecord {
        friend class KFCurveNode;

    public:
        // Null texts give empty strings. Throws std::bad_alloc when the block cannot be had.
        NameRecord(const char* name, const char* userName, KDataType* type);
        NameRecord(const NameRecord& other) noexcept;
        NameRecord& operator=(const NameRecord& other) noexcept;
        ~NameRecord();

        const char* Name() const { return reinterpret_cast<const char*>(mBlock + 1); }
        const char* UserName() const {
            return mBlock->mHasApart ? mBlock->mApart->mUserName : Name();
        }
        KDataType* DataType() const {
            return mBlock->mHasApart ? mBlock->mApart->mDataType : mBlock->mDataType;
        }
        // Seen by every node that shares the record.
        void SetUserName(const char* userName);

    private:
        // A record placed at a piece of a tree's block (AddTree), the name's text after it.
        NameRecord(void* at, const char* name, std::size_t length, KDataType* type);
        static std::size_t PlacedSize(std::size_t length) { return sizeof(Block) + length + 1; }

        // A user name that differs from the name, with the data type moved beside it so that
        // the record itself stays two words.
        struct Apart {
            KDataType* mDataType;
            char mUserName[1];
        };
        struct Block {
            std::atomic<int> mUsers;
            bool mHasApart;
            // A piece of a tree's block, let go to it.
            bool mPlaced;
            union {
                KDataType* mDataType;  // without a user name apart
                Apart* mApart;
            };
        };
        static void Release(Block* block);
        Block* mBlock;
    };

    // A node with a new name record (null texts give empty strings); the layer type is applied
    // with SetLayerType, the layer id stored as given.
    KFCurveNode(const char* name, const char* userName, KDataType* type, int layerType = 0,
                int layerId = 0);
    // Shares the source's name record and takes its rotation order, quaternion flag, evaluation
    // cache and layer type; no children, curve, layers, time warp or parent; layer id 0.
    explicit KFCurveNode(const KFCurveNode& source);
    KFCurveNode& operator=(const KFCurveNode&) = delete;
    // Deletes children, curve, layers, lets the time warp go and leaves the parent's child list.
    virtual ~KFCurveNode();

    // A new node whose user name is its name, except for "TimeWarp" nodes (empty user name).
    // Null when it cannot be allocated.
    static KFCurveNode* Create(const char* name, KDataType* type, int layerType = 0,
                               int layerId = 0);
    // The copy constructor on a new heap node; null when it cannot be allocated.
    KFCurveNode* Duplicate() const;

    // ---- channel trees made at once ----
    // One node of a tree AddTree makes: as Create would make it (layer id 0), with an empty
    // curve when asked. The parent is the index of an earlier entry, or -1 for the node AddTree
    // is called on.
    struct TreeEntry {
        const char* mName;
        KDataType* mType;
        int mLayerType;
        int mParent;
        bool mWithCurve;
    };
    // Adds the entries' nodes below this one as Create and Add would, in entry order; the new
    // curves go to curves (when not null) in entry order. The nodes, their names, curves and
    // child lists share one heap block, which goes with the last of them: each is changed,
    // moved and deleted on its own as any other. Throws std::bad_alloc, adding nothing, when
    // memory runs short, and std::invalid_argument for a parent that is not an earlier entry.
    void AddTree(const TreeEntry* entries, int count, KFCurve** curves);
    // A new node as Create makes it from the root entry (its parent is not read), with the
    // entries below it as AddTree adds them, all in one block; the root's curve, when asked,
    // comes first in curves. Throws as AddTree does.
    static KFCurveNode* CreateWithTree(const TreeEntry& root, const TreeEntry* entries, int count,
                                       KFCurve** curves);
    // The shape of a tree of entries worked out once (name lengths, child counts, the size of
    // the block), for a tree made alike many times. It keeps copies of the names in itself (no
    // heap block: a layout made on first need costs no one's count of blocks) and never changes
    // once made, so one layout may serve any number of trees (and threads). Throws
    // std::invalid_argument as AddTree does, and std::length_error past kMaxEntries entries or
    // kMaxNameBytes of names (each with its terminating zero).
    class TreeLayout {
    public:
        static constexpr int kMaxEntries = 32;
        static constexpr std::size_t kMaxNameBytes = 256;
        TreeLayout(const TreeEntry* entries, int count);
        int GetCount() const { return mCount; }

    private:
        friend class KFCurveNode;
        struct Entry {
            KDataType* mType;
            int mLayerType;
            int mParent;
            bool mWithCurve;
            bool mTimeWarp;
            std::uint32_t mChildren;
            std::size_t mNameAt;
            std::size_t mNameLength;
        };
        Entry mEntries[kMaxEntries] = {};
        int mCount = 0;
        // Each name followed by its terminating zero.
        char mNames[kMaxNameBytes] = {};
        std::size_t mNameBytes = 0;
        // The entries whose parent is the root.
        std::uint32_t mTop = 0;
        // What the entries take of the block: bytes and pieces.
        std::size_t mBytes = 0;
        int mPieces = 0;
    };
    // CreateWithTree of the root with the layout's entries below it: the same tree, in a block
    // laid out alike, without working the shape out again.
    static KFCurveNode* CreateWithTree(const TreeEntry& root, const TreeLayout& layout,
                                       KFCurve** curves);

    // ---- children ----
    virtual void Clear();
    // Appends the child (setting its parent unless this node is referencing) and answers its
    // index. A null child, or one from which this node can be reached (through children, layers
    // or time warps), is refused: -1.
    virtual int Add(KFCurveNode* child);
    // Takes the child at the index out of the list without deleting it.
    virtual void Remove(int index);
    // Takes the child at the index out of the list and deletes it.
    virtual void Delete(int index);
    virtual int GetCount() const;
    // Null outside 0..count-1.
    virtual KFCurveNode* Get(int index) const;
    virtual bool IsChild(const KFCurveNode* node, bool recursive) const;
    // The first direct child of exactly that data type; null when none (or for a null type).
    virtual KFCurveNode* FindByDataType(const KDataType* type) const;
    virtual int FindIndex(const KFCurveNode* node) const;
    // The first child whose name equals the text without regard to case; -1 when none.
    virtual int FindIndex(const char* name) const;
    virtual void SetParent(KFCurveNode* parent);
    virtual KFCurveNode* GetParent() const;
    // Inserts before the first child whose name is not less than the child's (without regard to
    // case), else appends; sets no parent link. Refused (-1) as Add is.
    virtual int AddSorted(KFCurveNode* child);

    // Clears the node's parent link (unless referencing), takes it out of the children when it is
    // one and deletes it in any case.
    void RemoveAndDelete(KFCurveNode* node);

    // ---- identity ----
    const char* GetName() const { return mNameRecord.Name(); }
    const char* GetUserName() const { return mNameRecord.UserName(); }
    KDataType* GetDataType() const { return mNameRecord.DataType(); }
    // Changes the record shared with the copies and layers of this node.
    void SetUserName(const char* userName);
    // Shares the other node's name record from now on.
    void SetNameRecord(const KFCurveNode& other);
    int GetFlags() const { return mFlags; }

    // ---- look-up ----
    // A node by name or slash-separated path: each segment is searched depth first (each child,
    // then its sub-tree); "T", "R" and "S" also match the data types "Lcl Translation",
    // "Lcl Rotation" and "Lcl Scaling". Null when nothing matches.
    KFCurveNode* Find(const char* path) const;
    // The names below a node, gathered in one walk, for a caller about to look many paths up
    // there of which most find nothing: a path whose first segment no name below could match is
    // known to find nothing without a walk of its own. It sees the tree as it was when made, and
    // holds while GetShapeGeneration stays.
    class NameFilter {
    public:
        explicit NameFilter(const KFCurveNode& root);
        // False only when Find(path) on the root answers null.
        bool MayFind(const char* path) const;

    private:
        // A segment matches a name of the same length whose first letters are the same but for
        // case: those two make the slot.
        static unsigned Slot(const char* text, std::size_t length);
        std::uint64_t mSlots[4] = {};
        // The walk gave up (a tree too deep or too large): anything may be found.
        bool mAll = false;
    };
    // Depth first among the descendants; null when none (or for a null type).
    KFCurveNode* FindByDataTypeRecursive(const KDataType* type) const;
    // The child of that name, created (no data type, layer 0) when missing; with withCurve the
    // child is given an empty curve when it has none.
    KFCurveNode* FindOrCreateChild(const char* name, bool withCurve);
    // The X, Y, Z curves of the translation, rotation and scaling groups. Stops at the first
    // missing group, component or curve (later entries untouched); true when all nine are found.
    bool FindTransformChannels(KFCurve* t[3], KFCurve* r[3], KFCurve* s[3]) const;

    // ---- curves ----
    KFCurve* GetCurve() const { return mCurve; }
    // Answers the previous curve (null when it was deleted, or when curve already is this node's
    // curve, which changes nothing).
    KFCurve* SetCurve(KFCurve* curve, bool deleteOld = true);
    KFCurve* ReplaceCurve(KFCurve* curve) { return SetCurve(curve, true); }
    // Every node of the sub-tree without children and without a curve gets an empty curve.
    void CreateCurves();
    // The default values of the own curve and the children's, in tree order.
    double* GetDefaultValues(double* out) const;

    // ---- property channels ----
    // The property's value becomes the default value of the channel's curves, written without
    // change events: three components (vectors, colours) go to the curves of children 0 to 2,
    // sixteen (matrices) to children 0 to 15, any other value, read as one number, to this
    // node's own curve. Missing children ("X", "Y", "Z" or "0" to "F") and curves are made.
    void SetDefaultValuesFromProperty(const KVizProperty& property);
    // The same from an older-layer property by its data type's component count, to the curves
    // that exist; nothing is made.
    void SetDefaultValuesFromKProperty(KProperty* property);

    // ---- layers ----
    KFCurveNode* GetNextLayer() const { return mCold ? mCold->mNextLayer : nullptr; }
    // Links the layer after this node (the old one is deleted when asked). A layer that would
    // close a loop in the chain is refused.
    void SetNextLayer(KFCurveNode* layer, bool deleteOld);
    // The node of the chain (from this one) with the id; null once a greater id is met.
    KFCurveNode* FindLayer(int layerId) const;
    KFCurveNode* GetLayerRoot() const {
        return mCold ? mCold->mLayerRoot : const_cast<KFCurveNode*>(this);
    }
    void SetLayerRoot(KFCurveNode* root) {
        if (mCold || root != this) MakeCold().mLayerRoot = root;
    }
    bool IsLayeringAllowed() const { return (mFlags & KFCURVENODE_LAYERING_ALLOWED) != 0; }
    int ResolveLayerId(int layerId) const { return IsLayeringAllowed() ? layerId : 0; }
    int GetLayerId() const { return mCold ? mCold->mLayerId : 0; }
    void SetLayerId(int layerId) {
        NoteShapeChange();
        if (mCold || layerId != 0) MakeCold().mLayerId = layerId;
    }
    int GetLayerType() const { return mLayerType; }
    // Stores the type without adding or removing children (for readers that correct a type).
    void StoreLayerType(int type) {
        NoteShapeChange();
        mLayerType = type;
    }
    // A new next layer: this sub-tree's shape with empty curves holding the type's neutral
    // values. Null when layering is not allowed.
    KFCurveNode* CreateLayer(int layerId, bool deleteOld);
    // Inserts a layer with the id, keeping the chain sorted; nothing when it exists.
    void AddLayer(int layerId);
    // Makes this node's layer chain follow the source's, layer by layer.
    void CopyLayers(KFCurveNode& source, bool takeCurves);
    // Type 4 with three children adds a "W" child with an empty curve (whose layer root is
    // layerRoot when given); going from 4 to 2 with four children deletes the fourth.
    void SetLayerType(int type, KFCurveNode* layerRoot = nullptr);
    // The neutral values of the layer type, one per child (or one for a leaf with a curve);
    // type 4 always writes 0, 0, 0, 1; nothing for an unknown type.
    double* GetLayerDefaults(double* out) const;
    bool GetQuaternionInterpolation() const { return mCold && mCold->mQuaternionInterpolation; }
    void SetQuaternionInterpolation(bool on);
    int GetRotationOrder() const { return mCold ? mCold->mRotationOrder : 0; }
    void SetRotationOrder(int order);

    // ---- time warp ----
    KFCurveNode* GetTimeWarp() const { return mCold ? mCold->mTimeWarp : nullptr; }
    // Shares the warp (counted); the previous warp is deleted when no node uses it any more.
    // A warp whose tree reaches this node, or that is this node, is refused: false.
    bool SetTimeWarp(KFCurveNode* warp);
    int GetUseCount() const { return mCold ? mCold->mUseCount : 0; }

    // ---- cloning and copying ----
    // keepIdentity: a Duplicate (shared name record, layer id 0); otherwise a new node of the
    // same name, type and layer type with the layer id (-1: this node's). Curves are copied
    // with their keys, or made empty, as asked; children are cloned alike; layers and time warps
    // are not.
    KFCurveNode* Clone(bool keepIdentity, bool copyCurves, bool emptyCurves, int layerId) const;
    KFCurveNode* CloneWithCurves(bool keepIdentity) const {
        return Clone(keepIdentity, true, false, -1);
    }
    // Cache, curve (moved from the source with takeCurves), layer type, the children that both
    // have, and the layer chain.
    void CopyFrom(KFCurveNode& source, bool takeCurves);

    // ---- key times over the sub-tree ----
    int KeyGetCount(bool withLayers = false) const;
    // Mask: byte 0 enables the own curve, byte i child i (searched with the mask from byte i);
    // null enables everything. The time itself when no key qualifies.
    KTime GetPreviousKeyTime(KTime time, const char* mask = nullptr) const;
    KTime GetNextKeyTime(KTime time, const char* mask = nullptr, bool withLayers = false) const;
    // Widens [start, stop] by the keys of the sub-tree and its layers; true when any key exists.
    bool GetKeyTimeRange(KTime& start, KTime& stop) const;
    bool GetAnimationInterval(KTime& start, KTime& stop) const;
    // True when the sub-tree (own curve and descendants; with withLayers also the later layers,
    // each visited before the node) holds a key and every key's interpolation shares a bit with
    // the mask.
    bool KeysAllHaveInterpolation(int mask, bool withLayers) const;

    // ---- evaluation ----
    // EvaluateValues with the cache.
    double* Evaluate(double* out, KTime time, int* cursor = nullptr);
    // Time warp, cache, own curve, children (rotation and quaternion nodes by their rules), then
    // the layers combined by the layer type.
    double* EvaluateValues(double* out, KTime time, int* cursor, bool useCache);
    // The children of a rotation node, through quaternions between keys when asked.
    double* EvaluateRotation(double* out, KTime time, int* cursor, bool useCache);
    // One layer of the chain, uncombined, without warp or cache; nothing when the chain does
    // not hold the id.
    double* EvaluateLayer(double* out, KTime time, int layerId, int* cursor = nullptr);
    // Raw values of the own and descendants' curves: no warp, layers, interpolation or cache.
    double* GetCurveValues(double* out, KTime time, int* cursor = nullptr);
    void ClearEvaluationCache(int layerId = 0, bool laterLayers = true);
    void ResetEvaluationCache(int layerId = 0, bool laterLayers = true) {
        ClearEvaluationCache(layerId, laterLayers);
    }
    // Valid until it is cleared or a curve it read is edited.
    bool IsCacheValid() const {
        return mCold && mCold->mCacheState == kCacheValid &&
               mCold->mCacheGeneration == KFCurve::GetHeldValuesGeneration();
    }
    // Room any of the evaluation operations needs for this sub-tree, at most.
    int GetValueCountBound() const;
    // When Evaluate writes exactly the values of the curves of this node's children, one each
    // in order (no curve of its own; no time warp, layer, quaternion rule or cache answering
    // any time here or below; children that are leaves), the first max of those curves and
    // true; false otherwise. Evaluating them one by one with the cache then gives the node's
    // values, so a caller may keep them while GetShapeGeneration stays.
    bool GetPlainChildCurves(KFCurve** curves, int max, int& count) const;
    // Moves whenever any node changes shape: children, curve, layers, time warp, layer type or
    // id, quaternion rule or name record, or a node goes.
    static std::uint64_t GetShapeGeneration() {
        return sShapeGeneration.load(std::memory_order_relaxed);
    }

    // ---- rotation tools ----
    // The Euler triple equal to values[i0], values[i1], values[i2] nearest to the reference,
    // written to the same indexes of out (which may be values); true when the alternative triple
    // (a0 + 180, 180 - a1, a2 + 180) was taken.
    static bool ClosestEulerAngles(double* out, const double* values, const double* reference,
                                   int i0, int i1, int i2);
    // Per axis, the whole turns (plus 180 for the alternative triple) that bring the values
    // nearest to the reference, on this node's rotation order.
    bool RotationOffset(double* offsets, const double* values, const double* reference) const;
    // For a node with three children and no curve: the values made nearest to the node's values
    // at its previous key.
    void ClosestRotation(double* out, const double* values, KTime time);
    // Appends one key per curve of the sub-tree, consuming values in tree order.
    const double* KeyAppend(KTime time, const double* values, bool closest);
    // Replaces the keys in [start + offset, stop + offset] by the source's keys of [start, stop].
    void Replace(KFCurveNode& source, KTime start, KTime stop, bool exactSpan, bool fillWhenEmpty,
                 KTime timeOffset);
    static void LerpValues(double* out, const double* a, const double* b, double u, int n);

    // ---- layer merge ----
    // Combines into values, in chain order, the values at the time of this layer node and of
    // every later layer of its chain.
    void AccumulateLayers(double* values, KTime time, int* cursor = nullptr);
    // Combines one layer's values into the accumulated ones by this node's layer type.
    void CombineLayerValues(double* accumulated, const double* layer) const;

    // The (i0, i1, i2) order of the angles of a rotation order code; false for code 12 and
    // unknown codes.
    static bool GetRotationOrderTriple(int order, int triple[3]);

    // ---- file form ----
    // Writes this node as one block named blockName ("Channel", or "LayerChannel" for a layer):
    // user name, time-warp id, curve, children, layer id and type, next layer. True.
    bool StoreChannel(KViz* viz, bool defaultsOnly, bool shortNames, bool omitUserName,
                      const char* blockName = "Channel", bool colour = false,
                      bool legacy = false);
    // Reads the next "Channel" field of the open block into the matching child of parent (made
    // when missing and create is on); channels that match nothing are skipped. Null when no
    // "Channel" field is left.
    static KFCurveNode* RetrieveChannel(KViz* viz, KFCurveNode* parent, bool defaultsOnly,
                                        bool create, bool readColour = false);
    static KFCurveNode* RetrieveNew(KViz* viz, bool defaultsOnly, bool readColour = false) {
        return RetrieveChannel(viz, nullptr, defaultsOnly, true, readColour);
    }
    // Reads the sub-block of the current channel field into this node. True.
    bool Retrieve(KViz* viz, bool defaultsOnly, bool create, bool readColour = false);
    // Reads a "LayerChannel" field of the open block into a layer after node. A layer node
    // already holds with the same id is replaced (and deleted); another chain is kept after the
    // one read. Null without such a field.
    static KFCurveNode* RetrieveLayerChannel(KViz* viz, KFCurveNode* node, bool defaultsOnly);
    // Channel blocks nested deeper than this (children and layers together) are not read.
    static constexpr int kMaxChannelNesting = kMaxNesting;

private:
    static constexpr int kCacheInvalid = 1;
    static void NoteShapeChange() { sShapeGeneration.fetch_add(1, std::memory_order_relaxed); }
    static std::atomic<std::uint64_t> sShapeGeneration;
    bool StoreChannelImpl(KViz* viz, bool defaultsOnly, bool shortNames, bool omitUserName,
                          const char* blockName, bool colour, bool legacy, int depth);
    // Asks the memory for the first nodes of the channel tree, their curves and first key
    // blocks, before they are stored one after another.
    void FetchChannelTree() const;
    static KFCurveNode* RetrieveChannelImpl(KViz* viz, KFCurveNode* parent, bool defaultsOnly,
                                            bool create, bool readColour, int depth);
    bool RetrieveImpl(KViz* viz, bool defaultsOnly, bool create, bool readColour, int depth);
    static KFCurveNode* RetrieveLayerChannelImpl(KViz* viz, KFCurveNode* node, bool defaultsOnly,
                                                 int depth);
    KFCurveNode* FindChannelChild(const char* channelName) const;
    void ApplyLayerTypeRules(KViz* viz);
    static constexpr int kCacheValid = 2;

    struct Scratch;
    struct QuaternionSpan;

    // A node and a curve placed in a tree's block (KFCurvePieceBlock): each piece is let go to
    // its block, which is freed with the last.
    struct PlacedNode;
    struct PlacedCurve;
    static void ReleasePiece(void* piece, std::size_t bytes) noexcept;
    // AddTree below outside, or, without it, CreateWithTree of root.
    static KFCurveNode* PlaceTree(KFCurveNode* outside, const TreeEntry* root,
                                  const TreeEntry* entries, int count, KFCurve** curves);
    // A node of AddTree whose name record is placed at nameAt.
    KFCurveNode(void* nameAt, const char* name, std::size_t length, KDataType* type, int layerType);
    // What a node of a tree takes of its block, and in how many pieces.
    static std::size_t PlacedBytes(std::size_t nameLength, std::uint32_t children, bool withCurve);
    static int PlacedPieces(std::uint32_t children, bool withCurve);
    // Places one node of a tree, with its name, room for its children and, when asked, its curve
    // (which goes to curves[curveCount++] when curves is given).
    static KFCurveNode* PlaceNode(KFCurvePieceBlock& block, const char* name, std::size_t length,
                                  KDataType* type, int layerType, std::uint32_t children,
                                  bool withCurve, KFCurve** curves, int& curveCount);

    bool Reaches(const KFCurveNode* target) const;
    // FindSegment's walk for trees of the usual size; false when it cannot settle the look-up.
    bool QuickFindSegment(const char* segment, std::size_t length, KFCurveNode*& found) const;
    // Depth first through a small tree below root; defined where it is used.
    template <int kDepth, class Visit>
    static bool WalkSmallTree(const KFCurveNode& root, int maxNodes, Visit visit);
    // Whether a path of children, layers and time warps from here is longer than limit.
    bool NestsDeeperThan(int limit) const;
    // What Clear does: the children, then the curve, the layer chain and the time warp.
    void DeleteChildren();
    void ClearOwnParts();
    // Clone without the children.
    KFCurveNode* CloneAlone(bool keepIdentity, bool copyCurves, bool emptyCurves,
                            int layerId) const;
    void DeleteLayerChain(KFCurveNode* first);
    static void ReleaseTimeWarp(KFCurveNode* warp);
    KFCurveNode* FindSegment(const char* segment) const;
    KFCurveNode* FindByDataTypeRecursive(const KDataType* type, int depth) const;
    KFCurveNode* MakeLayer(int layerId) const;
    void CopyNode(KFCurveNode& source, bool takeCurves);
    void CopyCurveFrom(KFCurveNode& source, bool takeCurves);
    int ValueCountBound(int depth) const;
    bool GatherKeyRange(KTime& start, KTime& stop, int depth) const;
    // Counts the keys seen; false as soon as one does not match the mask.
    bool AllKeysMatch(int mask, bool withLayers, int& seen, int depth) const;

    double* EvaluateImpl(double* out, KTime time, int* cursor, bool useCache, int depth);
    float CurveValue(KTime time, int* cursor, bool useCache);
    double* EvaluateLayered(double* out, KTime time, int* cursor, bool useCache, int depth);
    double* EvaluateEach(double* out, KTime time, int* cursor, bool useCache, int depth);
    double* EvaluateLeaf(double* out, KTime time, int* cursor, bool useCache);
    KTime WarpTime(KTime time, bool useCache, int depth);
    double* EvaluateChildren(double* out, double quaternion[4], KTime time, int* cursor,
                             bool useCache, int depth);
    void CombineNextLayer(double* values, int count, double quaternion[4], KTime time,
                          bool useCache, int depth);
    void StoreCache(KTime time, const double* first, const double* end);
    double* EvaluateRotationImpl(double* out, KTime time, int* cursor, bool useCache, int depth);
    bool InterpolateRotation(double out[3], KTime time, int* cursor);
    KVizAffineMatrix RotationAtKey(KTime time, int key) const;
    void PrepareQuaternionSpan(QuaternionSpan& span) const;
    void ControlPoint(const QuaternionSpan& span, bool outgoing, double* point) const;
    void AutoBiases(const QuaternionSpan& span, bool outgoing, double* biases) const;
    void DirectControlPoint(const QuaternionSpan& span, bool outgoing, double* point) const;
    double* EvaluateLayerImpl(double* out, KTime time, int layerId, int* cursor, int depth);
    double* GetCurveValuesImpl(double* out, KTime time, int* cursor, int depth);
    void ClearCacheImpl(int layerId, bool laterLayers, int depth);
    const double* KeyAppendImpl(KTime time, const double* values, bool closest, int depth);
    bool IsThreeChannelRotation() const;
    void ReplaceImpl(KFCurveNode& source, KTime start, KTime stop, bool exactSpan,
                     bool fillWhenEmpty, KTime timeOffset, int depth);
    void ReplaceRotation(KFCurveNode& source, KTime start, KTime stop, bool exactSpan,
                         bool fillWhenEmpty, KTime timeOffset);
    void ReplaceQuaternion(KFCurveNode& source, KTime start, KTime stop, bool exactSpan,
                           bool fillWhenEmpty, KTime timeOffset);

    // The children in order: the few operations of a vector the node uses, in two words and a
    // pointer, with room for three children (a vector's X, Y, Z) at the first growth.
    class ChildList {
    public:
        using iterator = KFCurveNode**;
        using const_iterator = KFCurveNode* const*;

        ChildList() = default;
        ChildList(const ChildList&) = delete;
        ChildList& operator=(const ChildList&) = delete;
        // Most nodes are leaves and never had a list: no call for them.
        ~ChildList() {
            if (mData) Free(mData, mCapacity);
        }
        // A list that never had room takes the piece of a tree's block for its first children.
        void Lend(KFCurveNode** piece, std::uint32_t capacity) {
            mData = piece;
            mCapacity = capacity | kLent;
        }
        bool HasRoom() const { return mData != nullptr; }
        // Room for count more children. Throws std::bad_alloc, leaving the list as it was.
        void Reserve(std::size_t count);

        iterator begin() { return mData; }
        iterator end() { return mData + mSize; }
        const_iterator begin() const { return mData; }
        const_iterator end() const { return mData + mSize; }
        std::reverse_iterator<iterator> rbegin() { return std::reverse_iterator<iterator>(end()); }
        std::reverse_iterator<iterator> rend() { return std::reverse_iterator<iterator>(begin()); }
        std::size_t size() const { return mSize; }
        bool empty() const { return mSize == 0; }
        KFCurveNode* operator[](std::size_t index) const { return mData[index]; }
        KFCurveNode* back() const { return mData[mSize - 1]; }
        void pop_back() {
            NoteShapeChange();
            --mSize;
        }
        // For a teardown that has noted the change once for the whole tree.
        void DropLast() { --mSize; }
        void push_back(KFCurveNode* child) { insert(end(), child); }
        // Throws std::bad_alloc, leaving the list as it was, when it cannot grow.
        iterator insert(const_iterator at, KFCurveNode* child);
        iterator erase(const_iterator at);

        // For AddTree, which has made the room.
        void Append(KFCurveNode* child) { mData[mSize++] = child; }

    private:
        // Marks room that is a piece of a tree's block.
        static constexpr std::uint32_t kLent = 0x80000000u;
        std::uint32_t Capacity() const { return mCapacity & ~kLent; }
        static void Free(KFCurveNode** data, std::uint32_t capacity) {
            if ((capacity & kLent) != 0) {
                ReleasePiece(data, (capacity & ~kLent) * sizeof(KFCurveNode*));
            } else {
                ::operator delete(data);
            }
        }
        void Grow(std::uint32_t capacity);

        KFCurveNode** mData = nullptr;
        std::uint32_t mSize = 0;
        std::uint32_t mCapacity = 0;
    };

    // What most nodes of a tree (plain channels that are never layered, warped or evaluated
    // with the cache) leave at its defaults; made on the first change.
    struct Cold {
        explicit Cold(KFCurveNode* owner) : mLayerRoot(owner) {}
        KFCurveNode* mTimeWarp = nullptr;
        KFCurveNode* mNextLayer = nullptr;
        KFCurveNode* mLayerRoot;
        int mUseCount = 0;
        int mLayerId = 0;
        int mRotationOrder = 0;
        bool mQuaternionInterpolation = false;
        int mCacheState = kCacheInvalid;
        KTime mCacheTime = KTIME_PLUS_INFINITY;
        // The generation of held curve values (KFCurve::MarkValueHeld) the cache was filled at.
        std::uint64_t mCacheGeneration = 0;
        // As many values as the node wrote when it filled the cache.
        std::vector<double> mCacheValues;
    };
    Cold& MakeCold();
    void LinkNextLayer(KFCurveNode* layer) {
        NoteShapeChange();
        if (mCold || layer) MakeCold().mNextLayer = layer;
    }
    void LinkTimeWarp(KFCurveNode* warp) {
        NoteShapeChange();
        if (mCold || warp) MakeCold().mTimeWarp = warp;
    }
    void StoreRotationOrder(int order) {
        if (mCold || order != 0) MakeCold().mRotationOrder = order;
    }
    void StoreQuaternionInterpolation(bool on) {
        NoteShapeChange();
        if (mCold || on) MakeCold().mQuaternionInterpolation = on;
    }
    // One user less; true when none is left.
    bool DropUse() { return !mCold || --mCold->mUseCount <= 0; }
    bool HasValidCache(KTime time) const {
        return mCold && mCold->mLayerId == 0 && mCold->mCacheState == kCacheValid &&
               (mCold->mCacheTime == time || (mFlags & KFCURVENODE_CACHE_ANY_TIME) != 0) &&
               mCold->mCacheGeneration == KFCurve::GetHeldValuesGeneration();
    }
    void ForgetCache() {
        if (!mCold) return;
        mCold->mCacheTime = KTIME_PLUS_INFINITY;
        mCold->mCacheState = kCacheInvalid;
    }
    void CopyCache(const KFCurveNode& source);

    NameRecord mNameRecord;
    ChildList mChildren;
    KFCurve* mCurve = nullptr;
    KFCurveNode* mParent = nullptr;
    std::unique_ptr<Cold> mCold;
    int mFlags = KFCURVENODE_DEFAULT_FLAGS;
    int mLayerType = KFCURVENODE_LAYER_PLAIN;
    // Where the last key search on this node's curve ended. Each curve of a tree keeps its own,
    // so that curves whose key times differ do not restart each other's searches.
    int mCursor = 0;
};
