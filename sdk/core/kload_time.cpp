/*
 * Gives the SDK's internal classes fixed type ids and records that name their parents, and
 * registers them in one set order. KVizSdkLoad enters the rows of the type table by id, runs the
 * class-list step and builds shared objects on the way, then checks that the ids handed out match
 * the table. Rows refer to records by address, so look-ups by row or name work before the load
 * too, though a record may then still hold id 0. Two process-wide flags hold the load state and
 * the result of the check, and a repeated load is answered from them until an unload clears the
 * first.
 */
#include "core/kload_time.h"

#include <cstring>

#include "animation/kviz_take_node_container.h"
#include "core/kdata_type.h"
#include "core/kerror_state.h"
#include "core/kobject_list.h"
#include "core/kproperty.h"
#include "core/kproperty_list.h"
#include "core/kviz_object.h"
#include "core/kviz_object_internal.h"
#include "core/kviz_property.h"

// Records of the classes whose code lives outside this layer, or nowhere at all. Their type-id
// variables hold 0 until the load sequence registers them. Every record and id is constant-
// initialised, so the table below holds good addresses before any initialiser of any unit runs.
namespace trevane_load_time {

// Makes two variables from one name: Node, for instance, becomes the int NodeId and the record
// Node, which holds NodeId's address. Registration writes the id through that address. The name
// must be spelled as in the class's row of kTypeRecords, since KLoadTimeFindTypeInfo compares the
// row's text and not the record's.
#define TREVANE_TYPE_RECORD(Variable, Parent, Name) \
    int Variable##Id = 0;                           \
    KPlug::TypeInfo Variable(&Variable##Id, Parent, Name)

// Bases first, so that every parent is declared before its children.
constexpr KPlug::TypeInfo* kContainer = &KVizTakeNodeContainer_internal::sTypeInfo;
// Parent of the records that derive from KVizObject_internal directly, without the take node
// container in between.
constexpr KPlug::TypeInfo* kObjectMirror = &KVizObject_internal::sTypeInfo;
TREVANE_TYPE_RECORD(NodeAttribute, kObjectMirror, "KVizNodeAttribute_internal");
TREVANE_TYPE_RECORD(Geometry, &NodeAttribute, "KVizGeometry_internal");
TREVANE_TYPE_RECORD(Constraint, kContainer, "KVizConstraint_internal");
TREVANE_TYPE_RECORD(Deformer, kContainer, "KVizDeformer_internal");
TREVANE_TYPE_RECORD(SubDeformer, kContainer, "KVizSubDeformer_internal");
TREVANE_TYPE_RECORD(CurveFilter, &KPlug::sObjectTypeInfo, "KFCurveFilter");
TREVANE_TYPE_RECORD(FBObject, &KPlug::sObjectTypeInfo, "KFBObject");
TREVANE_TYPE_RECORD(ObjectSet, &FBObject, "KObjectSet");

// From here on the definitions follow id order, leaving out the bases above and the classes that
// define their own record. This order does not give the ids, though: they come from the order in
// which RegisterRecords reaches the rows.
TREVANE_TYPE_RECORD(Node, kContainer, "KVizNode_internal");
TREVANE_TYPE_RECORD(Camera, &NodeAttribute, "KVizCamera_internal");
TREVANE_TYPE_RECORD(Light, &NodeAttribute, "KVizLight_internal");
TREVANE_TYPE_RECORD(Skeleton, &NodeAttribute, "KVizSkeleton_internal");
TREVANE_TYPE_RECORD(Scene, kObjectMirror, "KVizScene_internal");
TREVANE_TYPE_RECORD(Texture, kContainer, "KVizTexture_internal");
TREVANE_TYPE_RECORD(Mesh, &Geometry, "KVizMesh_internal");
TREVANE_TYPE_RECORD(Nurb, &Geometry, "KVizNurb_internal");
TREVANE_TYPE_RECORD(SurfaceMaterial, kContainer, "KVizSurfaceMaterial_internal");
TREVANE_TYPE_RECORD(Cluster, &SubDeformer, "KVizCluster_internal");
TREVANE_TYPE_RECORD(StreamOptions, kObjectMirror, "KVizStreamOptions_internal");
TREVANE_TYPE_RECORD(Pose, kObjectMirror, "KVizPose_internal");
// This record and the next hang straight from KPlug's, so KObject is not among their ancestors.
TREVANE_TYPE_RECORD(PlugList, &KPlug::sTypeInfo, "KPlugList");
TREVANE_TYPE_RECORD(DataPlug, &KPlug::sTypeInfo, "KDataPlug");
TREVANE_TYPE_RECORD(Null, &NodeAttribute, "KVizNull_internal");
TREVANE_TYPE_RECORD(Marker, &NodeAttribute, "KVizMarker_internal");
TREVANE_TYPE_RECORD(Patch, &Geometry, "KVizPatch_internal");
TREVANE_TYPE_RECORD(NurbsSurface, &Geometry, "KVizNurbsSurface_internal");
TREVANE_TYPE_RECORD(NurbsCurve, &Geometry, "KVizNurbsCurve_internal");
TREVANE_TYPE_RECORD(Boundary, &Geometry, "KVizBoundary_internal");
TREVANE_TYPE_RECORD(TrimNurbsSurface, &Geometry, "KVizTrimNurbsSurface_internal");
TREVANE_TYPE_RECORD(GeometryWeightedMap, &KVizObject_internal::sTypeInfo,
                    "KVizGeometryWeightedMap_internal");
TREVANE_TYPE_RECORD(OpticalReference, &NodeAttribute, "KVizOpticalReference_internal");
TREVANE_TYPE_RECORD(Shape, &NodeAttribute, "KVizShape_internal");
TREVANE_TYPE_RECORD(Video, kContainer, "KVizVideo_internal");
TREVANE_TYPE_RECORD(CameraSwitcher, &NodeAttribute, "KVizCameraSwitcher_internal");
TREVANE_TYPE_RECORD(GenericNode, kContainer, "KVizGenericNode_internal");
TREVANE_TYPE_RECORD(ConstraintAim, &Constraint, "KVizConstraintAim_internal");
TREVANE_TYPE_RECORD(ConstraintSingleChainIK, &Constraint, "KVizConstraintSingleChainIK_internal");
TREVANE_TYPE_RECORD(ConstraintParent, &Constraint, "KVizConstraintParent_internal");
TREVANE_TYPE_RECORD(ConstraintScale, &Constraint, "KVizConstraintScale_internal");
TREVANE_TYPE_RECORD(ConstraintRotation, &Constraint, "KVizConstraintRotation_internal");
TREVANE_TYPE_RECORD(ConstraintPosition, &Constraint, "KVizConstraintPosition_internal");
// The capital I is the record's name as files and type look-ups know it.
TREVANE_TYPE_RECORD(Character, &Constraint, "KVizCharacter_Internal");
TREVANE_TYPE_RECORD(CharacterPose, kObjectMirror, "KVizCharacterPose_internal");
TREVANE_TYPE_RECORD(ControlSetPlug, kContainer, "KVizControlSetPlug_internal");
TREVANE_TYPE_RECORD(Skin, &Deformer, "KVizSkin_internal");
TREVANE_TYPE_RECORD(Cache, kObjectMirror, "KVizCache_internal");
TREVANE_TYPE_RECORD(VertexCacheDeformer, &Deformer, "KVizVertexCacheDeformer_internal");
TREVANE_TYPE_RECORD(FilterMatrixConverter, &CurveFilter, "KFCurveFilterMatrixConverter");
TREVANE_TYPE_RECORD(FilterConstantKeyReducer, &CurveFilter, "KFCurveFilterConstantKeyReducer");
TREVANE_TYPE_RECORD(FilterResample, &CurveFilter, "KFCurveFilterResample");
TREVANE_TYPE_RECORD(FilterUnroll, &CurveFilter, "KFCurveFilterUnroll");
TREVANE_TYPE_RECORD(FilterTimeShiftAndScale, &CurveFilter, "KFCurveFilterTimeShiftAndScale");
TREVANE_TYPE_RECORD(Entity, &ObjectSet, "KEntity");
TREVANE_TYPE_RECORD(EntityList, &KGenericObjectList::sTypeInfo, "KEntityList");
TREVANE_TYPE_RECORD(FilterGimbleKiller, &CurveFilter, "KFCurveFilterGimbleKiller");
TREVANE_TYPE_RECORD(FilterKeySync, &CurveFilter, "KFCurveFilterKeySync");
TREVANE_TYPE_RECORD(FilterKeyReducer, &CurveFilter, "KFCurveFilterKeyReducer");

#undef TREVANE_TYPE_RECORD

}  // namespace trevane_load_time

namespace {

namespace r = trevane_load_time;

// The count 1 passed to KErrorState at the end must grow with these arrays if a message is added.
const char* const kTextureErrorTable[] = {"Take node error"};
const char* const kVideoErrorTable[] = {"Error"};

// The type table in id order. Ids 3 to 67 are what registration in this order yields.
const KLoadTimeTypeRecord kTypeRecords[] = {
    {-1, "None", nullptr, &KPlug::sNoneTypeInfo},
    {0, "", nullptr, nullptr},
    {1, "KObject", "KPlug", &KPlug::sObjectTypeInfo},
    {2, "KPlug", nullptr, &KPlug::sTypeInfo},
    {3, "KVizNode_internal", "KVizTakeNodeContainer_internal", &r::Node},
    {4, "KVizCamera_internal", "KVizNodeAttribute_internal", &r::Camera},
    {5, "KVizTakeNodeContainer_internal", "KVizObject_internal",
     &KVizTakeNodeContainer_internal::sTypeInfo},
    {6, "KVizLight_internal", "KVizNodeAttribute_internal", &r::Light},
    {7, "KVizNodeAttribute_internal", "KVizObject_internal", &r::NodeAttribute},
    {8, "KVizSkeleton_internal", "KVizNodeAttribute_internal", &r::Skeleton},
    {9, "KVizScene_internal", "KVizObject_internal", &r::Scene},
    {10, "KVizProperty_internal", "KVizPlug_internal", &KVizProperty_internal::sTypeInfo},
    {11, "KVizTexture_internal", "KVizTakeNodeContainer_internal", &r::Texture},
    {12, "KVizMesh_internal", "KVizGeometry_internal", &r::Mesh},
    {13, "KVizNurb_internal", "KVizGeometry_internal", &r::Nurb},
    {14, "KVizSurfaceMaterial_internal", "KVizTakeNodeContainer_internal", &r::SurfaceMaterial},
    {15, "KVizGeometry_internal", "KVizNodeAttribute_internal", &r::Geometry},
    {16, "KVizCluster_internal", "KVizSubDeformer_internal", &r::Cluster},
    {17, "KVizStreamOptions_internal", "KVizObject_internal", &r::StreamOptions},
    {18, "KVizPose_internal", "KVizObject_internal", &r::Pose},
    {19, "KPlugList", "KPlug", &r::PlugList},
    {20, "KDataPlug", "KPlug", &r::DataPlug},
    {21, "KGenericObjectList", "KObject", &KGenericObjectList::sTypeInfo},
    {22, "KObjectList", "KGenericObjectList", &KObjectList::sTypeInfo},
    {23, "KVizNull_internal", "KVizNodeAttribute_internal", &r::Null},
    {24, "KVizMarker_internal", "KVizNodeAttribute_internal", &r::Marker},
    {25, "KVizPatch_internal", "KVizGeometry_internal", &r::Patch},
    {26, "KVizNurbsSurface_internal", "KVizGeometry_internal", &r::NurbsSurface},
    {27, "KVizNurbsCurve_internal", "KVizGeometry_internal", &r::NurbsCurve},
    {28, "KVizBoundary_internal", "KVizGeometry_internal", &r::Boundary},
    {29, "KVizTrimNurbsSurface_internal", "KVizGeometry_internal", &r::TrimNurbsSurface},
    {30, "KVizGeometryWeightedMap_internal", "KVizObject_internal", &r::GeometryWeightedMap},
    {31, "KVizOpticalReference_internal", "KVizNodeAttribute_internal", &r::OpticalReference},
    {32, "KVizShape_internal", "KVizNodeAttribute_internal", &r::Shape},
    {33, "KVizVideo_internal", "KVizTakeNodeContainer_internal", &r::Video},
    {34, "KVizCameraSwitcher_internal", "KVizNodeAttribute_internal", &r::CameraSwitcher},
    {35, "KVizGenericNode_internal", "KVizTakeNodeContainer_internal", &r::GenericNode},
    {36, "KVizConstraintAim_internal", "KVizConstraint_internal", &r::ConstraintAim},
    {37, "KVizConstraintSingleChainIK_internal", "KVizConstraint_internal",
     &r::ConstraintSingleChainIK},
    {38, "KVizConstraintParent_internal", "KVizConstraint_internal", &r::ConstraintParent},
    {39, "KVizConstraintScale_internal", "KVizConstraint_internal", &r::ConstraintScale},
    {40, "KVizConstraintRotation_internal", "KVizConstraint_internal", &r::ConstraintRotation},
    {41, "KVizConstraintPosition_internal", "KVizConstraint_internal", &r::ConstraintPosition},
    {42, "KVizCharacter_Internal", "KVizConstraint_internal", &r::Character},
    {43, "KVizCharacterPose_internal", "KVizObject_internal", &r::CharacterPose},
    {44, "KVizControlSetPlug_internal", "KVizTakeNodeContainer_internal", &r::ControlSetPlug},
    {45, "KVizSkin_internal", "KVizDeformer_internal", &r::Skin},
    {46, "KVizDeformer_internal", "KVizTakeNodeContainer_internal", &r::Deformer},
    {47, "KVizCache_internal", "KVizObject_internal", &r::Cache},
    {48, "KVizSubDeformer_internal", "KVizTakeNodeContainer_internal", &r::SubDeformer},
    {49, "KVizVertexCacheDeformer_internal", "KVizDeformer_internal", &r::VertexCacheDeformer},
    {50, "KProperty", "KPlug", &KProperty::sTypeInfo},
    {51, "KPropertyObjectList", "KProperty", &KPropertyObjectList::sTypeInfo},
    {52, "KVizObject_internal", "KObject", &KVizObject_internal::sTypeInfo},
    {53, "KFCurveFilterMatrixConverter", "KFCurveFilter", &r::FilterMatrixConverter},
    {54, "KVizPlug_internal", "KPlug", &KVizPlug_internal::sTypeInfo},
    {55, "KFCurveFilterConstantKeyReducer", "KFCurveFilter", &r::FilterConstantKeyReducer},
    {56, "KFCurveFilter", "KObject", &r::CurveFilter},
    {57, "KFCurveFilterResample", "KFCurveFilter", &r::FilterResample},
    {58, "KFCurveFilterUnroll", "KFCurveFilter", &r::FilterUnroll},
    {59, "KFCurveFilterTimeShiftAndScale", "KFCurveFilter", &r::FilterTimeShiftAndScale},
    {60, "KEntity", "KObjectSet", &r::Entity},
    {61, "KEntityList", "KGenericObjectList", &r::EntityList},
    {62, "KVizConstraint_internal", "KVizTakeNodeContainer_internal", &r::Constraint},
    {63, "KFCurveFilterGimbleKiller", "KFCurveFilter", &r::FilterGimbleKiller},
    {64, "KFCurveFilterKeySync", "KFCurveFilter", &r::FilterKeySync},
    {65, "KObjectSet", "KFBObject", &r::ObjectSet},
    {66, "KFBObject", "KObject", &r::FBObject},
    {67, "KFCurveFilterKeyReducer", "KFCurveFilter", &r::FilterKeyReducer},
};

// Ids -1 to 67 make 67 + 1 + 1 = 69 rows. The assertion catches a missing or extra row but not two
// swapped ones, which would make RowOfId answer with the wrong record.
constexpr int kRecordCount = static_cast<int>(sizeof(kTypeRecords) / sizeof(kTypeRecords[0]));
static_assert(kRecordCount == 69, "ids -1 to 67");

// gLoaded is set as soon as the sequence starts. gConsistent holds the result of the last check
// and survives an unload.
bool gLoaded = false;
bool gConsistent = false;
// Kept across an unload, so the next load runs the step again.
KVizSdkLoadStep gClassListStep = nullptr;

// The table starts at id -1, so the row of an id sits one place further on: id 3 is at index 4.
// This holds only while the rows stay in unbroken id order. The range is not checked here;
// RegisterRecords passes 3 to 67.
const KLoadTimeTypeRecord& RowOfId(int typeId) {
    return kTypeRecords[typeId + 1];
}

// Enters the records of ids first..last in that order. A record that some class entered before
// keeps the id it took; the consistency check tells.
void RegisterRecords(int first, int last) {
    // The order is by id, not by ancestry: KVizNode_internal takes 3 before its parent
    // KVizTakeNodeContainer_internal takes 5. A record refers to its parent by address, so the
    // parent needs no id yet. A range must not include 0, whose row has no record.
    for (int id = first; id <= last; ++id) {
        KPlug::TypeInfo* info = RowOfId(id).mInfo;
        // An id of 0 means not yet entered. Skipping the other records lets the sequence run again
        // after an unload without giving any of them a second id.
        if (*info->mTypeId == 0) *info->mTypeId = KPlug::RegisterTypeInfo(info, -1);
    }
}

// Tests both directions: the record's id variable must hold the row's id, and the registry must
// answer that id with this very record. Ids -1, 1 and 2 are tested although RegisterRecords is
// never asked for them, so they must be in place by other means. Names and parent names are not
// compared; a rename has to be made in both the row and the record.
bool EveryIdAsInTheTable() {
    for (const KLoadTimeTypeRecord& row : kTypeRecords) {
        // Only the row of id 0 has no record.
        if (!row.mInfo) continue;
        if (*row.mInfo->mTypeId != row.mTypeId) return false;
        if (KPlug::GetTypeInfoRecord(row.mTypeId) != row.mInfo) return false;
    }
    return true;
}

}  // namespace

bool KVizSdkLoad() {
    // A repeated call gets the stored result, even a failed one. A call made from inside the
    // sequence, say by the class-list step, also ends here because the flag is set before any
    // work; during a first load it gets false, as the check has not run yet.
    if (gLoaded) return gConsistent;
    gLoaded = true;
    // The newer layer's units: their records, the shared objects they hand out.
    RegisterRecords(3, 18);
    // The step runs between ids 18 and 19. If it entered type records of its own, the ids from 19
    // on would shift and the check at the end would fail.
    if (gClassListStep) gClassListStep();
    // The results of these three calls are dropped: the calls are there to have the shared objects
    // built at this point and not at some later first use.
    KVizInvalidProperty();
    KVizTextureTakeNodeErrorState();
    KVizObjectName::Empty();
    // The older layer's roots and the object lists. The allocation hooks hold the C library's
    // functions from constant initialisation on; nothing here allocates through them first.
    RegisterRecords(19, 22);
    RegisterRecords(23, 49);
    KVizVideoTakeNodeErrorState();
    RegisterRecords(50, 52);
    // The named data types register themselves as they are built.
    KDataType::GetRegisteredCount();
    RegisterRecords(53, 67);
    // Comes last because it needs all the ranges entered. A mismatch shows only in the return
    // value; the sequence still counts as loaded.
    gConsistent = EveryIdAsInTheTable();
    return gConsistent;
}

// KVizSdkIsLoaded answers false after this, so the next KVizSdkManager to be built runs the
// sequence again, with the records that have an id skipped.
void KVizSdkUnload() {
    // The records, ids, named data types and shared objects stay: classes and files of the
    // process keep pointing at them. Only the sequence itself may run again.
    gLoaded = false;
}

// True from the start of the sequence, so also while it is running and after a failed check.
bool KVizSdkIsLoaded() {
    return gLoaded;
}

// Before a load the step is only stored and waits for its place in the sequence. Once loaded, it
// runs at once, and again in a load that follows an unload, so it has to bear repeated calls. Null
// removes the step.
void KVizSdkSetClassListStep(KVizSdkLoadStep step) {
    gClassListStep = step;
    if (gLoaded && step) step();
}

// Counts rows, including those of ids -1 and 0, so it is 69 and not the highest id.
int KLoadTimeGetTypeRecordCount() {
    return kRecordCount;
}

// The index is a row number, not an id: index 4 gives KVizNode_internal, whose id is 3. An index
// outside 0 to 68 gives the row of id 0, so the caller has a row to read in any case and can tell
// a miss by its null mInfo.
const KLoadTimeTypeRecord& KLoadTimeGetTypeRecord(int index) {
    if (index < 0 || index >= kRecordCount) return kTypeRecords[1];
    return kTypeRecords[index];
}

// Compares whole names with their case, so KVizCharacter_Internal is found only with its capital
// I. The result is null for a null or unknown name.
KPlug::TypeInfo* KLoadTimeFindTypeInfo(const char* name) {
    if (!name) return nullptr;
    for (const KLoadTimeTypeRecord& row : kTypeRecords) {
        if (row.mInfo && std::strcmp(row.mName, name) == 0) return row.mInfo;
    }
    return nullptr;
}

// Built on the first call and never deleted, so a reference kept by a caller holds until the
// process ends. Callers share one state: an error set through one reference is seen through the
// others.
KErrorState& KVizTextureTakeNodeErrorState() {
    static KErrorState* state = new KErrorState(kTextureErrorTable, 1);
    return *state;
}

// Same lifetime and sharing as the texture state, but a separate object with its own message.
KErrorState& KVizVideoTakeNodeErrorState() {
    static KErrorState* state = new KErrorState(kVideoErrorTable, 1);
    return *state;
}
