// The shapes of a geometry: the list with its names, the shape channels in the takes of the
// owning node, their channel properties, and the channel names of the older file form.
#include <cstdio>
#include <cstring>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_object_internal.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_node.h"
#include "scene/kviz_shape.h"

namespace {

// Shape i's channel gets row i modulo 20.
constexpr float kShapeChannelColors[20][3] = {
    {1.0f, 0.0f, 0.0f},   {0.0f, 1.0f, 0.0f},   {0.0f, 0.0f, 1.0f},  {1.0f, 1.0f, 0.0f},
    {0.0f, 1.0f, 1.0f},   {1.0f, 0.0f, 1.0f},   {0.47f, 0.0f, 0.0f}, {0.3f, 0.61f, 0.0f},
    {0.51f, 0.75f, 1.0f}, {1.0f, 0.49f, 0.0f},  {0.57f, 0.0f, 1.0f}, {1.0f, 0.78f, 1.0f},
    {0.0f, 0.35f, 0.0f},  {1.0f, 0.98f, 0.61f}, {0.65f, 0.49f, 0.31f}, {0.8f, 0.8f, 0.8f},
    {0.78f, 1.0f, 0.61f}, {1.0f, 0.86f, 0.73f}, {0.37f, 0.0f, 0.37f}, {0.65f, 0.65f, 0.0f},
};

// Ends the channel name MakeShapeChannelName builds: "Smile" gives "Smile (Shape)".
constexpr const char* kShapeSuffix = " (Shape)";
// Flag that the property holds an animated value.
constexpr int kPropertyStateAnimated = 8;

// Indices count from zero and the names from one: index 0 with "Shape %02d" gives "Shape 01",
// index 99 gives "Shape 100". The format must take exactly one int, and its result must fit 32
// bytes with the terminator.
KString Numbered(const char* format, int index) {
    char text[32];
    std::snprintf(text, sizeof text, format, index + 1);
    return KString(text);
}

// Replaces the root's child at the index by a new node of the name holding its channels; with
// takeCurves the curves move into it, otherwise they are copied.
void ReplaceChannel(KFCurveNode* root, int index, const char* name, bool takeCurves) {
    KFCurveNode* found = root->Get(index);
    KFCurveNode* renamed = KFCurveNode::Create(name, nullptr, 0, 0);
    // Both nodes are tested before the root is touched, so a missing child or a failed Create
    // leaves the root as it was.
    if (!found || !renamed) {
        delete renamed;
        return;
    }
    // The copy has to come before the Delete, which takes the source child out of the root.
    renamed->CopyFrom(*found, takeCurves);
    root->Delete(index);
    // A negative result means the root did not take the node, so it is still owned here and has to
    // be freed.
    if (root->Add(renamed) < 0) delete renamed;
}

KFCurveNode* RootOf(KVizTakeNode* takeNode) {
    return takeNode ? takeNode->GetKFCurveNode() : nullptr;
}

}  // namespace

// ---- the shape list -----------------------------------------------------------------------------

const KVizGeometry::ShapeList& KVizGeometry::Shapes() const {
    // Readers get a shared empty list while the geometry has none of its own, so a geometry
    // without shapes allocates nothing. Writers go through ShapesToSet, which creates the list on
    // first use.
    static const ShapeList kNone;
    return mShapeList ? *mShapeList : kNone;
}

KVizGeometry::ShapeList& KVizGeometry::ShapesToSet() {
    if (!mShapeList) mShapeList = std::make_unique<ShapeList>();
    return *mShapeList;
}

void KVizGeometry::ClearShapeList() {
    if (!mShapeList) return;
    // Shapes and names are parallel arrays with one index, so they are emptied together. The shape
    // objects themselves are not destroyed; CopyShapes does that before it gets here.
    mShapeList->mShapes.clear();
    mShapeList->mNames.clear();
}

// Returns the new shape's index, or -1 with the last error set. All refusals come before the first
// change, so a refused call leaves the list, properties and takes untouched.
int KVizGeometry::AddShape(KVizGeometryBase* shape, const char* name) {
    if (!shape) {
        GetError().SetLastError(eParameterIsNull);
        return -1;
    }
    for (const KVizGeometryBase* held : Shapes().mShapes) {
        if (held == shape) {
            GetError().SetLastError(eShapeAlreadyAdded);
            return -1;
        }
    }
    // The trimmed form is what is tested for emptiness, compared and stored. Names must be unique
    // because channels and properties are looked up by name.
    const KString trimmed = KString(name).Trim(2);
    if (trimmed.IsEmpty()) {
        GetError().SetLastError(eShapeInvalidName);
        return -1;
    }
    for (const KString& held : Shapes().mNames) {
        if (held == trimmed) {
            GetError().SetLastError(eShapeNameClash);
            return -1;
        }
    }
    const int index = GetShapeCount();
    ShapeList& list = ShapesToSet();
    list.mShapes.push_back(shape);
    list.mNames.push_back(trimmed);
    // Runs after the push, since CreateShapeChannelCurve reads the name from the list and refuses
    // an index beyond its end. Without a node the shape is only listed; AttachToNode makes its
    // property later.
    if (KVizNode* node = GetNode()) {
        CreateShapeChannelProperty(trimmed.Buffer());
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            CreateShapeChannelCurve(node->GetTakeNode(i), index);
        }
    }
    shape->SetScene(GetScene());
    return index;
}

void KVizGeometry::ClearShape() {
    // The channels leave every take; the node stays the owner.
    if (KVizNode* node = GetNode()) {
        for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
            RemoveTakeNodeCurves(node->GetTakeNode(i));
        }
    }
    // Must come last: the channels are found through the names and the count in this list, so
    // clearing it first would leave them behind in the takes.
    ClearShapeList();
}

int KVizGeometry::GetShapeCount() const {
    return static_cast<int>(Shapes().mShapes.size());
}

KVizGeometryBase* KVizGeometry::GetShape(int index) {
    if (!IsShapeIndex(index)) {
        GetError().SetLastError(eParameterOutOfRange);
        return nullptr;
    }
    return Shapes().mShapes[static_cast<std::size_t>(index)];
}

const char* KVizGeometry::GetShapeName(int index) {
    if (!IsShapeIndex(index)) {
        GetError().SetLastError(eParameterOutOfRange);
        return nullptr;
    }
    // The pointer leads into the stored name. Don't keep it across a call that changes the list or
    // the names, such as RenameShapeChannelForWrite.
    return Shapes().mNames[static_cast<std::size_t>(index)].Buffer();
}

void KVizGeometry::CopyShapes(const KVizGeometry& other) {
    // Without this test a self-copy would destroy the shapes it is about to read.
    if (&other == this) return;
    for (KVizGeometryBase* shape : Shapes().mShapes) {
        if (shape) shape->Destroy(false, false);
    }
    ClearShape();
    for (std::size_t i = 0; i < other.Shapes().mShapes.size(); ++i) {
        const KVizGeometryBase* source = other.Shapes().mShapes[i];
        KVizShape* copy = KVizShape::Create(GetSdkManager(), "");
        // A shape that can't be created is skipped, so the ones after it get a lower index than in
        // the source.
        if (!copy) continue;
        if (source) copy->KVizGeometryBase::operator=(*source);
        AddShape(copy, other.Shapes().mNames[i].Buffer());
    }
}

// ---- shape channels -----------------------------------------------------------------------------

KFCurveNode* KVizGeometry::FindShapeChannelNode(KVizTakeNode* takeNode, int index) {
    if (index < 0) {
        GetError().SetLastError(eParameterOutOfRange);
        return nullptr;
    }
    if (!takeNode) {
        GetError().SetLastError(eParameterIsNull);
        return nullptr;
    }
    // Only negative indices were refused above; GetShapeName checks the upper bound and sets the
    // error for it.
    const char* name = GetShapeName(index);
    if (!name || !*name) return nullptr;
    return takeNode->GetKFCurveNode()->Find(name);
}

KFCurve* KVizGeometry::GetShapeChannel(KVizTakeNode* takeNode, int index) {
    KFCurveNode* channel = FindShapeChannelNode(takeNode, index);
    KFCurve* curve = channel ? channel->GetCurve() : nullptr;
    // Set whenever no curve comes back, even if the lookup has already reported an error of its
    // own.
    if (!curve) GetError().SetLastError(eShapeNoCurveFound);
    return curve;
}

// 0.0 also stands for a missing node, channel or curve, so the result alone doesn't tell these
// from a real default of zero.
double KVizGeometry::GetShapeChannelDefault(int index) {
    KVizNode* node = GetNode();
    KFCurve* curve = node ? GetShapeChannel(node->GetDefaultTakeNode(), index) : nullptr;
    return curve ? static_cast<double>(curve->GetDefaultValue()) : 0.0;
}

void KVizGeometry::CreateShapeChannelProperty(const char* name) {
    KVizObject_internal* mirror = GetInternalObjectImpl();
    // An existing property of that name is kept with its value, so AddShape and AttachToNode can
    // both ask for the same one.
    if (!GetNode() || !mirror || mirror->FindProperty(name)) return;
    KDataType* type = KDataType::Find("Shape");
    KProperty* property = mirror->NewProperty(name, KDataType::GetPropertyTypeCode(type), type,
                                              true, false);
    if (!property) return;
    property->ModifyFlag(kPropertyStateAnimated, true);
    property->SetAsDouble(0.0);
    SyncPropertiesFromInternal();
}

bool KVizGeometry::CreateShapeChannelCurve(KVizTakeNode* takeNode, int index) {
    KFCurveNode* root = RootOf(takeNode);
    // The range is tested here, before GetShapeName, so a bad index returns false without setting
    // the last error.
    const char* name = index >= 0 && index < GetShapeCount() ? GetShapeName(index) : nullptr;
    if (!root || !name || !*name) return false;
    KFCurveNode* channel = root->FindOrCreateChild(name, true);
    if (!channel) return false;
    // The colours repeat after twenty shapes: index 23 takes row 3, yellow. A channel that already
    // existed is coloured again too.
    if (KFCurve* curve = channel->GetCurve()) curve->SetColor(kShapeChannelColors[index % 20]);
    return true;
}

bool KVizGeometry::RemoveShapeChannelCurve(KVizTakeNode* takeNode, int index) {
    KFCurveNode* root = RootOf(takeNode);
    if (!root || !IsShapeIndex(index)) return false;
    // Looked up by name each time, because deleting a child can shift the positions of the others
    // in the root.
    const int child = root->FindIndex(Shapes().mNames[static_cast<std::size_t>(index)].Buffer());
    if (child < 0) return false;
    root->Delete(child);
    return true;
}

void KVizGeometry::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    for (int i = 0; i < GetShapeCount(); ++i) CreateShapeChannelCurve(takeNode, i);
}

void KVizGeometry::RemoveTakeNodeCurves(KVizTakeNode* takeNode) {
    for (int i = 0; i < GetShapeCount(); ++i) RemoveShapeChannelCurve(takeNode, i);
}

int KVizGeometry::AttachToNode(KVizNode* node) {
    // The base call goes first: CreateShapeChannelProperty does nothing until GetNode returns a
    // node.
    const int takes = KVizGeometryBase::AttachToNode(node);
    for (const KString& name : Shapes().mNames) CreateShapeChannelProperty(name.Buffer());
    return takes;
}

void KVizGeometry::SetScene(KVizScene* scene) {
    // Without shapes there is nothing to give the scene to here: the layers' own call looks at
    // the scene the geometry has.
    if (Shapes().mShapes.empty()) {
        KVizGeometryBase::SetScene(scene);
        return;
    }
    KVizScene* current = GetScene();
    if (scene == current) return;
    // With shapes, a scene can be set only where there was none, or be cleared; a direct change
    // from one scene to another is ignored.
    if (scene && current) return;
    // When the scene is cleared, the shapes are not told; only the geometry's own scene is reset.
    if (scene) {
        for (KVizGeometryBase* shape : Shapes().mShapes) {
            if (shape) shape->SetScene(scene);
        }
    }
    KVizGeometryBase::SetScene(scene);
}

// ---- channel names in files ---------------------------------------------------------------------

KString KVizGeometry::MakeShapeChannelName(const char* name) {
    KString result = KString(name).Trim(0);
    const int length = result.GetLen();
    const int suffix = static_cast<int>(std::strlen(kShapeSuffix));
    // The length test keeps the comparison from starting before the buffer. "Smile (Shape)" has 13
    // characters and the suffix 8, so comparison starts at 5, matches, and nothing is appended.
    // Repeated calls therefore don't pile up suffixes.
    if (length < suffix || std::strcmp(result.Buffer() + length - suffix, kShapeSuffix) != 0) {
        result += kShapeSuffix;
    }
    return result;
}

KString KVizGeometry::GetDefaultShapeChannelName(int index) {
    return index < 0 ? KString() : Numbered("Shape %02d (Shape)", index);
}

// Ends a round of renaming. Restoring leaves the entries marked as saved, so without this call the
// next round would reuse the old names. Call it only after every take has been restored, since
// RestoreShapeChannelName needs the entries.
void KVizGeometry::ClearSavedShapeChannelNames() {
    if (mShapeList) mShapeList->mSavedNames.clear();
}

void KVizGeometry::RenameShapeChannelsForWrite(KVizTakeNode* takeNode) {
    if (!GetNode()) return;
    for (int i = 0; i < GetShapeCount(); ++i) RenameShapeChannelForWrite(takeNode, i);
}

void KVizGeometry::RenameShapeChannelForWrite(KVizTakeNode* takeNode, int index) {
    KFCurveNode* root = RootOf(takeNode);
    if (!root || !IsShapeIndex(index)) return;
    const auto slot = static_cast<std::size_t>(index);
    // The names are saved once per round: after the first take the shape already carries its
    // file name, and the later takes still hold their channels under the own name.
    ShapeList& list = ShapesToSet();
    if (slot >= list.mSavedNames.size()) list.mSavedNames.resize(slot + 1);
    if (!list.mSavedNames[slot].mSaved) {
        SavedNames& saved = list.mSavedNames[slot];
        saved.mSaved = true;
        saved.mOwn = list.mNames[slot];
        // A mesh keeps its shape names and only the channel gets the suffix. Other types get
        // numbered names: "Smile" at index 2 becomes shape "Shape 03" with channel "Shape 03
        // (Shape)".
        if (GetAttributeType() == eMesh) {
            saved.mFileShape = saved.mOwn;
            saved.mFileChannel = MakeShapeChannelName(saved.mOwn.Buffer());
        } else {
            saved.mFileShape = Numbered("Shape %02d", index);
            saved.mFileChannel = Numbered("Shape %02d (Shape)", index);
        }
    }
    const SavedNames& saved = list.mSavedNames[slot];
    list.mNames[slot] = saved.mFileShape;
    // Searches by the saved own name, as the list already holds the file name by now.
    const int child = root->FindIndex(saved.mOwn.Buffer());
    if (child >= 0) ReplaceChannel(root, child, saved.mFileChannel.Buffer(), false);
}

void KVizGeometry::RestoreShapeChannelNames(KVizTakeNode* takeNode) {
    if (!GetNode()) return;
    for (int i = 0; i < GetShapeCount(); ++i) RestoreShapeChannelName(takeNode, i);
}

void KVizGeometry::RestoreShapeChannelName(KVizTakeNode* takeNode, int index) {
    KFCurveNode* root = RootOf(takeNode);
    if (!root || !IsShapeIndex(index) || index >= static_cast<int>(Shapes().mSavedNames.size())) {
        return;
    }
    ShapeList& list = ShapesToSet();
    const SavedNames& saved = list.mSavedNames[static_cast<std::size_t>(index)];
    // Slots can exist without having been saved, because the resize also creates the entries below
    // the requested index.
    if (!saved.mSaved) return;
    // The first take restored puts the name back; later takes write the same value again and only
    // their channels still change.
    list.mNames[static_cast<std::size_t>(index)] = saved.mOwn;
    const int child = root->FindIndex(saved.mFileChannel.Buffer());
    if (child >= 0) ReplaceChannel(root, child, saved.mOwn.Buffer(), false);
}

void KVizGeometry::RenameShapeChannelsAfterRead(KVizTakeNode* takeNode) {
    if (!GetNode()) return;
    for (int i = 0; i < GetShapeCount(); ++i) RenameShapeChannelAfterRead(takeNode, i);
}

void KVizGeometry::RenameShapeChannelAfterRead(KVizTakeNode* takeNode, int index) {
    KFCurveNode* root = RootOf(takeNode);
    if (GetAttributeType() == eMesh || !root || !IsShapeIndex(index)) return;
    const KString& name = Shapes().mNames[static_cast<std::size_t>(index)];
    // The suffixed own name is tried first, then the numbered one: for "Smile" at index 0, "Smile
    // (Shape)" and then "Shape 01 (Shape)".
    int from = root->FindIndex(MakeShapeChannelName(name.Buffer()).Buffer());
    if (from < 0) from = root->FindIndex(GetDefaultShapeChannelName(index).Buffer());
    const int to = root->FindIndex(name.Buffer());
    // The channel under the shape's own name must already exist to receive the curves. If the name
    // itself ends in the suffix, both searches find the same child, and going on would delete the
    // only channel.
    if (from < 0 || to < 0 || to == from) return;
    // The curves are moved rather than copied, and the emptied source is deleted afterwards, while
    // both indices are still valid.
    root->Get(to)->CopyFrom(*root->Get(from), true);
    root->Delete(from);
}
