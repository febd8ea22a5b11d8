// The node's property holder: the 68 properties in their order with their values after
// construction, their flags, the enumeration names and the accessors' vector form.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/plug/kproperty.h"
#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using KVizNodePropertiesTest = KVizSceneTest;

// Each row describes one property, and the row's position is the index the holder must give that
// property. Two tests walk the table by index, so inserting or moving a row shifts what every
// later row is compared with.
struct Expected {
    const char* mName;
    // Also picks the check: 1 compares a single number, 3 compares three slots, and 0 expects an
    // object-typed property with flag 0x01 set.
    int mComponents;  // 0: no value (object list)
    // One number stands for all components: "Lcl Scaling" with 3 components and value 1 means (1,
    // 1, 1).
    double mValue;    // every component
    // Checked twice, against IsAnimatable() and against flag 0x08, so the two must agree.
    bool mAnimatable;
};

// Written out from the property list, independently of the holder's own table.
const Expected kExpected[] = {
    {"QuaternionInterpolate", 1, 0, false},
    {"Visibility", 1, 1, true},
    {"Lcl Translation", 3, 0, true},
    {"Lcl Rotation", 3, 0, true},
    {"Lcl Scaling", 3, 1, true},
    {"RotationOffset", 3, 0, false},
    {"RotationPivot", 3, 0, false},
    {"ScalingOffset", 3, 0, false},
    {"ScalingPivot", 3, 0, false},
    {"TranslationActive", 1, 0, false},
    {"TranslationMin", 3, 0, false},
    {"TranslationMax", 3, 0, false},
    {"TranslationMinX", 1, 0, false},
    {"TranslationMinY", 1, 0, false},
    {"TranslationMinZ", 1, 0, false},
    {"TranslationMaxX", 1, 0, false},
    {"TranslationMaxY", 1, 0, false},
    {"TranslationMaxZ", 1, 0, false},
    {"RotationOrder", 1, 0, false},
    {"RotationSpaceForLimitOnly", 1, 0, false},
    {"AxisLen", 1, 10, false},
    {"PreRotation", 3, 0, false},
    {"PostRotation", 3, 0, false},
    {"RotationActive", 1, 0, false},
    {"RotationMin", 3, 0, false},
    {"RotationMax", 3, 0, false},
    {"RotationMinX", 1, 0, false},
    {"RotationMinY", 1, 0, false},
    {"RotationMinZ", 1, 0, false},
    {"RotationMaxX", 1, 0, false},
    {"RotationMaxY", 1, 0, false},
    {"RotationMaxZ", 1, 0, false},
    {"RotationStiffnessX", 1, 0, false},
    {"RotationStiffnessY", 1, 0, false},
    {"RotationStiffnessZ", 1, 0, false},
    {"MinDampRangeX", 1, 0, false},
    {"MinDampRangeY", 1, 0, false},
    {"MinDampRangeZ", 1, 0, false},
    {"MaxDampRangeX", 1, 0, false},
    {"MaxDampRangeY", 1, 0, false},
    {"MaxDampRangeZ", 1, 0, false},
    {"MinDampStrengthX", 1, 0, false},
    {"MinDampStrengthY", 1, 0, false},
    {"MinDampStrengthZ", 1, 0, false},
    {"MaxDampStrengthX", 1, 0, false},
    {"MaxDampStrengthY", 1, 0, false},
    {"MaxDampStrengthZ", 1, 0, false},
    {"PreferedAngleX", 1, 0, false},
    {"PreferedAngleY", 1, 0, false},
    {"PreferedAngleZ", 1, 0, false},
    {"InheritType", 1, 0, false},
    {"ScalingActive", 1, 0, false},
    {"ScalingMin", 3, 0, false},
    {"ScalingMax", 3, 0, false},
    {"ScalingMinX", 1, 0, false},
    {"ScalingMinY", 1, 0, false},
    {"ScalingMinZ", 1, 0, false},
    {"ScalingMaxX", 1, 0, false},
    {"ScalingMaxY", 1, 0, false},
    {"ScalingMaxZ", 1, 0, false},
    {"GeometricTranslation", 3, 0, false},
    {"GeometricRotation", 3, 0, false},
    {"GeometricScaling", 3, 1, false},
    {"LookAtProperty", 0, 0, false},
    {"UpVectorProperty", 0, 0, false},
    {"Show", 1, 1, false},
    {"NegativePercentShapeSupport", 1, 1, false},
    {"DefaultAttributeIndex", 1, -1, false},
};

TEST_F(KVizNodePropertiesTest, NewNodeListsTheSixtyEightPropertiesInOrderWithTheirValues) {
    KVizNode* node = Node("n");
    KVizNode_internal* holder = node->GetPropertyHolder();
    // These asserts come before the loop because it indexes kExpected, the holder and the node
    // with the same i. A shorter table would otherwise be read past its end.
    ASSERT_EQ(std::size(kExpected), 68u);
    ASSERT_EQ(holder->GetPropertyCount(), 68);
    ASSERT_EQ(node->GetPropertyCount(), 68);
    for (int i = 0; i < 68; ++i) {
        const Expected& e = kExpected[i];
        SCOPED_TRACE(e.mName);
        // Asking by index makes the property if nothing has reached it yet, so this loop also
        // builds all 68.
        KProperty* property = holder->GetPropertyAt(i);
        EXPECT_STREQ(property->GetName(), e.mName);
        EXPECT_STREQ(node->GetProperty(i).GetName().Buffer(), e.mName);
        EXPECT_EQ(property->IsAnimatable(), e.mAnimatable);
        EXPECT_EQ(property->HasFlag(0x08), e.mAnimatable);
        if (e.mComponents == 1) {
            EXPECT_EQ(property->GetAsDouble(), e.mValue);
        } else if (e.mComponents == 3) {
            // The slots start at -5, a value no three-component row expects. A read that reports
            // success but leaves a component unwritten therefore fails the comparison instead of
            // passing on a leftover 0.
            double values[16] = {-5, -5, -5, -5};
            ASSERT_TRUE(property->GetAsDoubles(values));
            for (int c = 0; c < 3; ++c) EXPECT_EQ(values[c], e.mValue) << c;
        } else {
            // Only rows with 0 components get here, "LookAtProperty" and "UpVectorProperty". They
            // have no number to compare, so type and flag are checked instead.
            EXPECT_EQ(property->GetType(), eKPropertyObject);
            EXPECT_TRUE(property->HasFlag(0x01));
        }
    }
}

// Values outside an enumeration must give a null name, which callers have to expect before using
// the result as a string.
TEST_F(KVizNodePropertiesTest, EnumerationsNameTheirItems) {
    KVizNode* node = Node("n");
    KProperty* order = node->GetPropertyHolder()->FindProperty("RotationOrder");
    KProperty* inherit = node->GetPropertyHolder()->FindProperty("InheritType");
    EXPECT_EQ(order->GetType(), eKPropertyEnum);
    EXPECT_EQ(inherit->GetType(), eKPropertyEnum);
    struct Case {
        KProperty* mProperty;
        int mValue;
        const char* mName;
    };
    // The rows cover both ends and the values just outside: rotation orders run from 0 to 6, so 7
    // and -1 have no name. InheritType answers "RrSs" for both 0 and 1, so that name alone does
    // not identify the value.
    const Case cases[] = {
        {order, 0, "Euler XYZ"}, {order, 5, "Euler ZYX"}, {order, 6, "Spheric XYZ"},
        {order, 7, nullptr},     {order, -1, nullptr},    {inherit, 0, "RrSs"},
        {inherit, 1, "RrSs"},    {inherit, 2, "Rrs"},     {inherit, 3, nullptr}};
    for (const Case& c : cases) {
        const char* name = c.mProperty->GetEnumItem(c.mValue);
        if (c.mName) {
            ASSERT_NE(name, nullptr) << c.mValue;
            EXPECT_STREQ(name, c.mName);
        } else {
            EXPECT_EQ(name, nullptr) << c.mValue;
        }
    }
}

// The fourth component is not the caller's to choose: whatever is passed in, the getter answers 1
// there.
TEST_F(KVizNodePropertiesTest, VectorAccessorsKeepTheFourthComponentAtOne) {
    KVizNode* node = Node("n");
    KVizNode_internal* holder = node->GetPropertyHolder();
    KgeTVector value;
    value[0] = 1;
    value[1] = 2;
    value[2] = 3;
    // Deliberately not 1. If the setter or getter passed this component through, back[3] below
    // would read 0.
    value[3] = 0;
    holder->SetRotationPivot(value);
    const KgeTVector back = holder->GetRotationPivot();
    EXPECT_EQ(back[2], 3.0);
    EXPECT_EQ(back[3], 1.0);
    // Through the property the value arrives the same way.
    double doubles[16] = {};
    holder->FindProperty("RotationPivot")->GetAsDoubles(doubles);
    EXPECT_EQ(doubles[1], 2.0);
    // Writing the property reaches the accessor: the holder's getter answers it.
    const double five[4] = {5, 5, 5, 1};
    // The write goes through the property and the read through the holder's getter, the reverse of
    // the pivot check above. Both directions must work on one stored value.
    holder->FindProperty("ScalingMin")->SetAsDoubles(five);
    EXPECT_EQ(holder->GetScalingMin()[0], 5.0);
}

// Each value is first moved off its default, so that a reset that did nothing would show. The
// damping range and Show are written as well, to prove that the reset leaves them alone.
TEST_F(KVizNodePropertiesTest, ResetRestoresTransformMembersOnly) {
    KVizNode* node = Node("n");
    KVizNode_internal* holder = node->GetPropertyHolder();
    holder->SetAxisLen(3.0);
    holder->SetInheritType(2);
    holder->SetTranslationMinX(true);
    holder->SetMinDampRangeX(4.0);
    holder->SetShow(false);
    KgeTVector scaling;
    scaling[0] = scaling[1] = scaling[2] = 9;
    holder->SetGeometricScaling(scaling);
    node->ResetTransformProperties();
    EXPECT_EQ(holder->GetAxisLen(), 10.0);
    EXPECT_EQ(holder->GetInheritType(), 0);
    EXPECT_FALSE(holder->GetTranslationMinX());
    // Scaling goes back to 1, not 0: the 9 written above must become the neutral scale a new node
    // has.
    EXPECT_EQ(holder->GetGeometricScaling()[1], 1.0);
    EXPECT_EQ(holder->GetMinDampRangeX(), 4.0);  // damping is not a transform member
    EXPECT_FALSE(holder->GetShow());
}

// Every property written through the list, then the reset: each transform member reads as on a
// new node again, every other property keeps what was written.
TEST_F(KVizNodePropertiesTest, ResetTakesEveryTransformMemberBackAndNothingElse) {
    // These 22 names are what the reset must not touch. With the two target lists skipped, the
    // other 44 of the 68 properties must return to their defaults. A new property that the reset
    // should leave alone has to be added here, or it is compared with a fresh node and fails.
    const char* const kept[] = {
        "Visibility",       "Lcl Translation",  "Lcl Rotation",     "Lcl Scaling",
        "MinDampRangeX",    "MinDampRangeY",    "MinDampRangeZ",    "MaxDampRangeX",
        "MaxDampRangeY",    "MaxDampRangeZ",    "MinDampStrengthX", "MinDampStrengthY",
        "MinDampStrengthZ", "MaxDampStrengthX", "MaxDampStrengthY", "MaxDampStrengthZ",
        "PreferedAngleX",   "PreferedAngleY",   "PreferedAngleZ",   "Show",
        "NegativePercentShapeSupport", "DefaultAttributeIndex"};
    // The match is exact, letter case included, so "RotationMinX" is not taken for "MinDampRangeX"
    // and a misspelled entry above protects nothing.
    auto isKept = [&](const char* name) {
        for (const char* k : kept) {
            if (std::strcmp(k, name) == 0) return true;
        }
        return false;
    };
    // An untouched node supplies the expected defaults, so this test needs no second copy of the
    // values in kExpected.
    KVizNode_internal* fresh = Node("fresh")->GetPropertyHolder();
    KVizNode* node = Node("n");
    KVizNode_internal* holder = node->GetPropertyHolder();
    // 2 differs from every default in kExpected, which are 0, 1, 10 and -1. It is also a named
    // value of both RotationOrder and InheritType.
    const double written[4] = {2, 2, 2, 1};
    for (int i = 0; i < holder->GetPropertyCount(); ++i) holder->GetPropertyAt(i)->SetAsDoubles(written);
    node->ResetTransformProperties();
    ASSERT_EQ(holder->GetPropertyCount(), fresh->GetPropertyCount());
    int compared = 0;
    for (int i = 0; i < holder->GetPropertyCount(); ++i) {
        KProperty* property = holder->GetPropertyAt(i);
        double now[16] = {};
        double expected[16] = {};
        // Skipped properties are not counted, which lets the total after the loop reveal a
        // property that unexpectedly stopped giving numbers.
        if (!property->GetAsDoubles(now)) continue;  // the target lists hold no number
        ++compared;
        const char* name = property->GetName();
        if (isKept(name)) {
            // A bool holds the 2 written as true.
            EXPECT_EQ(now[0], property->GetType() == eKPropertyBool ? 1.0 : 2.0) << name;
            continue;
        }
        // The same index names the same property on both nodes, because every new node lists its
        // built-in properties in one fixed order.
        fresh->GetPropertyAt(i)->GetAsDoubles(expected);
        // Three slots are compared whatever the component count. Both arrays start at zero, so
        // slots that a one-number property leaves unwritten match as 0 and 0.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(now[c], expected[c]) << name << " " << c;
    }
    // 68 properties less the two target lists makes 66 comparisons. Without this count, reads that
    // failed would be skipped silently and the loop could pass having checked little.
    EXPECT_EQ(compared, KVizNode_internal::kPropertyCount - 2);
}

// The holder must answer to its own type and to its base type. It must also be the very object the
// node returns as its internal implementation, not a second one.
TEST_F(KVizNodePropertiesTest, HolderIsAKnownMirrorType) {
    KVizNode* node = Node("n");
    KVizNode_internal* holder = node->GetPropertyHolder();
    EXPECT_STREQ(holder->GetClassTypeInfo()->mName, "KVizNode_internal");
    EXPECT_TRUE(holder->IsA(*KVizNode_internal::GetTypeRecord().mTypeId));
    EXPECT_TRUE(holder->IsA(KVizObject_internal::sTypeId));
    EXPECT_EQ(node->GetInternalObjectImpl(), holder);
}

// The holder lives in its node's block: one the node's destruction may not destroy (its
// destroyable flag cleared) ends with the node rather than outliving it, with whatever it made.
TEST_F(KVizNodePropertiesTest, HolderTheNodeMayNotDestroyEndsWithTheNode) {
    KVizNode* parent = Node("parent");
    Node("warm")->Destroy();  // what the first destruction makes once
    for (bool destroyable : {true, false}) {
        SCOPED_TRACE(destroyable);
        // The baseline is taken after the parent and the warm-up node, so only what this round
        // creates can change the count.
        const int livePlugs = KPlug::GetLivePlugCount();
        KVizNode* node = Node("n");
        ASSERT_TRUE(parent->AddChild(node));
        node->SetLclTranslation(KVizVec4(1, 2, 3));
        // Set explicitly in both rounds, so the ordinary case and the protected one run through
        // the same steps and must end with the same counts.
        node->GetPropertyHolder()->ModifyPlugFlags(kPlugDestroyable, destroyable);
        node->Destroy();
        EXPECT_EQ(parent->GetChildCount(), 0);
        // Equal counts mean that the node, its holder and any properties made for them are all
        // gone. A holder that outlived its node would leave the count higher.
        EXPECT_EQ(KPlug::GetLivePlugCount(), livePlugs);
    }
}

// Everything a property shows from the object layer, as one comparable record.
struct Shown {
    std::string mName;
    std::string mDataType;
    // One bit for each flag that is set, as gathered by Show().
    int mFlags;
    double mMin;
    double mMax;
    std::vector<std::string> mEnumItems;
    std::string mValue;
    bool operator==(const Shown& other) const {
        return mName == other.mName && mDataType == other.mDataType && mFlags == other.mFlags &&
               mMin == other.mMin && mMax == other.mMax && mEnumItems == other.mEnumItems &&
               mValue == other.mValue;
    }
};

// Reads everything through the object-layer property alone, so two records are equal when callers
// of that layer could not tell the properties apart by these answers.
Shown Show(const KVizProperty& property) {
    Shown shown{property.GetName().Buffer(),
                property.GetPropertyDataType().GetName(),
                0,
                property.GetMinLimit(),
                property.GetMaxLimit(),
                {},
                property.GetString().Buffer()};
    // Tests bits 1, 2, 4, 8 and 16 and keeps the bit itself, not what GetFlag returns. With flags
    // 1 and 8 set the mask is 9.
    for (int bit = 1; bit <= 16; bit <<= 1) shown.mFlags |= property.GetFlag(bit) ? bit : 0;
    for (int i = 0; i < property.GetEnumCount(); ++i) {
        shown.mEnumItems.emplace_back(property.GetEnumValue(i));
    }
    return shown;
}

// A node's built-in properties are wrapped for the object layer when first reached, not when
// the node is made: whichever way they are reached first, they answer as if wrapped at once.
TEST_F(KVizNodePropertiesTest, PropertiesReachedLateAnswerAsIfWrappedAtOnce) {
    KVizNode* early = Node("early");
    const int count = early->GetPropertyCount();
    // The results are dropped because reaching the properties is the point: this node has them all
    // wrapped before any comparison and serves as the reference.
    for (int i = 0; i < count; ++i) early->GetProperty(i);
    enum class Reach { eByIndex, eByName, eByFoldedName, eByNameAndType, eByOlderProperty };
    for (Reach reach : {Reach::eByIndex, Reach::eByName, Reach::eByFoldedName,
                        Reach::eByNameAndType, Reach::eByOlderProperty}) {
        // Every way of reaching needs a new node, since a property can be reached for the first
        // time only once.
        KVizNode* late = Node("late");
        ASSERT_EQ(late->GetPropertyCount(), count);
        KVizNode_internal* holder = late->GetPropertyHolder();
        // Runs from the last index down, the opposite of the order used on the early node, so the
        // answers must not depend on the order in which properties are wrapped.
        for (int i = count - 1; i >= 0; --i) {
            const KVizProperty expected = early->GetProperty(i);
            const std::string name = expected.GetName().Buffer();
            SCOPED_TRACE(name + " reached as " + std::to_string(static_cast<int>(reach)));
            KVizProperty reached;
            switch (reach) {
                case Reach::eByIndex:
                    reached = late->GetProperty(i);
                    break;
                case Reach::eByName:
                    reached = late->FindProperty(name.c_str());
                    break;
                case Reach::eByFoldedName: {
                    std::string upper = name;
                    // "AxisLen" becomes "AXISLEN", which can only be found because the look-up is
                    // told to ignore letter case.
                    for (char& c : upper) c = static_cast<char>(std::toupper(c));
                    reached = late->FindProperty(upper.c_str(), false);
                    break;
                }
                case Reach::eByNameAndType:
                    reached = late->FindProperty(name.c_str(), expected.GetPropertyDataType());
                    break;
                // Starts from the holder's own property, which GetPropertyAt makes on the spot,
                // and asks the node for the wrapper belonging to it. The null check must come
                // before the pointer is copied from.
                case Reach::eByOlderProperty: {
                    const KVizProperty* held =
                        late->FindPropertyByInternal(holder->GetPropertyAt(i));
                    ASSERT_NE(held, nullptr);
                    reached = *held;
                    break;
                }
            }
            ASSERT_TRUE(reached.IsValid());
            // By now the property has been reached, so the look-up by index must return the
            // existing record. A second wrapper for the same member would fail here.
            EXPECT_EQ(reached, late->GetProperty(i));  // one record, whichever way it is reached
            EXPECT_EQ(reached.GetObject(), late);
            EXPECT_EQ(reached.GetKProperty(), holder->GetPropertyAt(i));
            EXPECT_TRUE(Show(reached) == Show(expected));
        }
        // A write through a late wrapper reaches the holder's member.
        late->FindProperty("AxisLen").SetDouble(4.5);
        EXPECT_EQ(holder->GetAxisLen(), 4.5);
        late->Destroy();
    }
}

// The holder keeps its members' values itself and makes a member's property only when a caller
// reaches it; the property then reads and writes those values.
TEST_F(KVizNodePropertiesTest, MembersAreMadeWhenReachedAndShareTheHoldersValues) {
    KVizNode* node = Node("n");
    KVizNode_internal* holder = node->GetPropertyHolder();
    for (int i = 0; i < 68; ++i) {
        const Expected& e = kExpected[i];
        SCOPED_TRACE(e.mName);
        // Asking for a name must not make the property. The check that it is still unmade follows
        // directly, so a name look-up that built it would be caught.
        EXPECT_STREQ(holder->GetPropertyNameAt(i), e.mName);
        // Every one waits to be reached, the own channels' and the target lists too.
        EXPECT_EQ(holder->PeekPropertyAt(i), nullptr);
    }
    // Set while no property exists for it, so the value can only be in the holder. The property
    // made below must pick up this 4 instead of starting from the default 0.
    holder->SetRotationOrder(4);
    KgeTVector minimum;
    minimum[0] = 1;
    minimum[1] = 2;
    minimum[2] = 3;
    holder->SetTranslationMin(minimum);

    KProperty* order = holder->FindProperty("RotationOrder");
    ASSERT_NE(order, nullptr);
    // 18 is the row of "RotationOrder" in kExpected. Peeking returns the property just made, so
    // the look-up by name and the index share one object.
    EXPECT_EQ(holder->PeekPropertyAt(18), order);
    EXPECT_EQ(order->GetType(), eKPropertyEnum);
    EXPECT_EQ(order->GetAsInt(), 4);
    EXPECT_STREQ(order->GetEnumItem(4), "Euler ZXY");
    EXPECT_TRUE(order->SetAsInt(2));
    EXPECT_EQ(holder->GetRotationOrder(), 2);
    // Index 10 is "TranslationMin". Its value was set above through the holder, yet that did not
    // make its property.
    EXPECT_EQ(holder->PeekPropertyAt(10), nullptr);

    // Reaching it through the node makes the holder's property too, and the wrapper must point at
    // that same one.
    KVizProperty translationMin = node->FindProperty("TranslationMin");
    ASSERT_TRUE(translationMin.IsValid());
    EXPECT_EQ(translationMin.GetKProperty(), holder->PeekPropertyAt(10));
    double values[16] = {};
    ASSERT_TRUE(holder->PeekPropertyAt(10)->GetAsDoubles(values));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[2], 3);
    // The fourth number is 0 on purpose: the getter still answers 1 there, so the rule for vectors
    // also holds for writes through a property.
    const double written[4] = {7, 8, 9, 0};
    ASSERT_TRUE(holder->PeekPropertyAt(10)->SetAsDoubles(written));
    EXPECT_EQ(holder->GetTranslationMin()[1], 8);
    EXPECT_EQ(holder->GetTranslationMin()[3], 1);

    // Those never reached stay unmade; the node still tears down cleanly.
    EXPECT_EQ(holder->PeekPropertyAt(11), nullptr);
    node->Destroy();
}

// The name look-up of an object with many properties, while properties come and go: the first
// of equal names answers, in either letter case, and a removed property is not found.
// Both with the first look-ups, which scan, and with the index that later ones build.
TEST_F(KVizNodePropertiesTest, NameLookUpFollowsAddedAndRemovedProperties) {
    // With 20, the look-ups of "Show" all happen before the extra properties exist, so what they
    // set up must follow the additions and removals below. With 0, the steps are themselves the
    // first look-ups.
    for (const int earlier : {0, 20}) {
        SCOPED_TRACE(earlier);
        KVizNode* node = Node("n");
        for (int i = 0; i < earlier; ++i) EXPECT_TRUE(node->FindProperty("Show").IsValid());
        // Compared exactly, "Extra" matches the first and the third. Ignoring case, all three
        // match, so creation order decides which one answers.
        KVizProperty first = KVizProperty::Create(node, "Extra", DTNumber, "", true);
        KVizProperty second = KVizProperty::Create(node, "extra", DTNumber, "", true);
        KVizProperty third = KVizProperty::Create(node, "Extra", DTNumber, "", true);
        struct Step {
            // Destroyed before the step's look-up, so the look-up already sees the object without
            // it.
            KVizProperty* mDestroyed;  // null: none
            const char* mName;
            bool mCaseSensitive;
            KVizProperty* mExpected;  // null: not found
        };
        // The steps build on one another and cannot be reordered. Once the third and then the
        // first are gone, an exact "Extra" finds nothing, while "EXTRA" without case still finds
        // the second. Removing that one leaves no match at all.
        const Step steps[] = {
            {nullptr, "Extra", true, &first},   {nullptr, "EXTRA", false, &first},
            {nullptr, "extra", true, &second},  {&third, "Extra", true, &first},
            {&first, "Extra", true, nullptr},   {nullptr, "EXTRA", false, &second},
            {&second, "EXTRA", false, nullptr},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.mName);
            if (step.mDestroyed) step.mDestroyed->Destroy();
            const KVizProperty found = node->FindProperty(step.mName, step.mCaseSensitive);
            if (step.mExpected) {
                EXPECT_EQ(found, *step.mExpected);
            } else {
                EXPECT_FALSE(found.IsValid());
            }
        }
        // With the three extras gone, only the built-in properties remain.
        EXPECT_EQ(node->GetPropertyCount(), 68);
        // The built-in positions are unchanged: 20 is still "AxisLen", by name and by index.
        EXPECT_EQ(node->FindProperty("AxisLen"), node->GetProperty(20));
    }
}

}  // namespace
