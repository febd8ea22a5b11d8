#include "core/object/kclass_registry.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/support/kstring.h"

namespace {

// Byte-wise order of zero-terminated texts (strcmp order).
int CompareText(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "");
}

// Finds the node whose key compares equal (compare(node) == 0), or the parent and side under
// which a new key belongs. compare(node) answers the sign of (key - node's key).
template <class Compare>
KMapTreeNode* FindInTree(const KMapTree& tree, Compare compare, KMapTreeNode** parent,
                         bool* asLeft) {
    KMapTreeNode* node = tree.mRoot;
    KMapTreeNode* last = nullptr;
    bool left = false;
    while (node) {
        const int order = compare(node);
        if (order == 0) return node;
        last = node;
        left = order < 0;
        node = left ? node->mLeft : node->mRight;
    }
    if (parent) *parent = last;
    if (asLeft) *asLeft = left;
    return nullptr;
}

// Stores the value under its key: replaces the value of an equal key, else links a new node.
template <class Compare>
bool InsertOrReplace(KMapTree& tree, Compare compare, void* value) {
    KMapTreeNode* parent = nullptr;
    bool asLeft = false;
    if (KMapTreeNode* found = FindInTree(tree, compare, &parent, &asLeft)) {
        found->mValue = value;
        return true;
    }
    KMapTreeNode* node = new (std::nothrow) KMapTreeNode;
    if (!node) return false;
    node->mValue = value;
    KMapTreeLink(tree, node, parent, asLeft);
    return true;
}

// Frees every node without recursion and without memory of its own (it runs in destructors):
// a node with a left child is turned right until it has none, then it goes and its right
// subtree follows. dispose receives each node before it is deleted.
template <class Dispose>
void FreeTree(KMapTree& tree, Dispose dispose) {
    KMapTreeNode* node = tree.mRoot;
    while (node) {
        if (KMapTreeNode* left = node->mLeft) {
            node->mLeft = left->mRight;
            left->mRight = node;
            node = left;
            continue;
        }
        KMapTreeNode* next = node->mRight;
        dispose(node);
        delete node;
        node = next;
    }
    tree.mRoot = nullptr;
    tree.mCount = 0;
}

const KClassIdInfo* InfoOf(const KMapTreeNode* node) {
    return static_cast<const KClassIdInfo*>(node->mValue);
}

int CompareFileType(const char* type, const char* subType, const KClassIdInfo* info) {
    const int order = CompareText(type, info->mFileTypeName.Buffer());
    return order != 0 ? order : CompareText(subType, info->mFileSubTypeName.Buffer());
}

}  // namespace

// ---- KVizClassRegistry ------------------------------------------------------------------------

KVizClassRegistry::~KVizClassRegistry() {
    // The registry holds only pointers: the class records outlive it.
    FreeTree(mByName, [](KMapTreeNode*) {});
    FreeTree(mByFileType, [](KMapTreeNode*) {});
}

bool KVizClassRegistry::InsertByName(KClassIdInfo* info) {
    if (!info) return false;
    const char* name = info->mName.Buffer();
    return InsertOrReplace(
        mByName,
        [name](const KMapTreeNode* node) {
            return CompareText(name, InfoOf(node)->mName.Buffer());
        },
        info);
}

bool KVizClassRegistry::InsertByFileType(KClassIdInfo* info) {
    if (!info) return false;
    const char* type = info->mFileTypeName.Buffer();
    const char* subType = info->mFileSubTypeName.Buffer();
    return InsertOrReplace(
        mByFileType,
        [type, subType](const KMapTreeNode* node) {
            return CompareFileType(type, subType, InfoOf(node));
        },
        info);
}

KClassIdInfo* KVizClassRegistry::FindByName(const char* name) const {
    const KMapTreeNode* node = FindInTree(
        mByName,
        [name](const KMapTreeNode* n) { return CompareText(name, InfoOf(n)->mName.Buffer()); },
        nullptr, nullptr);
    return node ? static_cast<KClassIdInfo*>(node->mValue) : nullptr;
}

KClassIdInfo* KVizClassRegistry::FindByFileType(const char* typeName,
                                                const char* subTypeName) const {
    const KMapTreeNode* node = FindInTree(
        mByFileType,
        [typeName, subTypeName](const KMapTreeNode* n) {
            return CompareFileType(typeName, subTypeName, InfoOf(n));
        },
        nullptr, nullptr);
    return node ? static_cast<KClassIdInfo*>(node->mValue) : nullptr;
}

// ---- data-type map ----------------------------------------------------------------------------

namespace {

struct DataTypeEntry {
    KString mName;
    KVizPropertyDataType mType;
};

const DataTypeEntry* EntryOf(const KMapTreeNode* node) {
    return static_cast<const DataTypeEntry*>(node->mValue);
}

// Frees its nodes when the library is unloaded.
class DataTypeMap {
public:
    ~DataTypeMap() {
        FreeTree(mTree,
                 [](KMapTreeNode* node) { delete static_cast<DataTypeEntry*>(node->mValue); });
    }

    bool Insert(const char* name, KVizPropertyDataType type) {
        // Also when nothing changes in the end: a look-up kept by a caller is merely made again.
        ++mGeneration;
        auto compare = [name](const KMapTreeNode* node) {
            return CompareText(name, EntryOf(node)->mName.Buffer());
        };
        KMapTreeNode* parent = nullptr;
        bool asLeft = false;
        if (KMapTreeNode* found = FindInTree(mTree, compare, &parent, &asLeft)) {
            static_cast<DataTypeEntry*>(found->mValue)->mType = type;
            return true;
        }
        auto* entry = new (std::nothrow) DataTypeEntry{KString(name), type};
        KMapTreeNode* node = entry ? new (std::nothrow) KMapTreeNode : nullptr;
        if (!node) {
            delete entry;
            return false;
        }
        node->mValue = entry;
        KMapTreeLink(mTree, node, parent, asLeft);
        return true;
    }

    KVizPropertyDataType Find(const char* name) const {
        const KMapTreeNode* node = FindInTree(
            mTree,
            [name](const KMapTreeNode* n) { return CompareText(name, EntryOf(n)->mName.Buffer()); },
            nullptr, nullptr);
        return node ? EntryOf(node)->mType : KVizPropertyDataType();
    }

    int Count() const { return mTree.mCount; }
    std::uint64_t Generation() const { return mGeneration; }

private:
    KMapTree mTree;
    std::uint64_t mGeneration = 0;
};

DataTypeMap& TheDataTypeMap() {
    static DataTypeMap map;
    return map;
}

}  // namespace

bool KVizDataTypeMapInsert(const char* name, KVizPropertyDataType type) {
    if (!name) return false;
    return TheDataTypeMap().Insert(name, type);
}

KVizPropertyDataType KVizDataTypeMapFind(const char* name) {
    if (!name) return KVizPropertyDataType();
    return TheDataTypeMap().Find(name);
}

int KVizDataTypeMapCount() {
    return TheDataTypeMap().Count();
}

std::uint64_t KVizDataTypeMapGeneration() {
    return TheDataTypeMap().Generation();
}

// ---- file classes -----------------------------------------------------------------------------

namespace {

// Lives as long as the records it lists: never destroyed.
std::vector<KClassIdInfo*>& FileClassRecords() {
    static auto* records = new std::vector<KClassIdInfo*>;
    return *records;
}

}  // namespace

KClassIdInfo* KVizFindFileClassRecord(const char* name, KClassId parent, const char* typeName,
                                      const char* subTypeName) {
    for (KClassIdInfo* info : FileClassRecords()) {
        if (info->mParent == parent && CompareText(name, info->mName.Buffer()) == 0 &&
            CompareFileType(typeName, subTypeName, info) == 0) {
            return info;
        }
    }
    return nullptr;
}

bool KVizAddFileClassRecord(KClassIdInfo* info) {
    std::vector<KClassIdInfo*>& records = FileClassRecords();
    if (!info || static_cast<int>(records.size()) >= kVizMaxFileClassRecords) return false;
    try {
        records.push_back(info);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int KVizGetFileClassRecordCount() {
    return static_cast<int>(FileClassRecords().size());
}
