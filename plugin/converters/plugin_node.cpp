/*
 * Creates plug-in nodes through the manager's class factory and records which node was bound to a
 * host object last. InstallFactory must run before Create, which needs the class id it stores.
 * Each SetHostRef raises one process-wide generation and files the node under it, so BoundAt can
 * replay recent bindings in order.
 */
#include "plugin/converters/plugin_node.h"

#include <new>

#include "animation/kpiece_storage.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/object_converter.h"

namespace {

// The class id of the plug-in node: the node class whose allocator the plug-in replaced.
KClassId gPluginNodeClassId;
unsigned gBindingGeneration = 0;
// The latest bindings, by generation: indexes a few bindings behind re-index only those nodes.
constexpr unsigned kBindingRecord = 4096;
PluginNode* gBound[kBindingRecord] = {};

}  // namespace

PluginNode::PluginNode(KVizSdkManagerBase* manager, const char* name) : KVizNode(manager, name) {}

// The converter goes first: it may still look at its node while it is deleted.
PluginNode::~PluginNode() { mConverter.reset(); }

KVizPlug* PluginNode::Allocate(KVizSdkManagerBase* manager, const char* name) {
    // The nothrow form makes exhausted storage a null result here instead of an exception.
    PluginNode* node = new (std::nothrow) PluginNode(manager, name);
    if (node) node->CreateInternalObject();
    return node;
}

void* PluginNode::operator new(std::size_t bytes) {
    if (void* block = KPieceStorage::Take(bytes)) return block;
    throw std::bad_alloc();
}

void* PluginNode::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return KPieceStorage::Take(bytes);
}

void PluginNode::operator delete(void* block) noexcept {
    KPieceStorage::Give(block);
}

// The language calls this form when a constructor throws during a nothrow new; without it that
// block would not go back to KPieceStorage.
void PluginNode::operator delete(void* block, const std::nothrow_t&) noexcept {
    KPieceStorage::Give(block);
}

KClassId PluginNode::InstallFactory(KVizSdkManagerBase& manager) {
    gPluginNodeClassId = manager.SetClassAllocator(KVizNode::ClassId, &PluginNode::Allocate);
    return gPluginNodeClassId;
}

PluginNode* PluginNode::Create(KVizSdkManagerBase* manager, const char* name) {
    if (!manager || !gPluginNodeClassId.IsValid()) return nullptr;
    return dynamic_cast<PluginNode*>(manager->CreateObject(gPluginNodeClassId, name));
}

KClassId PluginNode::GetClassId() const { return gPluginNodeClassId.IsValid() ? gPluginNodeClassId : KVizNode::ClassId; }

// An invalid ref unbinds the node and clears kept, yet still counts as a binding, so indexes learn
// of the change.
void PluginNode::SetHostRef(const Halvex::CRef& ref, bool kept) {
    mHostRef = ref;
    mHasHostObject = ref.IsValid();
    mHostObjectKept = mHasHostObject && kept;
    ++gBindingGeneration;
    gBound[gBindingGeneration % kBindingRecord] = this;
}

unsigned PluginNode::BindingGeneration() { return gBindingGeneration; }

PluginNode* PluginNode::BoundAt(unsigned generation) {
    // At generation 5000, 905 is 4095 behind and still held, while 904 is 4096 behind and its slot
    // now holds 5000. A generation not yet reached wraps to a huge unsigned difference and also
    // gives null.
    if (gBindingGeneration - generation >= kBindingRecord) return nullptr;
    return gBound[generation % kBindingRecord];
}

void PluginNode::RenameHostObject() {
    if (!mHasHostObject) return;
    // The namespace is stripped first, so it never reaches the host name.
    const KString name = HostNameFromVizName(KVizRenamingStrategy::StripNameSpaceOf(GetName()));
    Halvex::HXObject object(mHostRef);
    object.PutName(HostText(name));
}
