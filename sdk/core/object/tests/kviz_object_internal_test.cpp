// The object mirror: its type test, property creation through NewProperty, the way a changed
// property reaches its object, and its lifecycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/object/kviz_object_internal.h"
#include "core/plug/kobject_list.h"
#include "core/plug/kproperty.h"
#include "core/plug/tests/kobject_test_util.h"

using kobject_test::LayerTest;

namespace {

// A scene class's own mirror, as the _internal classes derive theirs.
class DerivedMirror : public KVizObject_internal {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    explicit DerivedMirror(KVizObject* owner) : KVizObject_internal(owner) {
        // The id starts at 0 and is filled in by the first construction; later ones find it set
        // and skip the registration. A type test against sTypeId means something once a
        // DerivedMirror has been made.
        if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    }
    TypeInfo* GetClassTypeInfo() const override { return &sTypeInfo; }
};
int DerivedMirror::sTypeId = 0;
// The record takes the address of the id, since the id itself is still 0 when this static is
// built. The second argument links it to the record of its base.
KPlug::TypeInfo DerivedMirror::sTypeInfo(&DerivedMirror::sTypeId, &KVizObject_internal::sTypeInfo,
                                         "DerivedMirror");

// Gives addresses that are compared and passed on but have no object behind them, so nothing may
// read through them. n = 3 gives 0x3000; n has to be above 0 to differ from a null owner.
KVizObject* FakeObject(int n) {
    return reinterpret_cast<KVizObject*>(static_cast<std::uintptr_t>(0x1000 * n));
}

// The handler lambda captures nothing, so it reaches its record through this function. The list
// outlives a test, which is why SetUp clears it.
std::vector<std::pair<KVizObject*, KProperty*>>& Changes() {
    static std::vector<std::pair<KVizObject*, KProperty*>> changes;
    return changes;
}

class KVizObjectInternalTest : public LayerTest {
protected:
    // The handler belongs to the class, not to one mirror, so a test that sets it would leave it
    // to the next; the value found here goes back in TearDown.
    void SetUp() override {
        LayerTest::SetUp();
        mSavedHandler = KVizObject_internal::GetPropertyChangedHandler();
        Changes().clear();
    }
    void TearDown() override {
        KVizObject_internal::SetPropertyChangedHandler(mSavedHandler);
        LayerTest::TearDown();
    }
    KVizObject_internal::PropertyChangedHandler mSavedHandler = nullptr;
};

TEST_F(KVizObjectInternalTest, TheTypeTestAnswersForTheClassAndEveryBase) {
    auto* mirror = Make<KVizObject_internal>(FakeObject(1));
    auto* derived = Make<DerivedMirror>(FakeObject(2));
    KObjectList* list = Make<KObjectList>();

    struct Case {
        KPlug* plug;
        int typeId;
        bool expected;
    };
    // Answers run up the base chain, not down or sideways: derived passes as KVizObject_internal,
    // mirror does not pass as DerivedMirror. The ids are copied here, so derived must exist
    // already or its id would still be 0.
    const Case cases[] = {
        {mirror, KVizObject_internal::sTypeId, true},
        {mirror, 1, true},
        {mirror, KPlug::sTypeId, true},
        {mirror, DerivedMirror::sTypeId, false},
        {mirror, KObjectList::sTypeId, false},
        {derived, DerivedMirror::sTypeId, true},
        {derived, KVizObject_internal::sTypeId, true},
        {derived, 1, true},
        {derived, KPlug::sTypeId, true},
        {list, KVizObject_internal::sTypeId, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.plug->IsA(c.typeId), c.expected)
            << c.plug->GetTypeName() << " IsA " << c.typeId;
    }
    EXPECT_STREQ(mirror->GetTypeName(), "KVizObject_internal");
    EXPECT_EQ(mirror->GetClassNumber(), 1);
    EXPECT_EQ(KVizObject_internal::SafeCast(derived), derived);
    EXPECT_EQ(KVizObject_internal::SafeCast(list), nullptr);
    EXPECT_EQ(KVizObject_internal::SafeCast(nullptr), nullptr);
    EXPECT_EQ(mirror->GetOwner(), FakeObject(1));
    EXPECT_EQ(derived->GetVizObject(), FakeObject(2));
}

TEST_F(KVizObjectInternalTest, NewPropertyNeverReturnsAnExistingOne) {
    auto* mirror = Make<KVizObject_internal>(FakeObject(1));
    KProperty* first = mirror->NewProperty("Intensity", 4, nullptr, true, false);
    // The name is taken, so the second property becomes "Intensity 0" and keeps its own flags.
    KProperty* second = mirror->NewProperty("Intensity", 4, nullptr, false, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->GetName(), "Intensity");
    EXPECT_STREQ(second->GetName(), "Intensity 0");
    EXPECT_TRUE(first->IsAnimatable());
    EXPECT_FALSE(second->IsAnimatable());
    EXPECT_TRUE(second->IsUser());
    EXPECT_EQ(mirror->NewProperty("x", 3, nullptr, true, false), nullptr);
}

TEST_F(KVizObjectInternalTest, AChangedPropertyReachesTheObjectThroughTheHandler) {
    auto* mirror = Make<KVizObject_internal>(FakeObject(3));
    auto* orphan = Make<KVizObject_internal>(nullptr);
    KProperty* property = mirror->NewProperty("p", 4, nullptr, false, false);

    KVizObject_internal::SetPropertyChangedHandler(nullptr);
    mirror->NotifyPropertyChanged(property);
    EXPECT_TRUE(Changes().empty());

    KVizObject_internal::SetPropertyChangedHandler([](KVizObject* object, KProperty* changed) {
        Changes().push_back({object, changed});
    });
    mirror->NotifyPropertyChanged(property);
    orphan->NotifyPropertyChanged(property);  // no object to tell
    // One entry from three notifications: the first found no handler, the third had a null owner.
    ASSERT_EQ(Changes().size(), 1u);
    EXPECT_EQ(Changes()[0].first, FakeObject(3));
    EXPECT_EQ(Changes()[0].second, property);
}

TEST_F(KVizObjectInternalTest, DestroyNeedsTheFlagAndTheDestructorCloses) {
    const int live = KPlug::GetLivePlugCount();
    auto* kept = new KVizObject_internal(FakeObject(1));
    kept->ModifyPlugFlags(kPlugDestroyable, false);
    kept->Destroy();
    // Without the flag Destroy leaves the plug alive, so the count stays one above the start and
    // kept can still be used below.
    EXPECT_EQ(KPlug::GetLivePlugCount(), live + 1);
    kept->ModifyPlugFlags(kPlugDestroyable, true);

    kobject_test::RecordingObject* parent = Make<kobject_test::RecordingObject>();
    kept->NewProperty("a", 4, nullptr, false, false);
    kept->NewProperty("b", 8, nullptr, false, false);
    ASSERT_TRUE(KPlug::Connect(kept, parent));
    kept->SetUpdateState(1);
    kept->SetPartner(parent);
    kept->Destroy();  // ends the update, closes, removes its properties and connections
    EXPECT_EQ(KPlug::GetLivePlugCount(), live + 1);  // only the parent is left
    EXPECT_EQ(parent->GetSrcCount(), 0);
}

}  // namespace
