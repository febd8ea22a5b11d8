/*
 * Holds one take's name and channel tree and finds curves in it. A look-up walks down from the
 * root by group and subgroup, takes a last step by channel name or data type, and ends in one
 * shared check that turns a missing node or curve into null plus an error code. The animated tests
 * run the same look-ups and then count keys.
 */
#include "animation/kviz_take_node.h"

#include <new>

#include "core/plug/kdata_type.h"

namespace {

// Sized by the enum, so a code added to EError without a text here leaves a null entry.
const char* const kErrorTable[KVizTakeNode::eErrorCount] = {"Curve not found"};

constexpr const char* kRootName = "Defaults";

KFCurveNode* NewRoot() {
    return new KFCurveNode(kRootName, kRootName, nullptr, 0, 0);
}

}  // namespace

KVizTakeNode::KVizTakeNode(const char* name)
    : mName(name ? name : ""), mChannels(NewRoot()), mError(kErrorTable, eErrorCount) {}

KVizTakeNode::KVizTakeNode(const char* name, const KFCurveNode::TreeEntry* entries, int count,
                           KFCurve** curves)
    : mName(name ? name : ""),
      mChannels(
          KFCurveNode::CreateWithTree({kRootName, nullptr, 0, -1, false}, entries, count, curves)),
      mError(kErrorTable, eErrorCount) {}

KVizTakeNode::KVizTakeNode(const char* name, const KFCurveNode::TreeLayout& layout,
                           KFCurve** curves)
    : mName(name ? name : ""),
      mChannels(KFCurveNode::CreateWithTree({kRootName, nullptr, 0, -1, false}, layout, curves)),
      mError(kErrorTable, eErrorCount) {}

// The error status is not carried over: the copy starts with its own.
KVizTakeNode::KVizTakeNode(const KVizTakeNode& other)
    : mName(other.mName),
      mChannels(other.mChannels->CloneWithCurves(false)),
      mError(kErrorTable, eErrorCount) {
    // A take short of the other's channels would be a different take.
    if (!mChannels) throw std::bad_alloc();
}

KVizTakeNode::~KVizTakeNode() = default;

bool KVizTakeNode::GetAnimationInterval(KTime& start, KTime& stop) const {
    return mChannels->GetAnimationInterval(start, stop);
}

// With both names null no step is taken and the root itself comes back, so that "Intensity", for
// example, is then sought directly from the root.
KFCurveNode* KVizTakeNode::FindGroup(const char* group, const char* subgroup) {
    KFCurveNode* node = mChannels.get();
    for (const char* name : {group, subgroup}) {
        if (!name) continue;
        node = node->Find(name);
        if (!node) {
            mError.SetLastError(eCurveNotFound);
            return nullptr;
        }
    }
    return node;
}

// Takes null so that callers can pass on a failed search unchecked. Success does not clear an
// earlier error.
KFCurve* KVizTakeNode::CurveOrError(const KFCurveNode* node) {
    KFCurve* curve = node ? node->GetCurve() : nullptr;
    if (!curve) mError.SetLastError(eCurveNotFound);
    return curve;
}

KFCurve* KVizTakeNode::GetChannelCurve(const char* group, const char* subgroup,
                                       const char* channel) {
    KFCurveNode* node = FindGroup(group, subgroup);
    // FindGroup has set the error already.
    if (!node) return nullptr;
    if (channel) node = node->Find(channel);
    return CurveOrError(node);
}

KFCurve* KVizTakeNode::GetChannelCurveByDataType(const char* group, const char* subgroup,
                                                 const KDataType* dataType) {
    KFCurveNode* node = FindGroup(group, subgroup);
    if (!node) return nullptr;
    return CurveOrError(node->FindByDataTypeRecursive(dataType));
}

// A missing channel answers false but also leaves the error set, so asking is not free of side
// effects.
bool KVizTakeNode::IsChannelAnimated(const char* group, const char* subgroup, const char* channel) {
    const KFCurve* curve = GetChannelCurve(group, subgroup, channel);
    return curve && curve->GetKeyCount() > 0;
}

bool KVizTakeNode::IsChannelAnimatedByDataType(const char* group, const char* subgroup,
                                               const KDataType* dataType) {
    const KFCurve* curve = GetChannelCurveByDataType(group, subgroup, dataType);
    return curve && curve->GetKeyCount() > 0;
}

// Without group names the search by type covers the tree from the root.
KFCurve* KVizTakeNode::GetCurveOfType(const char* typeName) {
    return GetChannelCurveByDataType(nullptr, nullptr, KDataType::Find(typeName));
}
