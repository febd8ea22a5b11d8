/*
 * Checks what the library's load sequence leaves behind: the type table with its fixed ids, the
 * registered data types, the handles that are still null and the shared error states. A global
 * test environment performs the load before the first test and stores a snapshot in gAfterLoad,
 * because later tests create a manager and objects that can change the live state. Tests about the
 * moment after load read the snapshot; the others ask the live tables and compare them with
 * kExpectedTable. The tests share one process, so each has to leave the library loaded for the
 * next.
 */
#include "core/object/kload_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "animation/kviz_take_node_container.h"
#include "animation/kviz_take_node_container_internal.h"
#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/object/kviz_property_internal.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kobject.h"
#include "core/plug/kobject_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_list.h"
#include "core/support/kerror_state.h"

namespace {

// What the process looked like right after the load sequence, before any test ran.
struct AfterLoad {
    // Each default is a value the tests reject, so a SetUp that did not run shows up as failures
    // instead of passing unnoticed.
    bool mConsistent = false;
    bool mLaterSlotsEmpty = false;
    int mDataTypeCount = 0;
    bool mClassIdsNull = false;
    bool mDataTypeHandlesNull = false;
};
AfterLoad gAfterLoad;

// The library's load runs before anything else of it; in this test program that is here.
class LoadEnvironment : public ::testing::Environment {
public:
    // googletest calls this before the first test. The load has to be the first statement, since
    // everything after it records the load's result.
    void SetUp() override {
        gAfterLoad.mConsistent = KVizSdkLoad();
        // Starts true, and a single occupied slot from the first free id to the end of the table
        // turns it false.
        gAfterLoad.mLaterSlotsEmpty = true;
        for (int id = kLoadTimeNextFreeTypeId; id <= KPlug::kTypeTableLast; ++id) {
            if (KPlug::GetTypeInfo(id)) gAfterLoad.mLaterSlotsEmpty = false;
        }
        gAfterLoad.mDataTypeCount = KDataType::GetRegisteredCount();
        // Taken now because the handles are expected to become valid once a manager exists, and a
        // later test creates one.
        gAfterLoad.mClassIdsNull = !KVizPlug::ClassId.IsValid() && !KVizObject::ClassId.IsValid() &&
                                   !KVizProperty::ClassId.IsValid();
        gAfterLoad.mDataTypeHandlesNull =
            !DTBool.IsValid() && !DTVector.IsValid() && !DTNone.IsValid();
    }
};
// The initializer runs before main, which gets the environment registered before the tests start.
// googletest takes ownership of the object, so nothing here may delete it; the variable itself
// exists only for its initializer.
[[maybe_unused]] ::testing::Environment* const gLoadEnvironment =
    ::testing::AddGlobalTestEnvironment(new LoadEnvironment);

// One expected row; a null parent means that the record has none. Names are compared exactly,
// including the capital in "KVizCharacter_Internal". Id 0 has no row because its slot is expected
// to be empty.
struct ExpectedRecord {
    int mId;
    const char* mName;
    const char* mParent;
};

// The older layer's type table as the files and the type look-ups know it.
const ExpectedRecord kExpectedTable[] = {
    {-1, "None", nullptr},
    {1, "KObject", "KPlug"},
    {2, "KPlug", nullptr},
    {3, "KVizNode_internal", "KVizTakeNodeContainer_internal"},
    {4, "KVizCamera_internal", "KVizNodeAttribute_internal"},
    {5, "KVizTakeNodeContainer_internal", "KVizObject_internal"},
    {6, "KVizLight_internal", "KVizNodeAttribute_internal"},
    {7, "KVizNodeAttribute_internal", "KVizObject_internal"},
    {8, "KVizSkeleton_internal", "KVizNodeAttribute_internal"},
    {9, "KVizScene_internal", "KVizObject_internal"},
    {10, "KVizProperty_internal", "KVizPlug_internal"},
    {11, "KVizTexture_internal", "KVizTakeNodeContainer_internal"},
    {12, "KVizMesh_internal", "KVizGeometry_internal"},
    {13, "KVizNurb_internal", "KVizGeometry_internal"},
    {14, "KVizSurfaceMaterial_internal", "KVizTakeNodeContainer_internal"},
    {15, "KVizGeometry_internal", "KVizNodeAttribute_internal"},
    {16, "KVizCluster_internal", "KVizSubDeformer_internal"},
    {17, "KVizStreamOptions_internal", "KVizObject_internal"},
    {18, "KVizPose_internal", "KVizObject_internal"},
    {19, "KPlugList", "KPlug"},
    {20, "KDataPlug", "KPlug"},
    {21, "KGenericObjectList", "KObject"},
    {22, "KObjectList", "KGenericObjectList"},
    {23, "KVizNull_internal", "KVizNodeAttribute_internal"},
    {24, "KVizMarker_internal", "KVizNodeAttribute_internal"},
    {25, "KVizPatch_internal", "KVizGeometry_internal"},
    {26, "KVizNurbsSurface_internal", "KVizGeometry_internal"},
    {27, "KVizNurbsCurve_internal", "KVizGeometry_internal"},
    {28, "KVizBoundary_internal", "KVizGeometry_internal"},
    {29, "KVizTrimNurbsSurface_internal", "KVizGeometry_internal"},
    {30, "KVizGeometryWeightedMap_internal", "KVizObject_internal"},
    {31, "KVizOpticalReference_internal", "KVizNodeAttribute_internal"},
    {32, "KVizShape_internal", "KVizNodeAttribute_internal"},
    {33, "KVizVideo_internal", "KVizTakeNodeContainer_internal"},
    {34, "KVizCameraSwitcher_internal", "KVizNodeAttribute_internal"},
    {35, "KVizGenericNode_internal", "KVizTakeNodeContainer_internal"},
    {36, "KVizConstraintAim_internal", "KVizConstraint_internal"},
    {37, "KVizConstraintSingleChainIK_internal", "KVizConstraint_internal"},
    {38, "KVizConstraintParent_internal", "KVizConstraint_internal"},
    {39, "KVizConstraintScale_internal", "KVizConstraint_internal"},
    {40, "KVizConstraintRotation_internal", "KVizConstraint_internal"},
    {41, "KVizConstraintPosition_internal", "KVizConstraint_internal"},
    {42, "KVizCharacter_Internal", "KVizConstraint_internal"},
    {43, "KVizCharacterPose_internal", "KVizObject_internal"},
    {44, "KVizControlSetPlug_internal", "KVizTakeNodeContainer_internal"},
    {45, "KVizSkin_internal", "KVizDeformer_internal"},
    {46, "KVizDeformer_internal", "KVizTakeNodeContainer_internal"},
    {47, "KVizCache_internal", "KVizObject_internal"},
    {48, "KVizSubDeformer_internal", "KVizTakeNodeContainer_internal"},
    {49, "KVizVertexCacheDeformer_internal", "KVizDeformer_internal"},
    {50, "KProperty", "KPlug"},
    {51, "KPropertyObjectList", "KProperty"},
    {52, "KVizObject_internal", "KObject"},
    {53, "KFCurveFilterMatrixConverter", "KFCurveFilter"},
    {54, "KVizPlug_internal", "KPlug"},
    {55, "KFCurveFilterConstantKeyReducer", "KFCurveFilter"},
    {56, "KFCurveFilter", "KObject"},
    {57, "KFCurveFilterResample", "KFCurveFilter"},
    {58, "KFCurveFilterUnroll", "KFCurveFilter"},
    {59, "KFCurveFilterTimeShiftAndScale", "KFCurveFilter"},
    {60, "KEntity", "KObjectSet"},
    {61, "KEntityList", "KGenericObjectList"},
    {62, "KVizConstraint_internal", "KVizTakeNodeContainer_internal"},
    {63, "KFCurveFilterGimbleKiller", "KFCurveFilter"},
    {64, "KFCurveFilterKeySync", "KFCurveFilter"},
    {65, "KObjectSet", "KFBObject"},
    {66, "KFBObject", "KObject"},
    {67, "KFCurveFilterKeyReducer", "KFCurveFilter"},
};

// Turns a missing record into text, so that a null parent can be compared like a name and a
// failure prints something readable.
std::string NameOf(const KPlug::TypeInfo* info) {
    return info ? info->mName : "<none>";
}

TEST(KLoadTime, TypeTableHoldsEveryRecordAtItsId) {
    EXPECT_TRUE(gAfterLoad.mConsistent);
    // 68 rows are id -1 and the ids 1 to 67. LoadingAgainRegistersNothing sizes its array and
    // loops with the same number, so a new row means changing it there too.
    ASSERT_EQ(sizeof(kExpectedTable) / sizeof(kExpectedTable[0]), 68u);
    for (const ExpectedRecord& expected : kExpectedTable) {
        SCOPED_TRACE(expected.mName);
        KPlug::TypeInfo* record = KPlug::GetTypeInfoRecord(expected.mId);
        // Has to be an ASSERT, since the lines below dereference the record.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(NameOf(record), expected.mName);
        EXPECT_EQ(NameOf(record->mParent), expected.mParent ? expected.mParent : "<none>");
        EXPECT_EQ(*record->mTypeId, expected.mId);
        // The two look-ups answer different things for one id: GetTypeInfoRecord gives the record,
        // GetTypeInfo the address of the filter inside it.
        EXPECT_EQ(KPlug::GetTypeInfo(expected.mId), &record->mFilter);
        EXPECT_EQ(record->mFilter.GetTypeId(), expected.mId);
        EXPECT_FALSE(record->mOwned);
        EXPECT_EQ(record->mCreator, nullptr);
        // Compares addresses, so looking up by name and by id must lead to the same record, not
        // merely to one with equal contents.
        EXPECT_EQ(KLoadTimeFindTypeInfo(expected.mName), record);
    }
    EXPECT_EQ(KPlug::GetTypeInfo(0), nullptr);
    // Read from the snapshot, so the result does not depend on which tests ran earlier.
    EXPECT_TRUE(gAfterLoad.mLaterSlotsEmpty) << "ids 68 and on were free after load";
}

// An animatable object: its mirror is the take-node container's record.
class Animated : public KVizTakeNodeContainer {
public:
    Animated(KVizSdkManagerBase* manager, const char* name)
        : KVizTakeNodeContainer(manager, name, nullptr) {}
    KClassId GetClassId() const override { return KVizObject::ClassId; }
};

// The records whose classes enter them on first use must hold the ids of the table once objects
// of every such kind exist: a lazy registration must neither take a new id nor move one.
TEST(KLoadTime, IdsHoldOnceObjectsOfEveryKindExist) {
    // Paired with LibraryRelease at the end. The inner block makes the manager go out of scope
    // before that release.
    KPlug::LibraryInit();
    {
        KVizSdkManagerBase manager;
        KVizObject* object = manager.CreateObject(KVizObject::ClassId, "object");
        ASSERT_NE(object, nullptr);
        KVizProperty property(object, "p", DTNumber, "");
        ASSERT_TRUE(property.IsValid());
        auto* animated = new Animated(&manager, "animated");
        // This object is made with new and not through the manager's CreateObject, so the test
        // asks for its internal object itself before reading it below.
        animated->CreateInternalObject();
        // Obtained from the object's internal counterpart; unlike the four objects made with new
        // below, the test does not delete it.
        KProperty* older = object->GetInternalObjectImpl()->NewProperty("Older", eKPropertyColorRGB,
                                                                        nullptr, true, false);
        ASSERT_NE(older, nullptr);
        auto* plain = new KObject();
        auto* generic = new KGenericObjectList();
        auto* list = new KObjectList();
        auto* properties = new KPropertyObjectList();

        // Pairs a live object with the name of the record that its class must report.
        struct Live {
            const KPlug* mPlug;
            const char* mRecord;
        };
        const Live live[] = {
            {plain, "KObject"},
            {generic, "KGenericObjectList"},
            {list, "KObjectList"},
            {properties, "KPropertyObjectList"},
            {older, "KProperty"},
            {object->GetInternalObjectImpl(), "KVizObject_internal"},
            {animated->GetInternalObjectImpl(), "KVizTakeNodeContainer_internal"},
            {property.GetInternalPlug(), "KVizProperty_internal"},
        };
        for (const Live& each : live) {
            SCOPED_TRACE(each.mRecord);
            ASSERT_NE(each.mPlug, nullptr);
            EXPECT_EQ(NameOf(each.mPlug->GetClassTypeInfo()), each.mRecord);
            // The name alone would also match a second record registered under the same name;
            // comparing the address with the looked-up record rules that out.
            EXPECT_EQ(each.mPlug->GetClassTypeInfo(), KLoadTimeFindTypeInfo(each.mRecord));
        }
        // None of the live objects has this class as its own, so its record is checked directly
        // through the static member.
        EXPECT_EQ(*KVizPlug_internal::sTypeInfo.mTypeId, 54);
        for (const ExpectedRecord& expected : kExpectedTable) {
            SCOPED_TRACE(expected.mName);
            // Goes round in both directions: from the name to the record and its id, then from the
            // id back to the same record. A moved id fails one of the two.
            KPlug::TypeInfo* record = KLoadTimeFindTypeInfo(expected.mName);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(*record->mTypeId, expected.mId);
            EXPECT_EQ(KPlug::GetTypeInfoRecord(expected.mId), record);
        }
        // Asks the live table, unlike mLaterSlotsEmpty: creating the objects above must not have
        // taken a new slot.
        for (int id = kLoadTimeNextFreeTypeId; id <= KPlug::kTypeTableLast; ++id) {
            EXPECT_EQ(KPlug::GetTypeInfoRecord(id), nullptr) << "id " << id << " taken";
        }
        // The objects made with plain new are deleted in reverse order of creation. The two KViz
        // objects end through Destroy instead, while the manager still exists.
        delete properties;
        delete list;
        delete generic;
        delete plain;
        animated->Destroy();
        object->Destroy();
    }
    KPlug::LibraryRelease();
}

TEST(KLoadTime, EveryParentChainEndsAtKPlug) {
    for (int id = -1; id < kLoadTimeNextFreeTypeId; ++id) {
        KPlug::TypeInfo* record = KPlug::GetTypeInfoRecord(id);
        // Id 0 has no record, and the record of id -1 has no parent and so cannot end at KPlug; it
        // is checked after the loop.
        if (!record || id == -1) continue;
        int steps = 0;
        // The limit keeps a cycle in the parent links from hanging the test. The longest chains in
        // the table take five steps, for example KVizMesh_internal by ids: 12, 15, 7, 52, 1, 2.
        // KPlug itself takes none.
        while (record->mParent && steps < 20) {
            record = record->mParent;
            ++steps;
        }
        EXPECT_EQ(record, &KPlug::sTypeInfo) << "from id " << id;
    }
    EXPECT_EQ(KPlug::sNoneTypeInfo.mParent, nullptr);
}

TEST(KLoadTime, LoadingAgainRegistersNothing) {
    int ids[68];
    // The numbers are copied because mTypeId is a pointer; keeping the pointers would compare the
    // ids with themselves after the reload.
    for (int i = 0; i < 68; ++i) ids[i] = *KPlug::GetTypeInfoRecord(kExpectedTable[i].mId)->mTypeId;
    // Loading while already loaded has to answer true as well; the unload and reload that follow
    // are the second case.
    EXPECT_TRUE(KVizSdkLoad());
    KVizSdkUnload();
    EXPECT_FALSE(KVizSdkIsLoaded());
    // Besides being checked, this puts the library back into the loaded state that the following
    // tests need.
    EXPECT_TRUE(KVizSdkLoad()) << "a reload keeps the ids and enters nothing twice";
    EXPECT_TRUE(KVizSdkIsLoaded());
    for (int i = 0; i < 68; ++i) {
        EXPECT_EQ(*KPlug::GetTypeInfoRecord(kExpectedTable[i].mId)->mTypeId, ids[i]);
    }
}

TEST(KLoadTime, NamedDataTypesAreRegistered) {
    const char* const kNames[] = {"Number",
                                  "Time",
                                  "Vector",
                                  "Vector4",
                                  "Matrix",
                                  "Real",
                                  "Integer",
                                  "Float",
                                  "Action",
                                  "Intensity",
                                  "Cone angle",
                                  "Fog",
                                  "Shape",
                                  "FieldOfView",
                                  "FieldOfViewX",
                                  "FieldOfViewY",
                                  "OpticalCenterX",
                                  "OpticalCenterY",
                                  "Roll",
                                  "Camera Index",
                                  "TimeWarp",
                                  "Visibility",
                                  "Bool",
                                  "Enum",
                                  "Color",
                                  "ColorAndAlpha",
                                  "Translation UV",
                                  "Scaling UV",
                                  "HSB",
                                  "Translation",
                                  "Scaling",
                                  "Rotation",
                                  "Lcl Translation",
                                  "Lcl Scaling",
                                  "Lcl Rotation",
                                  "Matrix Translation",
                                  "Matrix Scaling",
                                  "Matrix Rotation",
                                  "Matrix Transformation",
                                  "Orientation",
                                  "Look at",
                                  "Quaternion",
                                  "Lcl Quaternion",
                                  "Occlusion",
                                  "Weight",
                                  "IK Reach Translation",
                                  "IK Reach Rotation"};
    ASSERT_EQ(sizeof(kNames) / sizeof(kNames[0]), 47u);
    // The count comes from the snapshot, so types registered later do not disturb it: 47 used and
    // 3 free make the 50 slots. Find below asks the live registry.
    EXPECT_EQ(gAfterLoad.mDataTypeCount, 47) << "three of the fifty slots stay free";
    for (const char* name : kNames) {
        KDataType* type = KDataType::Find(name);
        ASSERT_NE(type, nullptr) << name;
        // Reading the name back shows that Find matched the whole name, which matters for pairs
        // such as "Vector" and "Vector4" or "FieldOfView" and "FieldOfViewX".
        EXPECT_STREQ(type->GetName(), name);
    }
}

TEST(KLoadTime, HandlesStayNullUntilAManagerRegisters) {
    EXPECT_TRUE(gAfterLoad.mClassIdsNull);
    EXPECT_TRUE(gAfterLoad.mDataTypeHandlesNull);
    // Asked live, not from the snapshot: this handle is expected to stay null even after a manager
    // has existed.
    EXPECT_FALSE(DTNone.IsValid());
}

TEST(KLoadTime, SharedErrorStatesStartCleared) {
    struct Case {
        // A reference, so SetLastError and Clear act on the shared state itself, even though the
        // cases are const.
        KErrorState& mState;
        const char* mText;
    };
    const Case kCases[] = {
        {KVizTextureTakeNodeErrorState(), "Take node error"},
        {KVizVideoTakeNodeErrorState(), "Error"},
    };
    for (const Case& c : kCases) {
        // -1 stands for no error. With a code count of 1, the only code that can be set is 0,
        // whose text is checked next.
        EXPECT_EQ(c.mState.GetLastErrorID(), -1);
        EXPECT_EQ(c.mState.GetCodeCount(), 1);
        c.mState.SetLastError(0);
        EXPECT_STREQ(c.mState.GetLastErrorString(), c.mText);
        // The states are shared by the whole process, so the error set here has to be removed
        // again; otherwise repeating the test would fail at the first check.
        c.mState.Clear();
    }
    EXPECT_NE(&KVizTextureTakeNodeErrorState(), &KVizVideoTakeNodeErrorState());
}

TEST(KLoadTime, RowsAnswerTheirRecords) {
    // 69 rows are the 68 records plus the empty row of id 0. A row number is the id plus one: row
    // 1 belongs to id 0 and row 68 to id 67, which makes 69 the first number past the end.
    ASSERT_EQ(KLoadTimeGetTypeRecordCount(), 69);
    EXPECT_EQ(KLoadTimeGetTypeRecord(1).mInfo, nullptr) << "the row of id 0";
    // A row number outside the table, below or above, answers a row with a null mInfo, so callers
    // test that member.
    EXPECT_EQ(KLoadTimeGetTypeRecord(-5).mInfo, nullptr);
    EXPECT_EQ(KLoadTimeGetTypeRecord(69).mInfo, nullptr);
    EXPECT_EQ(KLoadTimeFindTypeInfo("KVizUnknown_internal"), nullptr);
    // A null name is a valid question and answers null, just as an unknown name does.
    EXPECT_EQ(KLoadTimeFindTypeInfo(nullptr), nullptr);
}

}  // namespace
