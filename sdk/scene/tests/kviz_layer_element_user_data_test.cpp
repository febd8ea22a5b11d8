/*
 * Checks a layer element that holds user data as columns, each with a data type, a name and, for
 * some types, an array of values. The fixture builds one filled element for each test, and a
 * shared helper compares a copy with it column by column. Copying and assigning must give equal
 * contents in separate memory, while the element's name and modes follow rules of their own. Other
 * tests cover which types get a value array, reads outside the columns, self-assignment and
 * releasing the data.
 */
#include "scene/kviz_layer_element_user_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Data types of every base value type, made for these tests alone.
struct Types {
    KVizPropertyDataType mBool = KVizPropertyDataType::CreateRecord("UdBool", 1);
    KVizPropertyDataType mInt = KVizPropertyDataType::CreateRecord("UdInt", 2);
    KVizPropertyDataType mFloat = KVizPropertyDataType::CreateRecord("UdFloat", 3);
    KVizPropertyDataType mDouble = KVizPropertyDataType::CreateRecord("UdDouble", 4);
    KVizPropertyDataType mVector = KVizPropertyDataType::CreateRecord("UdVector", 5);
    KVizPropertyDataType mString = KVizPropertyDataType::CreateRecord("UdString", 9);
};

// The records are made once, at the first call, and then shared. Tests that compare data types
// therefore see the same records throughout.
const Types& TheTypes() {
    static const Types types;
    return types;
}

// Adds one value at the end of an untyped array. The item size is checked first because InsertAt
// gets only an address and would otherwise read too many or too few bytes of the value. ASSERT
// leaves just this helper, not the test that called it.
template <class T>
void Append(KItemArray* array, T value) {
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->GetItemSize(), static_cast<int>(sizeof(T)));
    array->InsertAt(array->GetCount(), &value);
}

bool SameItems(const KItemArray& a, const KItemArray& b) {
    if (a.GetCount() != b.GetCount() || a.GetItemSize() != b.GetItemSize()) return false;
    // Two empty arrays are equal, and their buffers, which may be null, must not reach memcmp.
    if (a.GetCount() == 0) return true;
    // The cast comes before the multiplication, so the byte count is worked out in size_t and
    // cannot overflow an int.
    return std::memcmp(a.GetBuffer(), b.GetBuffer(),
                       static_cast<std::size_t>(a.GetCount()) * a.GetItemSize()) == 0;
}

// An element with a bool, an int and a double column filled with values, an index array, modes
// and a name.
class KVizLayerElementUserDataTest : public ::testing::Test {
protected:
    // Types and names are matched by position: column 0 is the bool "visible", 1 the int "group"
    // and 2 the double "weight".
    void SetUp() override {
        KArrayTemplate<KVizPropertyDataType> types;
        types.Add(TheTypes().mBool);
        types.Add(TheTypes().mInt);
        types.Add(TheTypes().mDouble);
        KArrayTemplate<const char*> names;
        names.Add("visible");
        names.Add("group");
        names.Add("weight");
        mSource = std::make_unique<KVizLayerElementUserData>(42, types, names);
        // Not the 16 that a new column starts with, so a copy that merely made new arrays would
        // fail the block size check.
        mSource->GetDirectArrayVoid(1)->SetBlockSize(4);
        // The values vary from row to row, so a shifted or shortened copy shows. The ints run from
        // -50 to 643, the index entries run backwards from 99 to 0, and the multiples of 0.25 are
        // exact in a double.
        for (int i = 0; i < 100; ++i) {
            Append<bool>(mSource->GetDirectArrayVoid(0), i % 3 == 0);
            Append<int>(mSource->GetDirectArrayVoid(1), i * 7 - 50);
            Append<double>(mSource->GetDirectArrayVoid(2), i * 0.25);
            mSource->GetIndexArray().Add(99 - i);
        }
        mSource->GetIndexArray().SetBlockSize(8);
        // Neither mode is the default, so the tests can see whether a copy or an assignment takes
        // them over.
        mSource->SetMappingMode(KVizLayerElement::eByPolygonVertex);
        mSource->SetReferenceMode(KVizLayerElement::eIndexToDirect);
        mSource->SetName("UserData");
    }

    // Compares what copy and assignment share: id, columns and index array. Name and modes are
    // left to the calling tests, because the two operations treat them differently.
    void ExpectSameData(const KVizLayerElementUserData& copy) {
        EXPECT_EQ(copy.GetId(), 42);
        ASSERT_EQ(copy.GetArrayCount(), 3);
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(column);
            EXPECT_EQ(copy.GetDataType(column), mSource->GetDataType(column));
            EXPECT_STREQ(copy.GetDataName(column), mSource->GetDataName(column));
            // Compares the addresses of the names, where the line before compares their text. The
            // same address would mean that both elements rely on one string.
            EXPECT_NE(copy.GetDataName(column), mSource->GetDataName(column)) << "own copy";
            const KItemArray* from = mSource->GetDirectArrayVoid(column);
            const KItemArray* to = copy.GetDirectArrayVoid(column);
            ASSERT_NE(to, nullptr);
            EXPECT_NE(to, from) << "own array";
            EXPECT_TRUE(SameItems(*to, *from));
            EXPECT_EQ(to->GetBlockSize(), from->GetBlockSize());
        }
        EXPECT_TRUE(SameItems(copy.GetIndexArray(), mSource->GetIndexArray()));
        EXPECT_EQ(copy.GetIndexArray().GetBlockSize(), 8);
    }

    std::unique_ptr<KVizLayerElementUserData> mSource;
};

TEST(KVizLayerElementUserData, ColumnValueArraysFollowTheBaseValueType) {
    struct Case {
        KVizPropertyDataType mType;
        int mItemSize;  // 0: no value array
    };
    // Only bool, int, float and double columns get a value array. Vector, string and the invalid
    // default type are still columns, but without one.
    const Case kCases[] = {
        {TheTypes().mBool, 1},       {TheTypes().mInt, 4},    {TheTypes().mFloat, 4},
        {TheTypes().mDouble, 8},     {TheTypes().mVector, 0}, {TheTypes().mString, 0},
        {KVizPropertyDataType(), 0},
    };
    // The block size of 5 is passed on to the element's own list of types, which is checked below.
    KArrayTemplate<KVizPropertyDataType> types(5);
    KArrayTemplate<const char*> names;
    for (const Case& c : kCases) {
        types.Add(c.mType);
        // A null name is stored as an empty string, so a null from GetDataName is left to mean
        // that there is no such column.
        names.Add(nullptr);
    }
    KVizLayerElementUserData element(7, types, names);
    EXPECT_EQ(element.GetId(), 7);
    EXPECT_EQ(element.GetMappingMode(), KVizLayerElement::eNoMapping);
    EXPECT_EQ(element.GetReferenceMode(), KVizLayerElement::eDirect);
    EXPECT_TRUE(element.GetName().IsEmpty());
    EXPECT_EQ(element.GetIndexArray().GetCount(), 0);
    EXPECT_EQ(element.GetDataTypes().GetBlockSize(), 5) << "the source's block size";
    ASSERT_EQ(element.GetArrayCount(), 7);
    // Columns without values keep a null entry here, so a column has the same number in every
    // list.
    EXPECT_EQ(element.GetDirectArray().GetCount(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(element.GetDataType(i), kCases[i].mType);
        EXPECT_STREQ(element.GetDataName(i), "");
        const KItemArray* values = element.GetDirectArrayVoid(i);
        if (kCases[i].mItemSize == 0) {
            EXPECT_EQ(values, nullptr);
        } else {
            ASSERT_NE(values, nullptr);
            EXPECT_EQ(values->GetItemSize(), kCases[i].mItemSize);
            // A new value array starts empty with a block size of 16, whatever the block size of
            // the type list.
            EXPECT_EQ(values->GetBlockSize(), 16);
            EXPECT_EQ(values->GetCount(), 0);
        }
    }
    // Reads outside the columns, on either side, give an invalid type or null.
    EXPECT_FALSE(element.GetDataType(7).IsValid());
    EXPECT_FALSE(element.GetDataType(-1).IsValid());
    EXPECT_EQ(element.GetDataName(7), nullptr);
    EXPECT_EQ(element.GetDirectArrayVoid(-1), nullptr);
    EXPECT_EQ(element.GetDirectArrayVoid(7), nullptr);
}

TEST_F(KVizLayerElementUserDataTest, CopyHasItsOwnEqualColumnsButNoNameOrModes) {
    KVizLayerElementUserData copy(*mSource);
    ExpectSameData(copy);
    // The copy constructor starts with default modes and an empty name, although the source has
    // set all three.
    EXPECT_TRUE(copy.GetName().IsEmpty());
    EXPECT_EQ(copy.GetMappingMode(), KVizLayerElement::eNoMapping);
    EXPECT_EQ(copy.GetReferenceMode(), KVizLayerElement::eDirect);

    // Changing the copy leaves the source alone.
    Append<int>(copy.GetDirectArrayVoid(1), 5);
    EXPECT_EQ(mSource->GetDirectArrayVoid(1)->GetCount(), 100);
}

TEST_F(KVizLayerElementUserDataTest, AssignmentReplacesColumnsAndKeepsNameAndModes) {
    KArrayTemplate<KVizPropertyDataType> types;
    types.Add(TheTypes().mFloat);
    types.Add(TheTypes().mVector);
    KArrayTemplate<const char*> names;
    // One name for two types: the name list may be shorter than the type list.
    names.Add("old");
    KVizLayerElementUserData target(1, types, names);
    // The value, the index entry and the two old columns must all be gone after the assignment.
    Append<float>(target.GetDirectArrayVoid(0), 1.5f);
    target.GetIndexArray().Add(3);
    target.SetName("Target");
    target.SetMappingMode(KVizLayerElement::eByPolygon);

    target = *mSource;
    ExpectSameData(target);
    EXPECT_STREQ(target.GetName().Buffer(), "Target");
    EXPECT_EQ(target.GetMappingMode(), KVizLayerElement::eByPolygon);
    // The target's own mode stays; the source has index to direct.
    EXPECT_EQ(target.GetReferenceMode(), KVizLayerElement::eDirect);
}

TEST_F(KVizLayerElementUserDataTest, SelfAssignmentChangesNothing) {
    const KItemArray* before = mSource->GetDirectArrayVoid(2);
    KVizLayerElementUserData& self = *mSource;
    *mSource = self;
    // The very same array must still be there. An assignment that released its columns before
    // copying would have nothing left to copy from.
    EXPECT_EQ(mSource->GetDirectArrayVoid(2), before);
    ASSERT_EQ(mSource->GetArrayCount(), 3);
    EXPECT_EQ(mSource->GetDirectArrayVoid(2)->GetCount(), 100);
    EXPECT_EQ(mSource->GetIndexArray().GetCount(), 100);
    EXPECT_STREQ(mSource->GetDataName(0), "visible");
    EXPECT_STREQ(mSource->GetName().Buffer(), "UserData");
}

TEST_F(KVizLayerElementUserDataTest, ReleaseDataEmptiesEverythingButKeepsIdAndModes) {
    mSource->ReleaseData();
    EXPECT_EQ(mSource->GetArrayCount(), 0);
    EXPECT_EQ(mSource->GetDirectArray().GetCount(), 0);
    EXPECT_EQ(mSource->GetIndexArray().GetCount(), 0);
    // With no columns left, 0 is out of range and gives null, not an empty name.
    EXPECT_EQ(mSource->GetDataName(0), nullptr);
    EXPECT_EQ(mSource->GetId(), 42);
    EXPECT_EQ(mSource->GetMappingMode(), KVizLayerElement::eByPolygonVertex);
    mSource->ReleaseData();  // twice is harmless
    // An emptied element can still be copied, and the copy is empty too.
    KVizLayerElementUserData copy(*mSource);
    EXPECT_EQ(copy.GetArrayCount(), 0);
}

}  // namespace
