#include "core/object/kload_time.h"

#include <cstring>
#include <new>

#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_internal.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kobject_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_list.h"
#include "core/support/kerror_state.h"

// Records of the classes whose code lives outside this layer, or nowhere at all. Their type-id
// variables hold 0 until the load sequence registers them. Every record and id is constant-
// initialised, so the table below holds good addresses before any initialiser of any unit runs.
namespace trevane_load_time {

#define TREVANE_TYPE_RECORD(Variable, Parent, Name) \
    int Variable##Id = 0;                           \
    KPlug::TypeInfo Variable(&Variable##Id, Parent, Name)

// Bases first, so that every parent is declared before its children.
constexpr KPlug::TypeInfo* kObjectMirror = &KVizObject_internal::sTypeInfo;
TREVANE_TYPE_RECORD(TakeNodeContainer, kObjectMirror, "KVizTakeNodeContainer_internal");
constexpr KPlug::TypeInfo* kContainer = &TakeNodeContainer;
TREVANE_TYPE_RECORD(NodeAttribute, kObjectMirror, "KVizNodeAttribute_internal");
TREVANE_TYPE_RECORD(Geometry, &NodeAttribute, "KVizGeometry_internal");
TREVANE_TYPE_RECORD(Constraint, kContainer, "KVizConstraint_internal");
TREVANE_TYPE_RECORD(Deformer, kContainer, "KVizDeformer_internal");
TREVANE_TYPE_RECORD(SubDeformer, kContainer, "KVizSubDeformer_internal");
TREVANE_TYPE_RECORD(CurveFilter, &KPlug::sObjectTypeInfo, "KFCurveFilter");
TREVANE_TYPE_RECORD(FBObject, &KPlug::sObjectTypeInfo, "KFBObject");
TREVANE_TYPE_RECORD(ObjectSet, &FBObject, "KObjectSet");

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

const char* const kTextureErrorTable[] = {"Take node error"};
const char* const kVideoErrorTable[] = {"Error"};

// The type table in id order, from -1 on; the slot of id 0 holds nothing. Ids 3 to 67 are what
// registration in this order yields. Names and parents come from the records themselves.
KPlug::TypeInfo* const kTypeInfos[] = {
    &KPlug::sNoneTypeInfo,
    nullptr,
    &KPlug::sObjectTypeInfo,
    &KPlug::sTypeInfo,
    &r::Node,
    &r::Camera,
    &r::TakeNodeContainer,
    &r::Light,
    &r::NodeAttribute,
    &r::Skeleton,
    &r::Scene,
    &KVizProperty_internal::sTypeInfo,
    &r::Texture,
    &r::Mesh,
    &r::Nurb,
    &r::SurfaceMaterial,
    &r::Geometry,
    &r::Cluster,
    &r::StreamOptions,
    &r::Pose,
    &r::PlugList,
    &r::DataPlug,
    &KGenericObjectList::sTypeInfo,
    &KObjectList::sTypeInfo,
    &r::Null,
    &r::Marker,
    &r::Patch,
    &r::NurbsSurface,
    &r::NurbsCurve,
    &r::Boundary,
    &r::TrimNurbsSurface,
    &r::GeometryWeightedMap,
    &r::OpticalReference,
    &r::Shape,
    &r::Video,
    &r::CameraSwitcher,
    &r::GenericNode,
    &r::ConstraintAim,
    &r::ConstraintSingleChainIK,
    &r::ConstraintParent,
    &r::ConstraintScale,
    &r::ConstraintRotation,
    &r::ConstraintPosition,
    &r::Character,
    &r::CharacterPose,
    &r::ControlSetPlug,
    &r::Skin,
    &r::Deformer,
    &r::Cache,
    &r::SubDeformer,
    &r::VertexCacheDeformer,
    &KProperty::sTypeInfo,
    &KPropertyObjectList::sTypeInfo,
    &KVizObject_internal::sTypeInfo,
    &r::FilterMatrixConverter,
    &KVizPlug_internal::sTypeInfo,
    &r::FilterConstantKeyReducer,
    &r::CurveFilter,
    &r::FilterResample,
    &r::FilterUnroll,
    &r::FilterTimeShiftAndScale,
    &r::Entity,
    &r::EntityList,
    &r::Constraint,
    &r::FilterGimbleKiller,
    &r::FilterKeySync,
    &r::ObjectSet,
    &r::FBObject,
    &r::FilterKeyReducer,
};

constexpr int kRecordCount = static_cast<int>(sizeof(kTypeInfos) / sizeof(kTypeInfos[0]));
static_assert(kRecordCount == 69, "ids -1 to 67");

bool gLoaded = false;
bool gConsistent = false;
KVizSdkLoadStep gClassListStep = nullptr;

KPlug::TypeInfo* InfoOfId(int typeId) {
    return kTypeInfos[typeId + 1];
}

// The rows as callers see them, made once from the records.
const KLoadTimeTypeRecord* Rows() {
    static const auto* rows = [] {
        auto* made = new KLoadTimeTypeRecord[kRecordCount];
        for (int i = 0; i < kRecordCount; ++i) {
            KPlug::TypeInfo* info = kTypeInfos[i];
            const bool root = !info || info == &KPlug::sTypeInfo || info == &KPlug::sNoneTypeInfo;
            made[i] = {i - 1, info ? info->mName : "",
                       root || !info->mParent ? nullptr : info->mParent->mName, info};
        }
        return made;
    }();
    return rows;
}

// Enters the records of ids first..last in that order. A record that some class entered before
// keeps the id it took; the consistency check tells.
void RegisterRecords(int first, int last) {
    for (int id = first; id <= last; ++id) {
        KPlug::TypeInfo* info = InfoOfId(id);
        if (*info->mTypeId == 0) *info->mTypeId = KPlug::RegisterTypeInfo(info, -1);
    }
}

bool EveryIdAsInTheTable() {
    for (int id = -1; id < kRecordCount - 1; ++id) {
        KPlug::TypeInfo* info = InfoOfId(id);
        if (!info) continue;
        if (*info->mTypeId != id) return false;
        if (KPlug::GetTypeInfoRecord(id) != info) return false;
    }
    return true;
}

// The steps in their order; false when the class list could not be made whole. Every step may
// run again: records registered keep their ids, classes listed stay listed.
bool RunLoadSteps() {
    // The newer layer's units: their records, the shared objects they hand out.
    RegisterRecords(3, 18);
    if (gClassListStep && !gClassListStep()) return false;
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
    return true;
}

}  // namespace

bool KVizSdkLoad() {
    if (gLoaded) return gConsistent;
    gLoaded = true;
    try {
        if (!RunLoadSteps()) gLoaded = false;
    } catch (const std::bad_alloc&) {
        gLoaded = false;
    }
    // Short of memory: not loaded, so that no manager takes a part of the tables for the whole.
    if (!gLoaded) return false;
    gConsistent = EveryIdAsInTheTable();
    return gConsistent;
}

void KVizSdkUnload() {
    // The records, ids, named data types and shared objects stay: classes and files of the
    // process keep pointing at them. Only the sequence itself may run again.
    gLoaded = false;
}

bool KVizSdkIsLoaded() {
    return gLoaded;
}

KVizSdkLoadStep KVizSdkGetClassListStep() {
    return gClassListStep;
}

void KVizSdkSetClassListStep(KVizSdkLoadStep step) {
    gClassListStep = step;
    // A list left short (memory) leaves the SDK to be loaded again, the list completed then.
    bool listed = false;
    try {
        listed = !gLoaded || !step || step();
    } catch (const std::bad_alloc&) {
        listed = false;
    }
    if (!listed) gLoaded = false;
}

int KLoadTimeGetTypeRecordCount() {
    return kRecordCount;
}

const KLoadTimeTypeRecord& KLoadTimeGetTypeRecord(int index) {
    if (index < 0 || index >= kRecordCount) return Rows()[1];
    return Rows()[index];
}

KPlug::TypeInfo* KLoadTimeFindTypeInfo(const char* name) {
    if (!name) return nullptr;
    for (KPlug::TypeInfo* info : kTypeInfos) {
        if (info && std::strcmp(info->mName, name) == 0) return info;
    }
    return nullptr;
}

KErrorState& KVizTextureTakeNodeErrorState() {
    static KErrorState* state = new KErrorState(kTextureErrorTable, 1);
    return *state;
}

KErrorState& KVizVideoTakeNodeErrorState() {
    static KErrorState* state = new KErrorState(kVideoErrorTable, 1);
    return *state;
}
