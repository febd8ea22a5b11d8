/*
 * Holds an ordered list of camera names beside an animatable integer property that selects among
 * them. The names live in the object, while the default index is read and written on a curve of
 * the attached node's default take, so those accessors have an effect only once the switcher is
 * attached and that curve exists. Construction sets 100 on the property, whereas curve creation
 * sets a default of 1 on the curve.
 */
#include "scene/kviz_camera_switcher.h"

#include <new>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_node.h"
#include "scene/kviz_geometry_internal.h"
#include "scene/kviz_node_attribute_internal.h"

namespace {

// One spelling serves the property and the take's curve node, so creation and removal look for the
// same child.
const char* const kCameraIndex = "Camera Index";

}  // namespace

// ---- mirror -------------------------------------------------------------------------------------

extern const char kVizCameraSwitcherMirrorName[] = "KVizCameraSwitcher_internal";

// Adds nothing to the node attribute's mirror but its class identity.
class KVizCameraSwitcher_internal
    : public KVizSceneMirror<KVizNodeAttribute_internal, kVizCameraSwitcherMirrorName> {
public:
    using KVizSceneMirror::KVizSceneMirror;
};

// ---- switcher -----------------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCameraSwitcher)

KVizCameraSwitcher::KVizCameraSwitcher(KVizSdkManagerBase* manager, const char* name)
    : KVizNodeAttribute(manager, name), mInternal(new KVizCameraSwitcher_internal(this)) {
    SyncPropertiesFromInternal();
    // A switcher short of its camera index would be written without it: not made.
    if (!mCameraIndex.CreateDynamic(this, kCameraIndex, DTInteger, "").IsValid()) throw std::bad_alloc();
    mCameraIndex.Set(100);
    mCameraIndex.ModifyFlag(KVizProperty::eAnimatable | KVizProperty::eAnimated, true);
}

KVizCameraSwitcher::~KVizCameraSwitcher() {
    ClearCameraNames();
}

const char* KVizCameraSwitcher::GetCameraName(int index) const {
    if (index < 0 || index >= GetCameraNameCount()) return nullptr;
    // The pointer refers to text held by the list, so it must not be used after ClearCameraNames.
    // Appending more names moves only the unique_ptr elements, not the strings.
    return mCameraNames[static_cast<std::size_t>(index)]->Buffer();
}

int KVizCameraSwitcher::AddCameraName(const char* name) {
    mCameraNames.push_back(std::make_unique<KString>(name ? name : ""));
    return GetCameraNameCount() - 1;
}

void KVizCameraSwitcher::ClearCameraNames() {
    while (!mCameraNames.empty()) mCameraNames.pop_back();
}

// Walks from the attached node to its default take and on to the curve, giving null at the first
// missing link; both default-index accessors rely on that null.
KFCurve* KVizCameraSwitcher::DefaultCameraIndexCurve() const {
    KVizNode* node = GetNode();
    KVizTakeNode* take = node ? node->GetDefaultTakeNode() : nullptr;
    return take ? take->GetCameraIndexCurve() : nullptr;
}

int KVizCameraSwitcher::GetDefaultCameraIndex() const {
    KFCurve* curve = DefaultCameraIndexCurve();
    // The cast cuts toward zero, so a curve default of 2.9 reads as 2.
    return curve ? static_cast<int>(curve->GetDefaultValue()) : 0;
}

void KVizCameraSwitcher::SetDefaultCameraIndex(int index) {
    if (KFCurve* curve = DefaultCameraIndexCurve()) {
        curve->SetDefaultValue(static_cast<float>(index));
    }
}

void KVizCameraSwitcher::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root) return;
    root->FindOrCreateChild(kCameraIndex, true);
    // The default is written even when the child was already there, so a repeated call puts an
    // edited default back to 1.
    if (KFCurve* curve = takeNode->GetCameraIndexCurve()) curve->SetDefaultValue(1.0f);
}

void KVizCameraSwitcher::RemoveTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root) return;
    const int index = root->FindIndex(kCameraIndex);
    // FindIndex answers a negative number when the take has no such child, so a second removal
    // does nothing.
    if (index >= 0) root->Delete(index);
}

void KVizCameraSwitcher::Destruct(bool recursive, bool dependents) {
    KVizNodeAttribute::Destruct(recursive, dependents);
    // Cleared after the base teardown, so both internal getters can still answer the mirror while
    // it runs.
    mInternal = nullptr;
}

KVizObject* KVizCameraSwitcher::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizCameraSwitcher* copy = Create(GetSdkManager(), "");
    if (!copy) return nullptr;
    // Only the names are carried over; the copy keeps the constructor's index value of 100.
    for (const auto& name : mCameraNames) copy->AddCameraName(name->Buffer());
    return copy;
}

KVizObject_internal* KVizCameraSwitcher::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizCameraSwitcher::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizCameraSwitcher::GetTypeName() const {
    return KString("CameraSwitcher");
}

KStringList KVizCameraSwitcher::GetTypeNameList() const {
    return KStringList();
}
