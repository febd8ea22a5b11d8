// Take-node containers: the default and current take rules, take copies, and the property
// channels with the links that keep property values and default-take curves in step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/kviz_take_node_container.h"
#include "animation/kviz_take_node_container_internal.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kproperty.h"
#include "core/support/kerror_state.h"
#include "kfcurve_node_test_support.h"

using namespace node_test;

namespace {

// The messages the tests compare, such as "Take node does not exist", are not in this one-entry
// table, so they come from the container's own reports to the error status.
const char* const kErrorTable[1] = {"error"};

// An animatable object of the tests: its own error status, an older-layer "Color" property,
// and default channels like a scene node's (Transform with T, R, S, then Visibility), built
// when asked.
class TestAnimated : public KVizTakeNodeContainer {
public:
    // Filled in by RegisterClass in SetUp. It is a static, so it keeps its value from one test to
    // the next.
    static inline KClassId ClassId;

    // Builds the object without takes. CreateInternalObject follows the constructor at once,
    // because AllocateWithDefaultTake goes straight on to create a property on the internal
    // object.
    static KVizPlug* AllocateEmpty(KVizSdkManagerBase* manager, const char* name) {
        auto* object = new TestAnimated(manager, name);
        object->CreateInternalObject();
        return object;
    }
    // Extends AllocateEmpty, whose result is known to be a TestAnimated, which is what makes the
    // downcast valid.
    static KVizPlug* AllocateWithDefaultTake(KVizSdkManagerBase* manager, const char* name) {
        auto* object = static_cast<TestAnimated*>(AllocateEmpty(manager, name));
        object->mColor = object->GetInternalObjectImpl()->NewProperty("Color", eKPropertyColorRGB,
                                                                      nullptr, true, false);
        // Has to come after mColor is set: CreateTakeNodeCurves tests mColor, and with a null
        // pointer the default take would get no Color channels and no property links.
        object->CreateDefaultTakeNode();
        return object;
    }

    KClassId GetClassId() const override { return ClassId; }

    // Fills the default take's root, and later takes receive these channels by copying. The names
    // and data types matter, since getters such as GetTranslationXCurve look for Transform, T and
    // X, and GetVisibilityCurve goes by the data type.
    void CreateTakeNodeCurves(KVizTakeNode* take) override {
        KFCurveNode* root = take->GetKFCurveNode();
        KFCurveNode* transform = KFCurveNode::Create("Transform", nullptr);
        root->Add(transform);
        transform->Add(Group("T", "Lcl Translation", 1, {0, 0, 0}));
        transform->Add(Group("R", "Lcl Rotation", 2, {0, 0, 0}));
        transform->Add(Group("S", "Lcl Scaling", 3, {1, 1, 1}));
        KFCurveNode* visibility = KFCurveNode::Create("Visibility", Type("Visibility"));
        visibility->SetCurve(KFCurve::Create());
        root->Add(visibility);
        // Null for objects from AllocateEmpty, which then get no Color group. Otherwise the
        // default take gains three links here, for X, Y and Z, and the tests on link counts start
        // from that number.
        if (mColor) CreatePropertyChannels(mColor, take);
    }

    // The base constructor receives this member's address before the member itself is constructed,
    // so the base may store the pointer but must not report through it until construction is over.
    KErrorState mErrors{kErrorTable, 1};
    // Stays null unless AllocateWithDefaultTake made the object. It points at a property created
    // on the internal object, and this class does not delete it.
    KProperty* mColor = nullptr;

private:
    // Private, so that objects come from the two allocators and cannot miss the
    // CreateInternalObject step.
    TestAnimated(KVizSdkManagerBase* manager, const char* name)
        : KVizTakeNodeContainer(manager, name, &mErrors) {}
};

// A second class id for the same C++ type. It lets the manager pick AllocateEmpty instead of
// AllocateWithDefaultTake, though GetClassId still answers TestAnimated::ClassId for such objects.
KClassId gEmptyClass;

class TakeFixture : public ::testing::Test {
protected:
    // Brings up the library before the manager. The class ids are statics that outlive a test
    // while the manager is new each time, so the validity of the first id decides whether the
    // three classes are registered.
    void SetUp() override {
        KPlug::LibraryInit();
        mManager = std::make_unique<KVizSdkManagerBase>();
        if (!KVizTakeNodeContainer::ClassId.IsValid()) {
            // Registration runs from parent to child, because each call passes the parent's id and
            // that id must already be valid.
            mManager->RegisterClass(KVizTakeNodeContainer::ClassId, "KVizTakeNodeContainer",
                                    KVizObject::ClassId, &KVizTakeNodeContainer::Allocate);
            mManager->RegisterClass(TestAnimated::ClassId, "TestAnimated",
                                    KVizTakeNodeContainer::ClassId,
                                    &TestAnimated::AllocateWithDefaultTake);
            mManager->RegisterClass(gEmptyClass, "TestAnimatedEmpty", TestAnimated::ClassId,
                                    &TestAnimated::AllocateEmpty);
        }
    }

    // Undoes SetUp in reverse: objects, then manager, then library. The loop takes index 0 each
    // time because the list shrinks with every Destroy; it relies on the count falling to end.
    void TearDown() override {
        while (mManager->GetObjectCount() > 0) mManager->GetObject(KClassId(), 0)->Destroy();
        // Reset by hand, since the member's own destructor would run after TearDown and so after
        // the library was released.
        mManager.reset();
        KPlug::LibraryRelease();
    }

    // Chooses the allocator through the class id. The cast holds because both registered
    // allocators return a TestAnimated, and a null result stays null for the caller to check.
    TestAnimated* Make(const char* name, bool withDefaultTake = true) {
        KVizObject* object =
            mManager->CreateObject(withDefaultTake ? TestAnimated::ClassId : gEmptyClass, name);
        return static_cast<TestAnimated*>(object);
    }

    // An object with takes "Default", "Take 001", "Take 002".
    TestAnimated* MakeWithTakes(const char* name) {
        TestAnimated* object = Make(name);
        // Both takes are copies of the default take as it stands now, at indices 1 and 2. Keys a
        // test adds to the default take later do not reach them, and the current take stays at
        // index 0.
        object->CreateTakeNode("Take 001");
        object->CreateTakeNode("Take 002");
        return object;
    }

    std::unique_ptr<KVizSdkManagerBase> mManager;
};

// Returns a std::string so that EXPECT_EQ compares text and not pointers. After Clear the result
// is the empty string, which the tables use for "no error".
std::string LastError(const TestAnimated& object) {
    return object.mErrors.GetLastErrorString();
}

// ---- takes -------------------------------------------------------------------------------------

using KVizTakeNodeContainerTest = TakeFixture;

// With no takes the current index is -1. Asking for the current take reports an error, while
// asking for the default take returns null quietly.
TEST_F(KVizTakeNodeContainerTest, NewContainerHasNoTakes) {
    TestAnimated* object = Make("empty", false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetTakeNodeContainer(), object);
    EXPECT_EQ(object->GetTakeNodeCount(), 0);
    EXPECT_EQ(object->GetCurrentTakeNodeIndex(), -1);
    EXPECT_EQ(object->GetCurrentTakeNode(), nullptr);
    EXPECT_EQ(LastError(*object), "Take node does not exist");
    // Without this the report from GetCurrentTakeNode would still be there and the check for id
    // -1, meaning no error, could not tell the two queries apart.
    object->mErrors.Clear();
    EXPECT_EQ(object->GetDefaultTakeNode(), nullptr);
    EXPECT_EQ(object->mErrors.GetLastErrorID(), -1) << "no report for the default take";
    KTime start = KTIME_ZERO;
    KTime stop = KTIME_ZERO;
    EXPECT_FALSE(object->GetAnimationInterval(start, stop));
    // CreateInternalObject must have produced an object of the container's internal type, which
    // also counts as the base object's internal type.
    EXPECT_NE(KVizObject_internal::SafeCast(object->GetInternalObject()), nullptr);
    EXPECT_TRUE(object->GetInternalObject()->IsA(KVizTakeNodeContainer_internal::sTypeId));
    EXPECT_TRUE(object->GetInternalObject()->IsA(KVizObject_internal::sTypeId));
}

// A container made through its own Create has no error status to report to, so a failing query has
// to do without one. CreateTakeNodeCurves is not overridden here either, which leaves the default
// take's root empty.
TEST_F(KVizTakeNodeContainerTest, PlainContainerThroughItsAllocator) {
    KVizTakeNodeContainer* plain = KVizTakeNodeContainer::Create(mManager.get(), "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->Is(KVizObject::ClassId));
    EXPECT_EQ(plain->GetCurrentTakeNode(), nullptr) << "no error status: fails silently";
    ASSERT_NE(plain->CreateDefaultTakeNode(), nullptr);
    EXPECT_EQ(plain->GetDefaultTakeNode()->GetKFCurveNode()->GetCount(), 0)
        << "a plain container has no default channels";
}

TEST_F(KVizTakeNodeContainerTest, DefaultTakeIsMadeOnceAndCurrent) {
    TestAnimated* object = Make("node");
    ASSERT_EQ(object->GetTakeNodeCount(), 1);
    EXPECT_STREQ(object->GetTakeNodeName(0), "Default");
    EXPECT_EQ(object->GetCurrentTakeNode(), object->GetDefaultTakeNode());
    EXPECT_NE(object->GetDefaultTakeNode()->GetTranslationXCurve(), nullptr);
    // Creating a take by the default's name is refused like any duplicate name, and the take count
    // stays at 1.
    EXPECT_EQ(object->CreateTakeNode("Default"), nullptr);
    EXPECT_EQ(LastError(*object), "Take node already exists");
    object->SetCurrentTakeNode(0);
    // A second default take is refused as well, and the refusal must not disturb the current
    // index.
    EXPECT_EQ(object->CreateDefaultTakeNode(), nullptr);
    EXPECT_EQ(object->GetCurrentTakeNodeIndex(), 0);
    // With one take the valid range is just index 0, so 1 and -1 test the first position outside
    // it at either end.
    EXPECT_EQ(object->GetTakeNode(1), nullptr);
    EXPECT_EQ(object->GetTakeNodeName(-1), nullptr);
    EXPECT_EQ(LastError(*object), "Take node does not exist");
}

TEST_F(KVizTakeNodeContainerTest, NewTakeCopiesTheDefaultTakeWithItsKeys) {
    TestAnimated* object = Make("node");
    // The key goes in before CreateTakeNode, because the copy is made at that moment.
    object->GetDefaultTakeNode()->GetTranslationXCurve()->KeySet(0, Sec(2), 4.0f);
    KVizTakeNode* take = object->CreateTakeNode("Take 001");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(object->GetCurrentTakeNodeIndex(), 0) << "the current take does not change";
    KFCurve* x = take->GetTranslationXCurve();
    // A different pointer with the same key shows that the curve was duplicated and not shared
    // between the takes.
    ASSERT_NE(x, object->GetDefaultTakeNode()->GetTranslationXCurve());
    ASSERT_EQ(x->GetKeyCount(), 1);
    EXPECT_EQ(x->GetKeyValue(0), 4.0f);
    EXPECT_NE(take->GetVisibilityCurve(), nullptr);
    // The Color channels arrive through the copy too, although the links to the property belong to
    // the default take's curves alone.
    EXPECT_NE(take->GetKFCurveNode()->Find("Color/Z"), nullptr);
}

// A failed selection does not keep the previous take but falls back to index 0. Names are matched
// with case, so "take 001" does not find "Take 001".
TEST_F(KVizTakeNodeContainerTest, SetCurrentTakeNodeRules) {
    TestAnimated* object = MakeWithTakes("node");
    struct Case {
        const char* name;  // null: by index
        // Read only when the name is null; the zeros beside names are fillers.
        int index;
        bool ok;
        int current;
        const char* error;
    };
    // The order of the rows counts. Each failing row follows a success that left a current index
    // of 1 or 2, so the expected 0 proves a reset: "Take 002" gives 2, then the unknown "take 001"
    // gives 0.
    const Case cases[] = {
        {"Take 002", 0, true, 2, ""}, {"take 001", 0, false, 0, "Unknown take node name"},
        {nullptr, 1, true, 1, ""},    {nullptr, 3, false, 0, "Index out of range"},
        {"Take 001", 0, true, 1, ""}, {nullptr, -1, false, 0, "Index out of range"},
        {nullptr, 2, true, 2, ""},    {"", 0, false, 0, "Unknown take node name"},
    };
    for (const Case& c : cases) {
        // Clears the message of the row before, so that a successful row can be checked for an
        // empty text.
        object->mErrors.Clear();
        const bool ok =
            c.name ? object->SetCurrentTakeNode(c.name) : object->SetCurrentTakeNode(c.index);
        // The empty name is not a null pointer, so the last row goes through the look-up by name
        // and fails there.
        EXPECT_EQ(ok, c.ok) << (c.name ? c.name : std::to_string(c.index));
        EXPECT_EQ(object->GetCurrentTakeNodeIndex(), c.current);
        EXPECT_EQ(LastError(*object), c.error);
    }
}

TEST_F(KVizTakeNodeContainerTest, RemoveTakeNodeRules) {
    TestAnimated* object = MakeWithTakes("node");
    // The default take is refused whether or not it is current. The three takes occupy 0 to 2, so
    // 3 and -1 below fall outside the range.
    EXPECT_FALSE(object->RemoveTakeNode(0));
    EXPECT_EQ(LastError(*object), "Cannot remove default take node");
    EXPECT_FALSE(object->RemoveTakeNode(3));
    EXPECT_EQ(LastError(*object), "Index out of range");
    EXPECT_FALSE(object->RemoveTakeNode(-1));

    // When the current take itself is removed, the index steps back by one: 2 becomes 1, which is
    // "Take 001".
    object->SetCurrentTakeNode(2);
    EXPECT_TRUE(object->RemoveTakeNode(2));
    EXPECT_EQ(object->GetCurrentTakeNodeIndex(), 1) << "the take before the removed one";

    // Only "Default" and "Take 001" are left at this point, so the new takes land at indices 2 and
    // 3.
    object->CreateTakeNode("Take 003");
    object->CreateTakeNode("Take 004");
    object->SetCurrentTakeNode(3);  // "Take 004"
    EXPECT_TRUE(object->RemoveTakeNode(3));
    EXPECT_STREQ(object->GetCurrentTakeNode()->GetName(), "Take 003");
    // "Take 003" is now both last and current at index 2, so this removal steps back once more, to
    // "Take 001" at 1.
    EXPECT_TRUE(object->RemoveTakeNode(2));
    EXPECT_EQ(object->GetCurrentTakeNodeIndex(), 1);
    EXPECT_STREQ(object->GetCurrentTakeNode()->GetName(), "Take 001");
}

// Removing a take before the current one leaves the same take current; removing one after it
// changes nothing.
TEST_F(KVizTakeNodeContainerTest, RemovingOtherTakesKeepsTheCurrentTake) {
    // The takes run from "Default" at 0 to "Take 004" at 4 with "Take 003" current at 3. Removing
    // 4 leaves the index alone, removing 1 shifts it to 2, and removing 1 again, now "Take 002",
    // shifts it to 1.
    TestAnimated* object = MakeWithTakes("node");
    object->CreateTakeNode("Take 003");
    object->CreateTakeNode("Take 004");
    object->SetCurrentTakeNode("Take 003");
    EXPECT_TRUE(object->RemoveTakeNode(4));  // after the current one
    EXPECT_STREQ(object->GetCurrentTakeNode()->GetName(), "Take 003");
    EXPECT_TRUE(object->RemoveTakeNode(1));  // before it
    EXPECT_EQ(object->GetCurrentTakeNodeIndex(), 2);
    ASSERT_NE(object->GetCurrentTakeNode(), nullptr);
    EXPECT_STREQ(object->GetCurrentTakeNode()->GetName(), "Take 003");
    EXPECT_TRUE(object->RemoveTakeNode(1));
    ASSERT_NE(object->GetCurrentTakeNode(), nullptr);
    EXPECT_STREQ(object->GetCurrentTakeNode()->GetName(), "Take 003");
    EXPECT_EQ(object->GetCurrentTakeNodeIndex(), 1);
}

TEST_F(KVizTakeNodeContainerTest, OnlyTakesOtherThanTheDefaultCountAsAnimated) {
    TestAnimated* object = MakeWithTakes("node");
    // A key in the default take does not make the channel animated, since that take holds default
    // values.
    object->GetDefaultTakeNode()->GetTranslationXCurve()->KeySet(0, Sec(1), 1.0f);
    EXPECT_FALSE(object->IsChannelAnimated("Transform", "T", "X"));
    // The current take is still index 0, so the check has to search the other takes and not just
    // the current one.
    object->GetTakeNode(2)->GetTranslationXCurve()->KeySet(0, Sec(1), 1.0f);
    EXPECT_TRUE(object->IsChannelAnimated("Transform", "T", "X"));
    EXPECT_FALSE(object->IsChannelAnimatedByDataType(nullptr, nullptr, Type("Visibility")));
    object->GetTakeNode(1)->GetVisibilityCurve()->KeySet(0, Sec(1), 1.0f);
    EXPECT_TRUE(object->IsChannelAnimatedByDataType(nullptr, nullptr, Type("Visibility")));
}

// The interval comes from the current take. The keys sit in take 1, so the first query, with the
// default take current, finds none and returns false.
TEST_F(KVizTakeNodeContainerTest, AnimationIntervalOfTheCurrentTake) {
    TestAnimated* object = MakeWithTakes("node");
    object->GetTakeNode(1)->GetRotationZCurve()->KeySet(0, Sec(3), 1.0f);
    object->GetTakeNode(1)->GetRotationZCurve()->KeySet(1, Sec(5), 1.0f);
    // Both times start at 4 seconds, inside the range of the keys, so a right answer has to move
    // both: start down to 3 and stop up to 5.
    KTime start = Sec(4);
    KTime stop = Sec(4);
    EXPECT_FALSE(object->GetAnimationInterval(start, stop)) << "the default take has no keys";
    object->SetCurrentTakeNode(1);
    EXPECT_TRUE(object->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, Sec(3));
    EXPECT_EQ(stop, Sec(5));
}

// CopyFrom replaces the target's takes with deep copies and brings over the name and the current
// index.
TEST_F(KVizTakeNodeContainerTest, CopyFromTakesCopiesAndCurrentButNotLinks) {
    TestAnimated* source = MakeWithTakes("source");
    source->GetTakeNode(2)->GetScalingYCurve()->KeySet(0, Sec(1), 2.0f);
    source->SetCurrentTakeNode(2);
    TestAnimated* target = Make("target");
    const int links = target->GetPropertyCurveLinkCount();
    // Guards the later check: a link count of zero after the copy means something only if the
    // target had links before it.
    ASSERT_GT(links, 0);
    target->CopyFrom(*source);
    EXPECT_STREQ(target->GetName(), "source");
    ASSERT_EQ(target->GetTakeNodeCount(), 3);
    EXPECT_STREQ(target->GetTakeNodeName(2), "Take 002");
    EXPECT_EQ(target->GetCurrentTakeNodeIndex(), 2);
    KFCurve* y = target->GetTakeNode(2)->GetScalingYCurve();
    ASSERT_NE(y, source->GetTakeNode(2)->GetScalingYCurve());
    EXPECT_EQ(y->GetKeyCount(), 1);
    // The old default take went with its curves, and its links with them.
    EXPECT_EQ(target->GetPropertyCurveLinkCount(), 0);
    // Both objects were built with the same Color property and default channels, so the source
    // still has the number the target started with.
    EXPECT_EQ(source->GetPropertyCurveLinkCount(), links);
}

TEST_F(KVizTakeNodeContainerTest, DeletingLinkedCurvesDropsTheirLinks) {
    TestAnimated* object = MakeWithTakes("node");
    const int before = object->GetPropertyCurveLinkCount();
    KFCurve* x = object->GetTakeNode(1)->GetTranslationXCurve();
    object->AddPropertyCurveLink(object->mColor, 0, x);
    object->AddPropertyCurveLink(object->mColor, 1, x);  // two links on one curve
    // A link needs both a property and a curve. This call and the next lack one of them and add
    // nothing, so the count rises by two and not four.
    object->AddPropertyCurveLink(nullptr, 0, x);
    object->AddPropertyCurveLink(object->mColor, 0, nullptr);
    EXPECT_EQ(object->GetPropertyCurveLinkCount(), before + 2);
    // Deleting the take deletes its curves, and both links on the X curve have to go with it or
    // they would point at a dead curve.
    EXPECT_TRUE(object->RemoveTakeNode(1));
    EXPECT_EQ(object->GetPropertyCurveLinkCount(), before);

    // A null link is accepted and changes nothing.
    KVizPropertyCurveLink* stranger = nullptr;
    object->RemovePropertyCurveLink(stranger);
    // This link lives on the stack and was not added to the container. The container must look it
    // up before acting, because deleting a stack object would corrupt memory.
    KVizPropertyCurveLink outside{object->mColor, 0, x, object};
    KVizPropertyCurveLink* notHeld = &outside;
    object->RemovePropertyCurveLink(notHeld);
    EXPECT_EQ(notHeld, &outside) << "a link the container does not hold is left alone";

    // Deleting the Color group in the default take deletes three linked curves at once, which
    // accounts for the drop by 3.
    KFCurveNode* colour = object->GetDefaultTakeNode()->GetKFCurveNode()->Find("Color");
    colour->GetParent()->RemoveAndDelete(colour);
    EXPECT_EQ(object->GetPropertyCurveLinkCount(), before - 3);
}

// ---- property channels -------------------------------------------------------------------------

using KPropertyChannelTest = TakeFixture;

// A null node gives an empty list, so a missing channel shows up as a failed comparison and not as
// a crash.
std::vector<std::string> ChildNames(const KFCurveNode* node) {
    std::vector<std::string> names;
    for (int i = 0; node && i < node->GetCount(); ++i) names.push_back(node->Get(i)->GetName());
    return names;
}

std::vector<double> OlderValues(KProperty* property, int count) {
    // GetAsDoubles is not told the buffer's size, so the buffer has room for sixteen numbers, a
    // full 4x4 matrix, and is cut to the wanted count afterwards. The count must not be negative,
    // as the cast would turn it into a huge size.
    std::vector<double> values(16, 0.0);
    property->GetAsDoubles(values.data());
    values.resize(static_cast<std::size_t>(count));
    return values;
}

// Counts the calls a curve makes to its listeners.
struct CallCounter {
    int mCalls = 0;
    // Static because a listener is a plain function plus a pointer; the counter passes itself as
    // that pointer. Unregistering takes the same pair.
    static void Callback(KFCurve*, KFCurveChangeEvent*, void* self) {
        ++static_cast<CallCounter*>(self)->mCalls;
    }
};

TEST_F(KPropertyChannelTest, OlderColorAndAlphaChannelsAreLinkedOnlyInTheDefaultTake) {
    // The object starts without takes and therefore without links, so the counts below come from
    // this property alone.
    TestAnimated* object = Make("node", false);
    KProperty* colour = object->GetInternalObjectImpl()->NewProperty("Diffuse", eKPropertyColorRGBA,
                                                                     nullptr, true, false);
    const double value[4] = {0.1, 0.2, 0.3, 0.4};
    colour->SetAsDoubles(value);
    struct Case {
        const char* take;
        int links;
    };
    // The name of the take decides about links, and it is compared without case: "Default" and
    // "default" give one link for each of the four components, "Take 001" gives none.
    const Case cases[] = {{"Default", 4}, {"default", 4}, {"Take 001", 0}};
    for (const Case& c : cases) {
        // The take lives for one pass of the loop. Its curves die with it and drop their links, so
        // the count is back at zero when the next pass starts.
        KVizTakeNode take(c.take);
        const int before = object->GetPropertyCurveLinkCount();
        object->CreatePropertyChannels(colour, &take);
        const KFCurveNode* channel = take.GetKFCurveNode()->Find("Diffuse");
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(ChildNames(channel), (std::vector<std::string>{"X", "Y", "Z", "toto"}));
        EXPECT_EQ(object->GetPropertyCurveLinkCount() - before, c.links) << c.take;
        // The fourth child carries the alpha value. The property holds doubles and the curve a
        // float, so 0.4 is compared with float tolerance.
        EXPECT_FLOAT_EQ(channel->Get(3)->GetCurve()->GetDefaultValue(), 0.4f);
        // A repeated call must find the existing channel and add neither nodes nor links.
        object->CreatePropertyChannels(colour, &take);
        EXPECT_EQ(object->GetPropertyCurveLinkCount() - before, c.links) << "made once";
    }
    EXPECT_EQ(object->GetPropertyCurveLinkCount(), 0) << "the takes' curves took their links";
}

TEST_F(KPropertyChannelTest, DefaultTakeCurveWritesItsComponent) {
    TestAnimated* object = MakeWithTakes("node");
    KProperty* colour = object->mColor;
    // 0.5 and 0.75 are exact in binary, so the values can pass through the curve's floats and
    // still be compared for equality.
    const double start[4] = {0.5, 0.5, 0.5, 0};
    colour->SetAsDoubles(start);
    object->GetTakeNode(1)->GetColorYCurve()->SetDefaultValue(0.75f);
    EXPECT_EQ(OlderValues(colour, 3), (std::vector<double>{0.5, 0.5, 0.5}))
        << "other takes do not touch the property";
    // The default take's Y curve is linked to component 1, so setting its default value changes
    // the middle number and leaves the other two.
    object->GetDefaultTakeNode()->GetColorYCurve()->SetDefaultValue(0.75f);
    EXPECT_EQ(OlderValues(colour, 3), (std::vector<double>{0.5, 0.75, 0.5}));
    object->GetDefaultTakeNode()->GetColorZCurve()->KeySet(0, Sec(1), 9.0f);
    EXPECT_EQ(OlderValues(colour, 3)[2], 0.5) << "key edits are not default values";
}

// An older property without a data type can still be driven by a curve. Its value is then set as
// an integer, and the fraction is lost.
TEST_F(KPropertyChannelTest, OlderPropertyWithoutDataTypeTakesWholeNumbers) {
    TestAnimated* object = Make("node");
    KProperty* count =
        object->GetInternalObjectImpl()->NewProperty("Count", eKPropertyInt, nullptr, true, false);
    ASSERT_EQ(count->GetDataType(), nullptr);
    count->SetAsInt(5);
    KVizTakeNode* take = object->GetDefaultTakeNode();
    // The default take existed before this property did, so the channel has to be requested
    // explicitly.
    object->CreatePropertyChannels(count, take);
    KFCurve* curve = take->GetChannelCurve(nullptr, nullptr, "Count");
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetDefaultValue(), 5.0f);
    struct Case {
        float value;
        int expected;
    };
    // The conversion cuts toward zero and does not round or floor: 3.7 gives 3, and -2.9 gives -2
    // where a floor would give -3.
    for (const Case& c : {Case{3.7f, 3}, Case{-2.9f, -2}, Case{0.4f, 0}}) {
        curve->SetDefaultValue(c.value);
        EXPECT_EQ(count->GetAsInt(), c.expected) << c.value;
    }
}

TEST_F(KPropertyChannelTest, NumberPropertyAndDefaultCurveFollowEachOther) {
    TestAnimated* object = MakeWithTakes("light");
    KVizProperty intensity = KVizProperty::Create(object, "Intensity", DTNumber, "");
    ASSERT_TRUE(intensity.IsValid());
    // This first call must leave the takes alone because the property is not yet marked
    // animatable.
    object->AddPropertyChannelsToTakes(&intensity);
    EXPECT_EQ(object->GetDefaultTakeNode()->GetIntensityCurve(), nullptr)
        << "not animatable: no channel";
    intensity.ModifyFlag(KVizProperty::eAnimatable, true);
    // Set before the channels are made, so that the curves in the three takes start from 40.
    intensity.SetDouble(40.0);
    const int links = object->GetPropertyCurveLinkCount();
    object->AddPropertyChannelsToTakes(&intensity);
    EXPECT_TRUE(intensity.GetFlag(KVizProperty::eAnimated));
    // All three takes get a curve, but the count grows by one, since just the default take's curve
    // is linked.
    EXPECT_EQ(object->GetPropertyCurveLinkCount(), links + 1) << "linked in take 0 only";
    std::vector<KFCurve*> curves;
    for (int i = 0; i < 3; ++i) {
        curves.push_back(object->GetTakeNode(i)->GetIntensityCurve());
        ASSERT_NE(curves.back(), nullptr);
        EXPECT_EQ(curves.back()->GetDefaultValue(), 40.0f);
    }

    // Property -> current and default takes, without calling the curves' listeners.
    CallCounter counter;
    for (KFCurve* curve : curves) curve->RegisterCallback(&CallCounter::Callback, &counter);
    // Makes current and default different takes, so the next change can be seen to reach curves 2
    // and 0 and to skip curve 1.
    object->SetCurrentTakeNode(2);
    intensity.SetDouble(60.0);
    EXPECT_EQ(curves[0]->GetDefaultValue(), 60.0f);
    EXPECT_EQ(curves[1]->GetDefaultValue(), 40.0f) << "other takes keep theirs";
    EXPECT_EQ(curves[2]->GetDefaultValue(), 60.0f);
    // The curves accept the new default without telling their listeners, so a change that starts
    // at the property does not set off the curve-to-property path.
    EXPECT_EQ(counter.mCalls, 0);
    // The counter is a local and the curves live until TearDown, so the listeners must be removed
    // before the test returns.
    for (KFCurve* curve : curves) curve->UnregisterCallback(&CallCounter::Callback, &counter);

    // Default-take curve -> property.
    curves[0]->SetDefaultValue(12.5f);
    EXPECT_EQ(intensity.GetDouble(), 12.5);
    // The directions are not symmetric. Take 2 is current and receives property changes, but its
    // curve is not linked and cannot write back, so the property keeps 12.5.
    curves[2]->SetDefaultValue(99.0f);
    EXPECT_EQ(intensity.GetDouble(), 12.5);
}

TEST_F(KPropertyChannelTest, BoolPropertyGivesItsNumber) {
    TestAnimated* object = Make("node");
    KVizProperty shown = KVizProperty::Create(object, "Shown", DTBool, "");
    shown.ModifyFlag(KVizProperty::eAnimatable, true);
    // A boolean travels as a number: true becomes a default of 1, and a default of 0 turns the
    // property back to false.
    shown.SetBool(true);
    object->AddPropertyChannelsToTakes(&shown);
    KFCurve* curve = object->GetDefaultTakeNode()->GetChannelCurve(nullptr, nullptr, "Shown");
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetDefaultValue(), 1.0f);
    curve->SetDefaultValue(0.0f);
    EXPECT_FALSE(shown.GetBool());
}

TEST_F(KPropertyChannelTest, MatrixPropertyHasSixteenElementChannels) {
    TestAnimated* object = MakeWithTakes("node");
    KVizProperty matrix = KVizProperty::Create(object, "Pivot", DTMatrix, "");
    matrix.ModifyFlag(KVizProperty::eAnimatable, true);
    KgeMatrix value;
    for (int r = 0; r < 4; ++r) {
        // Each element encodes its own position: row 1, column 2 holds 12. A swapped row and
        // column would show at once.
        for (int c = 0; c < 4; ++c) value[r][c] = r * 10 + c;
    }
    matrix.Set(&value, eVizValueDouble44);
    // With a take name given, the channel is made in that take alone. The later call without a
    // name adds it to the others, and "Take 001" must still end up with 16 children and not 32.
    object->AddPropertyChannelsToTakes(&matrix, "Take 001");
    EXPECT_EQ(object->GetDefaultTakeNode()->GetKFCurveNode()->Find("Pivot"), nullptr)
        << "only the named take";
    object->AddPropertyChannelsToTakes(&matrix);
    for (int take = 0; take < 3; ++take) {
        const KFCurveNode* channel = object->GetTakeNode(take)->GetKFCurveNode()->Find("Pivot");
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(channel->GetCount(), 16);
        // The children are named with one hexadecimal digit, so element 10 is "A" and element 15
        // is "F".
        EXPECT_STREQ(channel->Get(10)->GetName(), "A");
        EXPECT_STREQ(channel->Get(15)->GetName(), "F");
        double defaults[16];
        channel->GetDefaultValues(defaults);
        // Elements are stored row by row: k = 6 is row 6 / 4 = 1 and column 6 % 4 = 2, so its
        // default is 12.
        for (int k = 0; k < 16; ++k) EXPECT_EQ(defaults[k], (k / 4) * 10 + k % 4) << k;
    }
    object->GetDefaultTakeNode()->GetChannelCurve("Pivot", nullptr, "6")->SetDefaultValue(-3.0f);
    EXPECT_EQ(matrix.GetMatrix()[1][2], -3.0);
    // Element [2][1] mirrors the one just written. Its unchanged 21 shows that channel "6" was not
    // applied to the transposed place.
    EXPECT_EQ(matrix.GetMatrix()[2][1], 21.0);
}

// A translation property does not get a channel under its own name. Its values become the defaults
// of the T group that the takes already have, in all three takes.
TEST_F(KPropertyChannelTest, TransformPropertiesOnlyRefreshTheirGroups) {
    TestAnimated* object = MakeWithTakes("node");
    KVizProperty translation =
        KVizProperty::Create(object, "Lcl Translation", DTLclTranslation, "");
    translation.ModifyFlag(KVizProperty::eAnimatable, true);
    const double t[3] = {1, 2, 3};
    translation.Set(t, eVizValueDouble3);
    object->AddPropertyChannelsToTakes(&translation);
    for (int take = 0; take < 3; ++take) {
        EXPECT_EQ(object->GetTakeNode(take)->GetTranslationZCurve()->GetDefaultValue(), 3.0f);
    }
    EXPECT_EQ(object->GetDefaultTakeNode()->GetKFCurveNode()->Find("Lcl Translation"), nullptr);

    // A plain container has no Transform channels to refresh, so the scaling property finds no
    // group and the root stays empty.
    KVizTakeNodeContainer* bare = KVizTakeNodeContainer::Create(mManager.get(), "bare");
    bare->CreateTakeNode("Take");
    KVizProperty other = KVizProperty::Create(bare, "Lcl Scaling", DTLclScaling, "");
    other.ModifyFlag(KVizProperty::eAnimatable, true);
    bare->AddPropertyChannelsToTakes(&other);
    EXPECT_EQ(bare->GetTakeNode(0)->GetKFCurveNode()->GetCount(), 0) << "nothing is made";
}

TEST_F(KPropertyChannelTest, VectorPropertyRoundTrip) {
    TestAnimated* object = MakeWithTakes("node");
    KVizProperty direction = KVizProperty::Create(object, "Direction", DTVector, "");
    direction.ModifyFlag(KVizProperty::eAnimatable, true);
    const double v[3] = {4, 5, 6};
    direction.Set(v, eVizValueDouble3);
    object->AddPropertyChannelsToTakes(&direction);
    const KFCurveNode* channel = object->GetTakeNode(1)->GetKFCurveNode()->Find("Direction");
    EXPECT_EQ(ChildNames(channel), (std::vector<std::string>{"X", "Y", "Z"}));
    // A null first name leaves the outer group open, so the group and component names are enough
    // to find the curve.
    KFCurve* z = object->GetDefaultTakeNode()->GetChannelCurve(nullptr, "Direction", "Z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->GetDefaultValue(), 6.0f);
    // Writing Z must read and write the vector as a whole: 4 and 5 have to survive next to the new
    // -1.
    z->SetDefaultValue(-1.0f);
    double x = 0, y = 0, zz = 0;
    direction.GetDouble3(x, y, zz);
    EXPECT_EQ(x, 4.0);
    EXPECT_EQ(y, 5.0);
    EXPECT_EQ(zz, -1.0);
}

TEST_F(KPropertyChannelTest, RemovedPropertyLeavesEveryTake) {
    TestAnimated* object = MakeWithTakes("node");
    KVizProperty fog = KVizProperty::Create(object, "Fog", DTNumber, "");
    fog.ModifyFlag(KVizProperty::eAnimatable, true);
    const int links = object->GetPropertyCurveLinkCount();
    object->AddPropertyChannelsToTakes(&fog);
    ASSERT_EQ(object->GetPropertyCurveLinkCount(), links + 1);
    // Destroying the property has to remove its channel from the three takes, and deleting the
    // default take's curve also drops the link.
    fog.Destroy();
    for (int take = 0; take < 3; ++take) {
        EXPECT_EQ(object->GetTakeNode(take)->GetFogCurve(), nullptr) << take;
    }
    EXPECT_EQ(object->GetPropertyCurveLinkCount(), links);
}

TEST_F(KPropertyChannelTest, ValueChangeWithoutCurrentTakeIsReported) {
    TestAnimated* object = Make("node");
    KVizProperty roll = KVizProperty::Create(object, "Roll", DTNumber, "");
    roll.ModifyFlag(KVizProperty::eAnimatable, true);
    object->AddPropertyChannelsToTakes(&roll);
    object->CreateTakeNode("Take 001");
    object->SetCurrentTakeNode(1);
    object->RemoveTakeNode(1);
    object->SetCurrentTakeNode(0);
    object->RemoveTakeNode(0);  // refused: the default take stays
    object->mErrors.Clear();
    // RemoveTakeNode refuses the default take, so copying from an object without takes is the way
    // to reach zero takes. The Roll property outlives the copy, and setting it then has no current
    // take to update.
    object->CopyFrom(*Make("empty", false));
    EXPECT_EQ(object->GetTakeNodeCount(), 0);
    roll.SetDouble(3.0);
    EXPECT_EQ(LastError(*object), "Take node does not exist");
}

}  // namespace
