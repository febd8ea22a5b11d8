/*
 * Checks property handles against the older KProperty objects that mirror them: what is written on
 * one side is read back on the other, for values, labels, limits, flags and enum items. The
 * fixture makes one owner object per test, and properties made through Add on that owner are
 * linked to an older property when their data type has one. Properties constructed on a manager
 * alone stay unlinked until AddProperty hands them to an object. Several handles may name the same
 * property, so tests often write through one handle and read through another found by name. The
 * remaining tests cover conversion between value types, record memory, creation, destruction and
 * wrapping an older property that already exists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/object/kclass_registry.h"
#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kproperty.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kmemory.h"
#include "core/support/ksorted_map.h"
#include "core/support/kstring_list.h"
#include "core/support/ktime.h"
#include "kviz_test_objects.h"

namespace {

using kviz_test::KVizFixture;
using kviz_test::TestObject;

// Stands for "no limit": a property made without an owner starts with minus and plus this value as
// its limits.
constexpr double kInf = std::numeric_limits<double>::infinity();

class KVizPropertyTest : public KVizFixture {
protected:
    void SetUp() override {
        KVizFixture::SetUp();
        mObject = Make("owner");
    }

    // The final true forces a new property even when the owner already has one of that name, so
    // tests may add the same name repeatedly, as the scalar conversion test does with "s".
    // FindProperty then still returns the first one made. Without the flag, Create would hand back
    // the existing property with its old data type.
    KVizProperty Add(const char* name, KVizPropertyDataType type, const char* label = "") {
        return KVizProperty::Create(mObject, name, type, label, true);
    }

    // The owner of the properties under test. Google Test builds a new fixture object for each
    // test, so its property count starts fresh and tests can compare it with small absolute
    // numbers.
    TestObject* mObject = nullptr;
};

// Reads the older property's stored value of type T.
template <class T>
T OlderValue(KProperty* older) {
    // The value starts zeroed, so a Get that wrote nothing would give a zero and not leftover
    // memory. T has to match what the older property stores, since no type code goes along with
    // the address.
    T value{};
    older->Get(&value);
    return value;
}

// ---- values through the mirror -----------------------------------------------------------------

TEST_F(KVizPropertyTest, NumbersAndTextsRoundTripThroughTheOlderProperty) {
    struct Case {
        const char* type;
        int olderType;  // the older property made for it
    };
    // Several data types share one older type: Float, Number and Real are all held as a double on
    // the older side, and Vector4 gets the same older type as Vector. The older type alone
    // therefore does not tell which data type a property has.
    const Case cases[] = {
        {"Bool", eKPropertyBool},
        {"Integer", eKPropertyInt},
        {"Float", eKPropertyDouble},
        {"Number", eKPropertyDouble},
        {"Real", eKPropertyDouble},
        {"Enum", eKPropertyEnum},
        {"KString", eKPropertyString},
        {"charptr", eKPropertyString},
        {"Time", eKPropertyTime},
        {"Vector", eKPropertyVector3D},
        {"Vector4", eKPropertyVector3D},
        {"Matrix", eKPropertyMatrix4x4},
        {"Color", eKPropertyColorRGB},
        {"ColorAndAlpha", eKPropertyColorRGBA},
        {"Action", eKPropertyAction},
        {"Vector3D", eKPropertyVector3D},
        {"Lcl Translation", eKPropertyVector3D},
    };
    // Each property is named after its data type. The blocks below rely on that when they fetch
    // their property with FindProperty("Bool") and the like, so a type dropped from the table
    // breaks its block too.
    for (const Case& c : cases) {
        KVizProperty p = Add(c.type, mManager->FindPropertyDataType(c.type));
        ASSERT_NE(p.GetKProperty(), nullptr) << c.type;
        EXPECT_EQ(p.GetKProperty()->GetType(), c.olderType) << c.type;
        EXPECT_STREQ(p.GetKProperty()->GetName(), c.type);
    }

    KVizProperty flag = mObject->FindProperty("Bool");
    EXPECT_TRUE(flag.SetBool(true));
    // The pattern for the blocks that follow: write through the handle and read the older
    // property, then write the older property and read the handle. Testing one direction would not
    // show a value that is merely copied once at creation.
    EXPECT_EQ(flag.GetKProperty()->GetAsInt(), 1);
    flag.GetKProperty()->SetAsInt(0);
    EXPECT_FALSE(flag.GetBool());

    KVizProperty integer = mObject->FindProperty("Integer");
    EXPECT_TRUE(integer.SetInt(-42));
    EXPECT_EQ(integer.GetKProperty()->GetAsInt(), -42);
    integer.GetKProperty()->SetAsInt(7);
    EXPECT_EQ(integer.GetInt(), 7);

    KVizProperty single = mObject->FindProperty("Float");
    const float third = 1.0f / 3.0f;
    EXPECT_TRUE(single.Set(&third, eVizValueFloat));
    // Widening a float to a double is exact, so the older property must hold precisely the float
    // nearest to one third. Comparing with 1.0 / 3.0 would fail, because that double has more
    // digits.
    EXPECT_EQ(single.GetKProperty()->GetAsDouble(), static_cast<double>(third));
    single.GetKProperty()->SetAsDouble(0.1);  // the older property holds a double
    float read = 0;
    EXPECT_TRUE(single.Get(&read, eVizValueFloat));
    EXPECT_EQ(read, 0.1f);  // rounded to single precision

    KVizProperty number = mObject->FindProperty("Number");
    EXPECT_TRUE(number.SetDouble(2.75));
    EXPECT_EQ(number.GetKProperty()->GetAsDouble(), 2.75);
    // This value is far outside the range of a float, so it would come back changed if the path
    // passed through single precision.
    number.GetKProperty()->SetAsDouble(-1e300);
    EXPECT_EQ(number.GetDouble(), -1e300);

    KVizProperty item = mObject->FindProperty("Enum");
    const int index = 3;
    // The index 3 is accepted although no enum item has been added to the property, so the stored
    // index is not checked against the item list.
    EXPECT_TRUE(item.Set(&index, eVizValueEnum));
    EXPECT_EQ(item.GetKProperty()->GetAsInt(), 3);

    for (const char* type : {"KString", "charptr"}) {
        KVizProperty text = mObject->FindProperty(type);
        // The text has 65 characters, so it cannot fit in that inline buffer and the round trip
        // covers the case of longer texts. The shorter "changed" written below then replaces it
        // from the older side.
        const KString value("a text longer than the sixty-two characters of the inline buffer!");
        EXPECT_TRUE(text.Set(&value, eVizValueString));
        KString older;
        text.GetKProperty()->ToString(older);
        EXPECT_EQ(older, value) << type;
        text.GetKProperty()->SetValueFromString("changed");
        EXPECT_STREQ(text.GetString().Buffer(), "changed") << type;
        EXPECT_STREQ(KVizPropertyGetString(text).Buffer(), "changed");
    }

    KVizProperty time = mObject->FindProperty("Time");
    const KTime second(KTime::kTicksPerSecond);
    EXPECT_TRUE(time.Set(&second, eVizValueTime));
    // Times are compared by their tick counts. The older property is read as a KTime here, not
    // through a number accessor, so the full tick value is checked.
    EXPECT_EQ(OlderValue<KTime>(time.GetKProperty()).Get(), KTime::kTicksPerSecond);
    const KTime later(5 * KTime::kTicksPerSecond);
    time.GetKProperty()->Set(&later);
    KTime back;
    EXPECT_TRUE(time.Get(&back, eVizValueTime));
    EXPECT_EQ(back.Get(), later.Get());
}

// The older vector and colour properties take and give four doubles whether the handle's type has
// three components or four. The test makes sure that a write of three components leaves the fourth
// as it was.
TEST_F(KVizPropertyTest, VectorsKeepTheOlderFourthComponent) {
    struct Case {
        const char* type;
        int components;
    };
    for (const Case& c : {Case{"Vector", 3}, Case{"Color", 3}, Case{"Lcl Translation", 3},
                          Case{"Vector4", 4}, Case{"ColorAndAlpha", 4}}) {
        SCOPED_TRACE(c.type);
        KVizProperty p = Add(c.type, mManager->FindPropertyDataType(c.type));
        KProperty* older = p.GetKProperty();
        ASSERT_NE(older, nullptr);
        // The fourth component's starting value is read from the older property and not assumed,
        // because the types in the list need not start with the same one. The check after the
        // write compares against this snapshot.
        double fourBefore[4] = {};
        older->Get(fourBefore);
        const double value[4] = {1.5, -2.5, 3.25, 0.5};
        // The type code says how much of the array counts. With eVizValueDouble3 the trailing 0.5
        // is not part of the value, so it must not turn up in the older property's fourth
        // component.
        EXPECT_TRUE(p.Set(value, c.components == 3 ? eVizValueDouble3 : eVizValueDouble4));
        double four[4] = {};
        older->Get(four);
        for (int i = 0; i < c.components; ++i) EXPECT_EQ(four[i], value[i]) << i;
        if (c.components == 3) {
            EXPECT_EQ(four[3], fourBefore[3]);
        }
        // And back: the older property's components show through.
        const double changed[4] = {9, 8, 7, 6};
        older->Set(changed);
        double x = 0, y = 0, z = 0;
        p.GetDouble3(x, y, z);
        EXPECT_EQ(x, 9);
        EXPECT_EQ(y, 8);
        EXPECT_EQ(z, 7);
        KVizVec4 vector = p.GetVector4();
        // After the older property was set to 9, 8, 7, 6, a four-component type shows the 6. A
        // three-component type has no fourth value to show and answers 0, although the older
        // property still holds the 6.
        EXPECT_EQ(vector[3], c.components == 4 ? 6.0 : 0.0);
    }
}

TEST_F(KVizPropertyTest, MatricesRoundTrip) {
    KVizProperty p = Add("m", DTMatrixTransformation);
    ASSERT_NE(p.GetKProperty(), nullptr);
    KgeMatrix value;
    for (int r = 0; r < 4; ++r) {
        // The sixteen elements differ, running from 0.5 to 15.5, so a swap of rows and columns
        // shows up: element [1][0] is 4.5 while [0][1] is 1.5.
        for (int c = 0; c < 4; ++c) value[r][c] = r * 4 + c + 0.5;
    }
    EXPECT_TRUE(p.Set(&value, eVizValueDouble44));
    const KgeMatrix older = OlderValue<KgeMatrix>(p.GetKProperty());
    // Comparing bytes demands an exact copy of the matrix, with no tolerance for rounding.
    EXPECT_EQ(std::memcmp(&older, &value, sizeof value), 0);
    const KgeMatrix back = p.GetMatrix();
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0);
}

TEST_F(KVizPropertyTest, TypedPropertiesReadWhatTheyWrite) {
    // The typed handles are built from the untyped ones that Add returns, so both refer to one
    // record. The type argument has to agree with the data type given to Add for the values to
    // come back as written.
    KVizTypedProperty<bool> flag = Add("b", DTBool);
    KVizTypedProperty<int> integer = Add("i", DTInteger);
    KVizTypedProperty<double> number = Add("d", DTNumber);
    KVizTypedProperty<vizVectorTemplate3<double>> vector = Add("v", DTVector);
    KVizTypedProperty<KString> text = Add("s", DTKString);
    KVizTypedProperty<vizReference> reference = Add("r", DTReference);
    EXPECT_TRUE(flag.Set(true));
    EXPECT_TRUE(integer.Set(12));
    EXPECT_TRUE(number.Set(0.25));
    EXPECT_TRUE(vector.Set(vizVectorTemplate3<double>(1, 2, 3)));
    EXPECT_TRUE(text.Set(KString("txt")));
    EXPECT_FALSE(reference.Set(vizReference{}));  // references hold no value
    EXPECT_TRUE(flag.Get());
    EXPECT_EQ(integer.Get(), 12);
    EXPECT_EQ(number.Get(), 0.25);
    // The comparison yields 0 for equal vectors, and the tolerance of 0 asks for exact equality.
    EXPECT_EQ(vector.Get().CompareWithTolerance(vizVectorTemplate3<double>(1, 2, 3), 0), 0);
    EXPECT_STREQ(text.Get().Buffer(), "txt");
    // A typed handle is a view of the same property.
    EXPECT_EQ(KVizProperty(number), mObject->FindProperty("d"));
    EXPECT_EQ(mObject->FindProperty("d").GetDouble(), 0.25);
}

TEST_F(KVizPropertyTest, NewPropertiesStartEmpty) {
    for (const char* type : {"Bool", "Integer", "Float", "Number", "Vector", "Vector4", "Matrix",
                             "Enum", "KString", "Time", "Color"}) {
        SCOPED_TRACE(type);
        // Without owner there is no older property whose start value would show.
        KVizProperty* p =
            Keep(new KVizProperty(mManager.get(), type, mManager->FindPropertyDataType(type), ""));
        EXPECT_EQ(p->GetMinLimit(), -kInf);
        EXPECT_EQ(p->GetMaxLimit(), kInf);
        // GetFlag with several bits answers true as soon as one of them is set, so false for 0xff
        // means that the low eight bits are all clear.
        EXPECT_FALSE(p->GetFlag(0xff));
        EXPECT_EQ(p->GetUserTag(), 0);
        EXPECT_EQ(p->GetObject(), nullptr);
        EXPECT_EQ(p->GetKProperty(), nullptr);
        EXPECT_EQ(p->GetSdkManager(), mManager.get());
        unsigned char bytes[sizeof(KgeMatrix)];
        // The buffer is filled with a pattern other than zero first. If Get claimed success
        // without writing, the 0xAB bytes would fail the check below, whereas a zeroed buffer
        // would pass it.
        std::memset(bytes, 0xAB, sizeof bytes);
        const int valueType = p->GetPropertyDataType().GetType();
        // A text is an object and not a plain run of bytes, so it is tested through GetString;
        // comparing its bytes with zero would say nothing about its content.
        if (valueType == eVizValueString) {
            EXPECT_TRUE(p->GetString().IsEmpty());
        } else {
            EXPECT_TRUE(p->Get(bytes, valueType));
            for (int i = 0; i < KVizValueSize(valueType); ++i) ASSERT_EQ(bytes[i], 0) << i;
        }
        p->Destroy();
    }
}

// Every way of making a property keeps its name, its value and its creating handle apart,
// whatever the value type and the name's length.
TEST_F(KVizPropertyTest, RecordsKeepNameValueAndCreatingHandleApart) {
    // With the empty and the one-letter name, the 300 letters cover both ends of the name's
    // length. The 200-letter text does the same for a value that is itself of variable length.
    const std::string longName(300, 'n');
    const std::string longText(200, 't');
    enum Way { eCreate, eOwnerConstructor, eManagerConstructor, eCreateDynamic };
    for (const char* type : {"Bool", "Integer", "Float", "Number", "Vector", "Vector4", "Matrix",
                             "Enum", "KString", "Time"}) {
        for (const std::string& name : {std::string(), std::string("x"), longName}) {
            // Ten types, three names and four ways of creation give 120 combinations. The trace
            // holds the first three letters of the name and the number of the way, which is enough
            // to find the failing one.
            for (const Way way :
                 {eCreate, eOwnerConstructor, eManagerConstructor, eCreateDynamic}) {
                SCOPED_TRACE(std::string(type) + " '" + name.substr(0, 3) + "' way " +
                             std::to_string(way));
                const KVizPropertyDataType dataType = mManager->FindPropertyDataType(type);
                // A new owner for each combination keeps Create and CreateDynamic from finding a
                // property left by an earlier round, which they would reuse. It also lets the
                // property count be compared with 0 after Destroy.
                TestObject* object = Make("o");
                KVizProperty* creator = nullptr;
                switch (way) {
                    case eCreate:
                        // Create returns a handle by value, which is a copy and not the creating
                        // handle. The creating one is fetched from the object by way of the older
                        // property, so this route needs a data type that is mirrored; the types
                        // listed here are.
                        creator = object->FindPropertyByInternal(
                            KVizProperty::Create(object, name.c_str(), dataType, "")
                                .GetKProperty());
                        break;
                    case eOwnerConstructor:
                        creator = Keep(new KVizProperty(object, name.c_str(), dataType, ""));
                        break;
                    case eManagerConstructor:
                        creator =
                            Keep(new KVizProperty(mManager.get(), name.c_str(), dataType, ""));
                        break;
                    case eCreateDynamic:
                        // CreateDynamic binds the handle it is called on, so the empty handle made
                        // here becomes the creating handle itself.
                        creator = Keep(new KVizProperty());
                        creator->CreateDynamic(object, name.c_str(), dataType, "");
                        break;
                }
                ASSERT_NE(creator, nullptr);
                KVizProperty p = *creator;
                ASSERT_TRUE(p.IsValid());
                // The lookup is made through the copy p, yet must give the address of the creating
                // handle. This shows that the record refers to its creator and not to whichever
                // handle happens to ask.
                EXPECT_EQ(KVizObjectFromPlug(p.GetInternalPlug()), creator);
                EXPECT_EQ(p.GetSdkManager(), mManager.get());
                const int valueType = dataType.GetType();
                if (valueType == eVizValueString) {
                    const KString text(longText.c_str());
                    EXPECT_TRUE(p.Set(&text, valueType));
                    EXPECT_STREQ(p.GetString().Buffer(), longText.c_str());
                } else if (valueType == eVizValueBool) {
                    // A bool is written as a true bool and not with the byte pattern below, since
                    // 0x3F is not a valid representation of a bool in C++.
                    EXPECT_TRUE(p.SetBool(true));
                    EXPECT_TRUE(p.GetBool());
                } else {
                    // Every byte of the value set, read back as it was written.
                    unsigned char written[sizeof(KgeMatrix)];
                    unsigned char read[sizeof(KgeMatrix)] = {};
                    // Filled with 0x3F, both a double and a float are ordinary finite numbers, so
                    // no NaN gets in the way of an exact round trip, including the one through the
                    // older property that keeps a float as a double.
                    std::memset(written, 0x3F, sizeof written);
                    EXPECT_TRUE(p.Set(written, valueType));
                    EXPECT_TRUE(p.Get(read, valueType));
                    EXPECT_EQ(std::memcmp(read, written, KVizValueSize(valueType)), 0);
                }
                // The name is read after the value has been written. A value that ran over its own
                // space in the record would damage the name, and this comparison would show it.
                EXPECT_STREQ(p.GetName().Buffer(), name.c_str());
                p.Destroy();
                // Destroy was called on the copy, and the property must still leave its owner. For
                // the property made on the manager alone the count was 0 from the start.
                EXPECT_EQ(object->GetPropertyCount(), 0);
                object->Destroy();
            }
        }
    }
    // The class allocator's property holds no value; its handle comes back from its plug.
    KVizPlug* allocated = KVizProperty::Allocate(mManager.get(), longName.c_str());
    auto* property = static_cast<KVizProperty*>(allocated);
    EXPECT_EQ(KVizObjectFromPlug(property->GetInternalPlug()), allocated);
    EXPECT_STREQ(property->GetName().Buffer(), longName.c_str());
    // The number type is no help here: the allocator was given a name but no data type, so there
    // is no place to put the value and the write is refused.
    EXPECT_FALSE(property->SetDouble(1.0));
    allocated->Destroy();
}

// Blocks live through the allocation hooks; every request fails while gFail is set.
namespace counted {
// The hooks are plain function pointers without a context argument, so the count and the failure
// switch have to live at namespace scope. The test reads differences of the count and not its
// absolute value.
int gLive = 0;
bool gFail = false;
void* Allocate(std::size_t size) {
    if (gFail) return nullptr;
    ++gLive;
    return std::malloc(size);
}
void* ZeroAllocate(std::size_t count, std::size_t size) {
    if (gFail) return nullptr;
    ++gLive;
    return std::calloc(count, size);
}
void* Reallocate(void* block, std::size_t size) {
    if (gFail) return nullptr;
    // Resizing an existing block leaves the number of live blocks unchanged; just a call with a
    // null block creates a new one and is counted.
    if (!block) ++gLive;
    return std::realloc(block, size);
}
void Free(void* block) {
    // Freeing null is allowed and releases nothing, so it must not lower the count.
    if (block) --gLive;
    std::free(block);
}
}  // namespace counted

// A property's record, value and name come from the allocation hooks in one block, which goes
// back with the property; without memory nothing is made.
TEST_F(KVizPropertyTest, ARecordIsOneBlockOfTheAllocationHooks) {
    // The hooks in place before are kept so that they can be put back at the end. Leaving the
    // counting ones installed would let this test affect the tests that run after it.
    const KMemoryHooks previous = KMemorySetHooks(
        {&counted::Allocate, &counted::ZeroAllocate, &counted::Reallocate, &counted::Free});
    for (const char* type : {"Bool", "Number", "Vector", "Matrix", "KString", "Stream"}) {
        SCOPED_TRACE(type);
        const int before = counted::gLive;
        KVizProperty* p = Keep(
            new KVizProperty(mManager.get(), "counted", mManager->FindPropertyDataType(type), ""));
        // The count grows by exactly one even for the text and stream types, so an empty text or
        // stream needs no block of its own when the property is made. After Destroy the count must
        // be back where it was.
        EXPECT_EQ(counted::gLive, before + 1);
        p->Destroy();
        EXPECT_EQ(counted::gLive, before);
    }
    counted::gFail = true;
    // With allocation failing, both routes still give a handle that can be asked, but an invalid
    // one. The failure must also leave no half-made property on the owner, which the property
    // count at the end checks.
    KVizProperty* refused = Keep(new KVizProperty(mManager.get(), "refused", DTNumber, ""));
    const KVizProperty created = KVizProperty::Create(mObject, "refused", DTNumber, "");
    // The switch goes off and the old hooks return before the expectations run, so a failing
    // expectation cannot leave later code without memory.
    counted::gFail = false;
    KMemorySetHooks(previous);
    EXPECT_FALSE(refused->IsValid());
    EXPECT_FALSE(created.IsValid());
    EXPECT_EQ(mObject->GetPropertyCount(), 0);
}

TEST_F(KVizPropertyTest, ThePropertysManagerStaysWhateverItsObject) {
    // The second manager is a local declared before the property made for it, and that property is
    // destroyed before the test ends, so the manager outlives it.
    KVizSdkManagerBase other;
    // Made for another manager, then held by an object of this one.
    KVizProperty* foreign = Keep(new KVizProperty(&other, "foreign", DTNumber, ""));
    // Adding the property to an object changes what GetObject answers but not what GetSdkManager
    // answers, even though the object belongs to a different manager. Removing it again reverses
    // the first and still leaves the second alone.
    mObject->AddProperty(foreign);
    EXPECT_EQ(foreign->GetObject(), mObject);
    EXPECT_EQ(foreign->GetSdkManager(), &other);
    mObject->RemoveProperty(foreign);
    EXPECT_EQ(foreign->GetObject(), nullptr);
    EXPECT_EQ(foreign->GetSdkManager(), &other);
    foreign->Destroy();
    // Made on an object: the object's manager, also once the object let it go.
    KVizProperty* held = Keep(new KVizProperty(mObject, "held", DTNumber, ""));
    EXPECT_EQ(held->GetSdkManager(), mManager.get());
    mObject->RemoveProperty(held);
    EXPECT_EQ(held->GetObject(), nullptr);
    EXPECT_EQ(held->GetSdkManager(), mManager.get());
    held->Destroy();
}

TEST_F(KVizPropertyTest, EveryBitOfTheFlagWordIsKept) {
    KVizProperty p = Add("flags", DTNumber);
    // Bit 0x100 lies above the low eight bits, so keeping it shows that the flags are not stored
    // in a single byte. Clearing it afterwards must leave eUser set.
    p.ModifyFlag(0x100 | KVizProperty::eUser, true);
    EXPECT_TRUE(p.GetFlag(0x100));
    EXPECT_TRUE(p.GetFlag(KVizProperty::eUser));
    p.ModifyFlag(0x100, false);
    EXPECT_FALSE(p.GetFlag(0x100));
    EXPECT_TRUE(p.GetFlag(KVizProperty::eUser));
    p.ModifyFlag(~0, true);
    // The smallest int has just its top bit set, so this asks for the highest bit of the flag word
    // by itself.
    EXPECT_TRUE(p.GetFlag(std::numeric_limits<int>::min()));
    EXPECT_TRUE(p.GetFlag(KVizProperty::eDynamic));
    // This mask covers everything above the low eight bits. Clearing it must leave those eight as
    // they were, which is why eAnimated is still expected.
    p.ModifyFlag(~0xff, false);
    EXPECT_FALSE(p.GetFlag(~0xff));
    EXPECT_TRUE(p.GetFlag(KVizProperty::eAnimated));
    p.ModifyFlag(~0, false);
    EXPECT_FALSE(p.GetFlag(~0));
}

// ---- values of another type than the property's ---------------------------------------------

TEST_F(KVizPropertyTest, ValuesOfAnotherTypeNeverReachPastEitherValue) {
    // Callers hand four-double colours to three-double colour properties.
    KVizProperty color = Add("c", DTColor);
    const double rgba[4] = {0.1, 0.2, 0.3, 0.4};
    EXPECT_TRUE(color.Set(rgba, eVizValueDouble4));
    // The -1 entries mark what Get did not touch: the first three must be overwritten, the last
    // one must survive.
    double out[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(color.Get(out, eVizValueDouble4));
    EXPECT_EQ(out[0], 0.1);
    EXPECT_EQ(out[2], 0.3);
    EXPECT_EQ(out[3], -1);  // the property holds three doubles: the fourth is left alone

    // A number and a matrix do not mix: nothing is stored or copied out.
    KVizProperty number = Add("n", DTNumber);
    number.SetDouble(1.0);
    KgeMatrix matrix;
    // The 7.0 serves twice: it shows that the refused Get left the target alone, and it is then
    // the known content of the matrix property for the refused Set.
    matrix[0][0] = 7.0;
    EXPECT_FALSE(number.Get(&matrix, eVizValueDouble44));
    EXPECT_EQ(matrix[0][0], 7.0);
    const double small = 3.0;
    KVizProperty big = Add("big", DTMatrix);
    ASSERT_TRUE(big.Set(&matrix, eVizValueDouble44));
    // The source is a single double. Copying a whole matrix from its address would read far past
    // it, so the write must be refused and not cut down or filled up.
    EXPECT_FALSE(big.Set(&small, eVizValueDouble));
    EXPECT_EQ(big.GetMatrix()[0][0], 7.0);
    EXPECT_FALSE(color.Set(&small, eVizValueDouble));
    // Four doubles are accepted by a colour but not by a number, so the rule is not simply "take
    // as much as fits": a scalar does not take the first element of a vector. The number keeps its
    // 1.0.
    EXPECT_FALSE(number.Set(rgba, eVizValueDouble4));
    EXPECT_EQ(number.GetDouble(), 1.0);

    // Texts and streams only go to their own type.
    KString text("t");
    EXPECT_FALSE(number.Set(&text, eVizValueString));
    EXPECT_FALSE(number.Get(&text, eVizValueString));
    KVizProperty words = Add("w", DTKString);
    EXPECT_FALSE(words.Set(&small, eVizValueDouble));
    EXPECT_FALSE(words.Get(out, eVizValueDouble));
    // Codes that hold nothing, and codes outside the table.
    for (int code : {0, 11, 13, -1}) {
        EXPECT_FALSE(number.Set(&small, code)) << code;
        EXPECT_FALSE(number.Get(out, code)) << code;
    }
    // The type code matches the property here, so it is the null pointer itself that gets the
    // write refused.
    EXPECT_FALSE(number.Set(nullptr, eVizValueDouble));
}

// Scalar kinds exchange values, not bytes: each case writes one kind into a property of another
// and reads it back as the property's own kind and as a double.
TEST_F(KVizPropertyTest, ScalarKindsConvertByValue) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kHuge = 1e300;
    struct Case {
        KVizPropertyDataType type;
        int writtenAs;
        double written;  // converted to the written kind first
        double expected;
    };
    // Conversion to an integer cuts towards zero, so -2.75 gives -2, while values out of range
    // stop at the nearest limit and NaN gives 0. The row with 256 into a bool tells conversion
    // from copying bytes: the lowest byte of 256 is 0, yet the result has to be true. For a float,
    // 1e300 stops at the largest finite float and does not become infinity.
    const Case cases[] = {
        {DTNumber, eVizValueInteger, 5, 5},
        {DTNumber, eVizValueBool, 1, 1},
        {DTNumber, eVizValueFloat, 0.5, 0.5},
        {DTInteger, eVizValueDouble, 3.0, 3},
        {DTInteger, eVizValueDouble, -2.75, -2},
        {DTInteger, eVizValueDouble, kHuge, std::numeric_limits<int>::max()},
        {DTInteger, eVizValueDouble, -kHuge, std::numeric_limits<int>::min()},
        {DTInteger, eVizValueDouble, kNaN, 0},
        {DTInteger, eVizValueFloat, 1e20, std::numeric_limits<int>::max()},
        {DTBool, eVizValueInteger, 256, 1},
        {DTBool, eVizValueInteger, 0, 0},
        {DTBool, eVizValueDouble, 0.25, 1},
        {DTBool, eVizValueDouble, kNaN, 0},
        {DTFloat, eVizValueDouble, kHuge, std::numeric_limits<float>::max()},
        {DTFloat, eVizValueInteger, -7, -7},
        {DTEnum, eVizValueDouble, 2.0, 2},
        {DTTime, eVizValueInteger, -9, -9},
        {DTTime, eVizValueDouble, kHuge,
         static_cast<double>(std::numeric_limits<long long>::max())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.type.GetName() << " <- " << c.written << " as " << c.writtenAs);
        KVizProperty property = Add("s", c.type);
        // Only the written kind's holder is read; the others need not hold the value.
        bool asBool = c.written != 0.0;
        // Converting 1e300 or NaN to int is undefined in C++, so the cast is made just for rows
        // written as an integer. The same care applies to the float below, whose range 1e300
        // exceeds.
        int asInt = c.writtenAs == eVizValueInteger ? static_cast<int>(c.written) : 0;
        float asFloat = c.writtenAs == eVizValueFloat ? static_cast<float>(c.written) : 0.0f;
        double asDouble = c.written;
        const void* value = c.writtenAs == eVizValueBool      ? static_cast<const void*>(&asBool)
                            : c.writtenAs == eVizValueInteger ? static_cast<const void*>(&asInt)
                            : c.writtenAs == eVizValueFloat   ? static_cast<const void*>(&asFloat)
                                                              : static_cast<const void*>(&asDouble);
        ASSERT_TRUE(property.Set(value, c.writtenAs));
        // The starting value is not among the expected results, so a Get that reports success
        // without writing is noticed.
        double read = -123.0;
        ASSERT_TRUE(property.Get(&read, eVizValueDouble));
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(property.GetDouble(), c.expected);
        // And back: the integer and bool views of the stored value.
        int whole = -123;
        ASSERT_TRUE(property.Get(&whole, eVizValueInteger));
        // The expected value is brought into the int range before the cast, matching what the
        // property does. For example, the time row with the largest long long gives 2147483647,
        // and the 0.5 in a number property gives 0.
        EXPECT_EQ(whole,
                  static_cast<int>(std::fmax(std::fmin(c.expected, 2147483647.0), -2147483648.0)));
        // Truth is judged on the stored value and not on its integer view: a stored 0.5 reads as
        // integer 0 but as bool true.
        EXPECT_EQ(property.GetBool(), c.expected != 0.0);
    }
}

TEST_F(KVizPropertyTest, PropertiesWithoutValue) {
    for (KVizPropertyDataType type : {DTAction, DTEvent, DTReference, KVizPropertyDataType()}) {
        KVizProperty* p = Keep(new KVizProperty(mManager.get(), "none", type, ""));
        int value = 1;
        EXPECT_FALSE(p->Set(&value, eVizValueInteger));
        EXPECT_FALSE(p->Get(&value, eVizValueInteger));
        // Even compared with itself, a property that holds no value does not count as equal, and
        // there is nothing to copy either.
        EXPECT_FALSE(p->CompareValue(*p));
        EXPECT_FALSE(p->CopyValue(*p));
        p->Destroy();
    }
    // Properties without data type cannot be mirrored.
    KVizProperty untyped = KVizProperty::Create(mObject, "untyped", KVizPropertyDataType(), "");
    EXPECT_TRUE(untyped.IsValid());
    EXPECT_EQ(untyped.GetKProperty(), nullptr);
    EXPECT_EQ(untyped.GetPropertyType(), KVizProperty::eUnidentified);
}

TEST_F(KVizPropertyTest, StreamValuesAreCopied) {
    KVizProperty* p = Keep(new KVizProperty(mManager.get(), "stream", DTStream, ""));
    KVizStreamValue source;
    char bytes[] = "abc";
    source.mBytes = bytes;
    source.mCount = 3;
    // A stream value is passed as a pointer to the stream, so Set and Get receive the address of
    // that pointer, one level more than for the other kinds.
    KVizStreamValue* given = &source;
    EXPECT_TRUE(p->Set(&given, eVizValueStream));
    KVizStreamValue* read = nullptr;
    EXPECT_TRUE(p->Get(&read, eVizValueStream));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->mCount, 3u);
    EXPECT_EQ(std::memcmp(read->mBytes, "abc", 3), 0);
    // Equal content at a different address proves that the bytes were copied. The property
    // therefore does not depend on the local array staying alive.
    EXPECT_NE(read->mBytes, static_cast<void*>(bytes));
    KVizStreamValue::Assign(read, nullptr);
    // The array is a local of this test, so the source lets go of its pointer to it before both
    // leave scope.
    source.mBytes = nullptr;
    // Streams are not mirrored.
    KVizProperty owned = Add("owned stream", DTStream);
    EXPECT_EQ(owned.GetKProperty(), nullptr);
    p->Destroy();
}

// ---- comparison and copies ---------------------------------------------------------------------

TEST_F(KVizPropertyTest, CompareAndCopyValues) {
    KVizProperty a = Add("a", DTNumber);
    KVizProperty b = Add("b", DTNumber);
    KVizProperty real = Add("r", DTReal);
    a.SetDouble(1.5);
    b.SetDouble(1.5);
    EXPECT_TRUE(a.CompareValue(b));
    b.SetDouble(2.0);
    EXPECT_FALSE(a.CompareValue(b));
    EXPECT_TRUE(b.CopyValue(a));
    EXPECT_EQ(b.GetDouble(), 1.5);
    // Same value type, different data-type handles.
    EXPECT_FALSE(real.CopyValue(a));
    const double nan = std::nan("");
    a.SetDouble(nan);
    b.SetDouble(nan);
    // Two NaN values with the same bits still compare as different, so numbers are compared by
    // value and not by their bytes.
    EXPECT_FALSE(a.CompareValue(b));

    KVizProperty s1 = Add("s1", DTKString);
    KVizProperty s2 = Add("s2", DTKString);
    // The temporary text lives until the end of the full expression, which is long enough for Set
    // to read it. The cast makes it something whose address can be taken.
    s1.Set(&static_cast<const KString&>(KString("same")), eVizValueString);
    EXPECT_FALSE(s1.CompareValue(s2));
    EXPECT_TRUE(s2.CopyValue(s1));
    EXPECT_TRUE(s1.CompareValue(s2));

    KVizProperty v1 = Add("v1", DTVector);
    KVizProperty v2 = Add("v2", DTVector);
    const double v[3] = {1, 2, 3};
    v1.Set(v, eVizValueDouble3);
    EXPECT_TRUE(v2.CopyValue(v1));
    EXPECT_TRUE(v1.CompareValue(v2));
    KVizProperty m1 = Add("m1", DTMatrix);
    KVizProperty m2 = Add("m2", DTMatrix);
    KgeMatrix identity;
    for (int i = 0; i < 4; ++i) identity[i][i] = 1.0;
    m1.Set(&identity, eVizValueDouble44);
    m2.Set(&identity, eVizValueDouble44);
    EXPECT_TRUE(m1.CompareValue(m2));
    // Changing a single element away from the diagonal must be enough to make the matrices differ.
    identity[3][0] = 2.0;
    m2.Set(&identity, eVizValueDouble44);
    EXPECT_FALSE(m1.CompareValue(m2));
    EXPECT_FALSE(KVizProperty().CompareValue(a));
}

// ---- description, flags, enums ----------------------------------------------------------------

TEST_F(KVizPropertyTest, LabelsLimitsAndTags) {
    KVizProperty p = Add("name", DTNumber);
    // An empty label falls back to the property's name. Passing false turns the fallback off and
    // shows that no label of its own is stored.
    EXPECT_STREQ(p.GetLabel().Buffer(), "name");
    EXPECT_TRUE(p.GetLabel(false).IsEmpty());
    p.SetLabel("Shown");
    EXPECT_STREQ(p.GetLabel().Buffer(), "Shown");
    EXPECT_STREQ(p.GetKProperty()->GetLabel(), "Shown");
    KVizProperty labelled = Add("other", DTNumber, "Label");
    EXPECT_STREQ(labelled.GetKProperty()->GetLabel(), "Label");
    p.SetMinLimit(-5);
    p.SetMaxLimit(5);
    EXPECT_EQ(p.GetMinLimit(), -5);
    EXPECT_EQ(p.GetMaxLimit(), 5);
    EXPECT_EQ(p.GetKProperty()->GetMin(), -5);
    EXPECT_EQ(p.GetKProperty()->GetMax(), 5);
    p.SetUserTag(77);
    // The property is looked up again by name, so the tag must be kept in the shared record and
    // not in the handle that set it. The user data pointer is checked in the same way.
    EXPECT_EQ(mObject->FindProperty("name").GetUserTag(), 77);
    int data = 0;
    p.SetUserDataPtr(&data);
    EXPECT_EQ(mObject->FindProperty("name").GetUserDataPtr(), &data);
}

TEST(KVizProperty, TypeCodesAndNames) {
    KVizSdkManagerBase manager;  // registers the data types
    struct Case {
        KVizPropertyDataType type;
        KVizProperty::EType expected;
    };
    // The type codes are coarser than the data types: both vector types and the translation give
    // eVector, both colours eColor, and an enum and a string list eList. A text or a time holds a
    // value but has no code of its own.
    const Case cases[] = {
        {DTBool, KVizProperty::eBool},         {DTInteger, KVizProperty::eInteger},
        {DTFloat, KVizProperty::eReal},        {DTNumber, KVizProperty::eReal},
        {DTVector, KVizProperty::eVector},     {DTVector4, KVizProperty::eVector},
        {DTColor, KVizProperty::eColor},       {DTColorAndAlpha, KVizProperty::eColor},
        {DTMatrix, KVizProperty::eMatrix},     {DTEnum, KVizProperty::eList},
        {DTStringList, KVizProperty::eList},   {DTKString, KVizProperty::eUnidentified},
        {DTTime, KVizProperty::eUnidentified}, {DTLclTranslation, KVizProperty::eVector},
    };
    for (const Case& c : cases) {
        KVizProperty p(&manager, "p", c.type, "");
        EXPECT_EQ(p.GetPropertyType(), c.expected) << c.type.GetName();
        p.Destroy();
    }
    const char* names[] = {"Unidentified", "Bool", "Real", "Color", "Integer", "Vector", "Enum"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(KVizProperty::GetPropertyTypeName(i), names[i]);
    // The loop covers the valid codes 0 to 6. The neighbours on both sides, 7 and -1, must give
    // null and not read outside the table.
    EXPECT_EQ(KVizProperty::GetPropertyTypeName(7), nullptr);
    EXPECT_EQ(KVizProperty::GetPropertyTypeName(-1), nullptr);
}

TEST_F(KVizPropertyTest, FlagsAreMirroredOntoTheOlderProperty) {
    struct Case {
        int initial;
        int mask;
        bool set;
        int flags;
        bool olderAnimated;  // older state flag 8
        bool olderAnimatable, olderUser, older80;
    };
    // The flag bits land in different places on the older property: 1 goes to info flag 0x02, 2 to
    // 0x40, 4 to 0x80, and 8 to state flag 8. Bit 16 shows up in none of the four that are
    // checked. The row with 2 | 4 thus sets 0x40 and 0x80, and the next one, which clears 4 out of
    // 6, leaves just 0x40.
    const Case cases[] = {
        {0, 1, true, 1, false, true, false, false},
        {0, 8, true, 8, true, false, false, false},
        {8, 8, false, 0, false, false, false, false},
        {8, 1, true, 9, true, true, false, false},
        {1, 1, false, 0, false, false, false, false},
        {0, 2 | 4, true, 6, false, false, true, true},
        {6, 4, false, 2, false, false, true, false},
        {8, 0, true, 8, true, false, false, false},  // an empty mask only refreshes
        {0, 16, true, 16, false, false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        KVizProperty p = Add(("p" + std::to_string(n++)).c_str(), DTNumber);
        KProperty* older = p.GetKProperty();
        ASSERT_NE(older, nullptr);
        p.ModifyFlag(c.initial, true);
        // The second change must touch the bits in its mask and no others. From 8, setting 1 gives
        // 9, so the older property has to show both afterwards.
        p.ModifyFlag(c.mask, c.set);
        EXPECT_EQ(p.GetFlag(0x1f) ? 1 : 0, c.flags ? 1 : 0);
        // The bits are asked one by one because a mask with several bits is answered with true if
        // at least one is set, which would hide a wrong combination.
        for (int bit : {1, 2, 4, 8, 16}) EXPECT_EQ(p.GetFlag(bit), (c.flags & bit) != 0) << bit;
        EXPECT_EQ(older->HasFlag(8), c.olderAnimated);
        EXPECT_EQ(older->HasInfoFlag(0x02), c.olderAnimatable);
        EXPECT_EQ(older->HasInfoFlag(0x40), c.olderUser);
        EXPECT_EQ(older->HasInfoFlag(0x80), c.older80);
    }
    KVizProperty invalid;
    invalid.ModifyFlag(1, true);
    EXPECT_FALSE(invalid.GetFlag(1));
}

TEST_F(KVizPropertyTest, FlagsSetBeforeLinkingReachTheNewOlderProperty) {
    KVizProperty* p = Keep(new KVizProperty(mManager.get(), "pre", DTNumber, "Pre"));
    // There is no older property yet, so the flags can only be kept in the record here.
    // AddProperty makes the older property and has to pass them on, together with the label.
    p->ModifyFlag(KVizProperty::eAnimatable | KVizProperty::eUser | 4, true);
    mObject->AddProperty(p);
    KProperty* older = p->GetKProperty();
    ASSERT_NE(older, nullptr);
    EXPECT_TRUE(older->HasInfoFlag(0x02));
    // State flag 8 is expected although eAnimated is not in the mask. This differs from setting
    // bit 1 on a property that is already linked, where the flag table above expects state flag 8
    // to stay off.
    EXPECT_TRUE(older->HasFlag(8));
    EXPECT_TRUE(older->HasInfoFlag(0x40));
    EXPECT_TRUE(older->HasInfoFlag(0x80));
    EXPECT_STREQ(older->GetLabel(), "Pre");
}

TEST_F(KVizPropertyTest, EnumItemsOnEnumAndStringListProperties) {
    KVizProperty item = Add("e", DTEnum);
    KVizProperty list = Add("l", DTStringList);
    KVizProperty number = Add("n", DTNumber);
    for (KVizProperty* p : {&item, &list}) {
        EXPECT_EQ(p->GetEnumCount(), 0);
        EXPECT_EQ(p->GetEnumValue(0), nullptr);
        // AddEnumValue answers the index of the new item, so the first gives 0 and the second 1.
        // The result -1 is reserved for properties that take no items, such as the number below.
        EXPECT_EQ(p->AddEnumValue("zero"), 0);
        EXPECT_EQ(p->AddEnumValue("one"), 1);
        EXPECT_EQ(p->GetEnumCount(), 2);
        EXPECT_STREQ(p->GetEnumValue(1), "one");
        EXPECT_EQ(p->GetEnumValue(-1), nullptr);
        EXPECT_EQ(p->GetEnumValue(2), nullptr);
    }
    // On a linked property the items reach the older one as they are added, with the same index.
    EXPECT_STREQ(item.GetKProperty()->GetEnumItem(1), "one");
    EXPECT_EQ(number.AddEnumValue("x"), -1);
    EXPECT_EQ(number.GetEnumValue(0), nullptr);
    // Items added before linking are copied to the older property.
    KVizProperty* early = Keep(new KVizProperty(mManager.get(), "early", DTEnum, ""));
    early->AddEnumValue("a");
    early->AddEnumValue("b");
    mObject->AddProperty(early);
    ASSERT_NE(early->GetKProperty(), nullptr);
    EXPECT_STREQ(early->GetKProperty()->GetEnumItem(1), "b");
}

// ---- creation and destruction ------------------------------------------------------------------

TEST_F(KVizPropertyTest, CreateReusesAPropertyOfTheSameName) {
    KVizProperty first = KVizProperty::Create(mObject, "Size", DTNumber, "");
    KVizProperty again = KVizProperty::Create(mObject, "Size", DTBool, "");  // other data type
    EXPECT_EQ(again, first);
    // The property found by name wins: the DTBool asked for is ignored, so a caller cannot take
    // the type it passed for the type it gets.
    EXPECT_EQ(again.GetPropertyDataType(), DTNumber);
    KVizProperty forced = KVizProperty::Create(mObject, "Size", DTBool, "", true);
    EXPECT_NE(forced, first);
    EXPECT_EQ(mObject->GetPropertyCount(), 2);
    // With two properties of one name, the lookup gives the one added first. The forced one is
    // reachable through its own handle.
    EXPECT_EQ(mObject->FindProperty("Size"), first);
    // The older properties are kept apart by number.
    EXPECT_STRNE(forced.GetKProperty()->GetName(), first.GetKProperty()->GetName());
    EXPECT_FALSE(KVizProperty::Create(nullptr, "Size", DTNumber, "").IsValid());
}

TEST_F(KVizPropertyTest, CreateDynamicBindsAMemberHandle) {
    KVizTypedProperty<double> member;
    member.CreateDynamic(mObject, "Dyn", DTNumber, "");
    ASSERT_TRUE(member.IsValid());
    EXPECT_TRUE(member.GetFlag(KVizProperty::eDynamic));
    EXPECT_EQ(mObject->FindProperty("Dyn"), member);
    member.Set(4.0);
    EXPECT_EQ(mObject->FindProperty("Dyn").GetDouble(), 4.0);
    // A second member binds to the same property; no new one is made.
    KVizTypedProperty<double> other;
    other.CreateDynamic(mObject, "Dyn", DTNumber, "");
    EXPECT_EQ(other, member);
    EXPECT_EQ(mObject->GetPropertyCount(), 1);
    // An existing property found by CreateDynamic keeps its own flags.
    KVizProperty created = KVizProperty::Create(mObject, "Plain", DTNumber, "");
    KVizProperty bound;
    bound.CreateDynamic(mObject, "Plain", DTNumber, "");
    EXPECT_EQ(bound, created);
    // CreateDynamic marks a property as eDynamic when it makes it, not when it merely finds it, so
    // this flag does not tell whether a handle was bound that way.
    EXPECT_FALSE(bound.GetFlag(KVizProperty::eDynamic));
    KVizProperty untouched;
    untouched.CreateDynamic(nullptr, "x", DTNumber, "");
    EXPECT_FALSE(untouched.IsValid());
    // Destroying through a copy leaves the member handle itself alone (it is not deleted).
    KVizProperty(member).Destroy();
    // The object had two properties, and the one still there is "Plain"; "Dyn" is gone although
    // Destroy was called on a temporary copy of its handle.
    EXPECT_EQ(mObject->GetPropertyCount(), 1);
}

TEST_F(KVizPropertyTest, DestroyRemovesThePropertyAndItsOlderMirror) {
    KVizProperty p = Add("gone", DTNumber);
    KObject* mirror = mObject->GetInternalObjectImpl();
    // The mirror may have older properties of its own, so the test compares with the count before
    // the destruction and not with zero.
    const int olderCount = mirror->GetPropertyCount();
    KVizProperty copy = p;
    copy.Destroy();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(mObject->GetPropertyCount(), 0);
    EXPECT_EQ(mirror->GetPropertyCount(), olderCount - 1);
    EXPECT_EQ(mirror->FindProperty("gone"), nullptr);
    KVizProperty().Destroy();  // the invalid handle is left alone
    // Standalone properties from the class allocator.
    KVizPlug* allocated = KVizProperty::Allocate(mManager.get(), "alloc");
    ASSERT_NE(allocated, nullptr);
    EXPECT_TRUE(allocated->Is(KVizProperty::ClassId));
    // A property cannot be turned into an object of another class: the change is refused and the
    // class id stays as it was.
    EXPECT_FALSE(allocated->SetRuntimeClassId(KVizObject::ClassId));
    EXPECT_EQ(allocated->GetRuntimeClassId(), KVizProperty::ClassId);
    EXPECT_STREQ(static_cast<KVizProperty*>(allocated)->GetName().Buffer(), "alloc");
    allocated->Destroy();
}

TEST_F(KVizPropertyTest, WrappingAnOlderProperty) {
    KVizObject_internal* mirror = mObject->GetInternalObjectImpl();
    // No data type is given for the older property, so the wrapper has just the type code to
    // choose its own data type by.
    KProperty* older = mirror->NewProperty("Wrapped", eKPropertyString, nullptr, false, true);
    ASSERT_NE(older, nullptr);
    older->SetLabel("Label");
    older->SetMinMax(1, 2);
    older->ModifyInfoFlag(0x80, true);
    older->ModifyFlag(8, true);
    older->GetEnumList()->Add("first");
    older->GetEnumList()->Add("second");
    older->SetValueFromString("content");
    // The wrapper takes over the state the older property has at this moment, which is why the
    // label, limits, flags, items and text are set before this call.
    KVizProperty* wrapped = KVizProperty::NewFromInternal(mManager.get(), older);
    // By the older type code.
    EXPECT_EQ(wrapped->GetPropertyDataType(), mManager->FindPropertyDataType("KString"));
    EXPECT_STREQ(wrapped->GetName().Buffer(), "Wrapped");
    EXPECT_STREQ(wrapped->GetLabel().Buffer(), "Label");
    EXPECT_EQ(wrapped->GetMinLimit(), 1);
    EXPECT_EQ(wrapped->GetMaxLimit(), 2);
    EXPECT_EQ(wrapped->GetFlag(0x1f), true);
    EXPECT_FALSE(wrapped->GetFlag(KVizProperty::eAnimatable));
    EXPECT_TRUE(wrapped->GetFlag(KVizProperty::eUser));
    EXPECT_TRUE(wrapped->GetFlag(4));
    EXPECT_TRUE(wrapped->GetFlag(KVizProperty::eAnimated));
    // The items are taken over although the property is a text and not an enum.
    EXPECT_EQ(wrapped->GetEnumCount(), 2);
    EXPECT_TRUE(wrapped->IsKProperty(older));
    EXPECT_FALSE(wrapped->IsKProperty(nullptr));
    EXPECT_STREQ(wrapped->GetString().Buffer(), "content");
    mObject->AddProperty(wrapped);  // stays linked to the wrapped property
    EXPECT_EQ(wrapped->GetKProperty(), older);
    KVizProperty* empty = KVizProperty::NewFromInternal(mManager.get(), nullptr);
    EXPECT_FALSE(empty->IsValid());
    // For a null older property the call still gives a handle, but one without a record. It was
    // not passed to Keep or added to an object, so the test deletes it directly.
    delete empty;
}

// A wrapper takes the type the data-type map holds for its older property's data type name at the
// time it is made: after the map's entry for the name is replaced, and after the name's text
// changes in place (the same address), as well as for a name asked for again unchanged. With the
// manager and without one, both of which ask the process-wide map.
TEST_F(KVizPropertyTest, AWrapperTakesTheTypeTheMapHoldsForTheNameNow) {
    // The map is process-wide: names of this test's own.
    char name[] = "zz wrapped type a";
    KDataType dataType(name, false);
    // Two separate records share the name "zz wrapped type a", so the handle a wrapper returns
    // tells which of them the map held when it was made.
    const KVizPropertyDataType first = KVizPropertyDataType::CreateRecord("zz wrapped type a", 4);
    const KVizPropertyDataType second = KVizPropertyDataType::CreateRecord("zz wrapped type a", 5);
    const KVizPropertyDataType other = KVizPropertyDataType::CreateRecord("zz wrapped type b", 2);
    ASSERT_TRUE(KVizDataTypeMapInsert("zz wrapped type a", first));
    ASSERT_TRUE(KVizDataTypeMapInsert("zz wrapped type b", other));
    KVizObject_internal* mirror = mObject->GetInternalObjectImpl();
    KProperty* older = mirror->NewProperty("typed", eKPropertyDouble, nullptr, false, true);
    ASSERT_NE(older, nullptr);
    older->SetDataType(&dataType);
    // A new wrapper is made for each question and destroyed afterwards, so the answer comes from a
    // fresh lookup and not from a wrapper made earlier. The older property survives this and is
    // wrapped again next time.
    auto typeOf = [&](KVizSdkManagerBase* manager) {
        KVizProperty* wrapped = KVizProperty::NewFromInternal(manager, older);
        EXPECT_NE(wrapped, nullptr);
        const KVizPropertyDataType type =
            wrapped ? wrapped->GetPropertyDataType() : KVizPropertyDataType();
        if (wrapped) wrapped->Destroy();
        return type;
    };
    KVizSdkManagerBase* const managers[] = {mManager.get(), nullptr};
    for (KVizSdkManagerBase* manager : managers) {
        SCOPED_TRACE(manager ? "with the manager" : "without a manager");
        // The previous round ended with the second record in the map and a "b" in the buffer. Both
        // are put back here, so the round without a manager starts from the same state as the
        // first.
        ASSERT_TRUE(KVizDataTypeMapInsert("zz wrapped type a", first));
        std::memcpy(name, "zz wrapped type a", sizeof name);
        EXPECT_EQ(typeOf(manager), first) << "first asked";
        EXPECT_EQ(typeOf(manager), first) << "asked again";
        ASSERT_TRUE(KVizDataTypeMapInsert("zz wrapped type a", second));
        EXPECT_EQ(typeOf(manager), second) << "entry replaced";
        // The array has 18 bytes with its terminator, so this is index 16, the last letter. The
        // name becomes "zz wrapped type b" at an unchanged address, which a lookup remembered by
        // address would miss.
        name[sizeof name - 2] = 'b';
        EXPECT_EQ(typeOf(manager), other) << "text changed in place";
    }
    // The data type goes with this test; the older property stays with the object.
    older->SetDataType(nullptr);
}

// An older property's limits, none set (0 and 100) or set, are the wrapper's, bit for bit; a
// limit set afterwards leaves the other one as it was.
TEST_F(KVizPropertyTest, AWrapperTakesTheOlderPropertysLimits) {
    struct Case {
        const char* name;
        double min, max;
    };
    const Case cases[] = {{"unset", 0.0, 100.0},     {"set", -1.5, 2.5},
                          {"set as unset", 0.0, 100.0}, {"negative zero", -0.0, 5.0},
                          {"zeros", 0.0, 0.0},        {"infinite", -kInf, kInf}};
    // Comparing with == would treat -0.0 and 0.0 as equal, so the limits are compared as 64-bit
    // patterns. Copying with memcpy is the well-defined way to get at those bits.
    auto bits = [](double value) {
        std::uint64_t out;
        std::memcpy(&out, &value, sizeof out);
        return out;
    };
    KVizObject_internal* mirror = mObject->GetInternalObjectImpl();
    for (const Case& c : cases) {
        KProperty* older = mirror->NewProperty(c.name, eKPropertyDouble, nullptr, false, true);
        ASSERT_NE(older, nullptr) << c.name;
        // The names are compared as texts, not as pointers. The "unset" row leaves the older
        // property's limits untouched, while "set as unset" stores the same 0 and 100 explicitly;
        // the wrapper must give the same result for both.
        if (c.name != std::string("unset")) older->SetMinMax(c.min, c.max);
        KVizProperty* wrapped = KVizProperty::NewFromInternal(mManager.get(), older);
        ASSERT_NE(wrapped, nullptr) << c.name;
        mObject->AddProperty(wrapped);
        EXPECT_EQ(bits(wrapped->GetMinLimit()), bits(c.min)) << c.name;
        EXPECT_EQ(bits(wrapped->GetMaxLimit()), bits(c.max)) << c.name;
        // Changing one limit must not write back a stale or converted value for the other. The
        // maximum is therefore checked again on both sides, bit for bit.
        wrapped->SetMinLimit(-7.0);
        EXPECT_EQ(wrapped->GetMinLimit(), -7.0) << c.name;
        EXPECT_EQ(bits(wrapped->GetMaxLimit()), bits(c.max)) << c.name;
        EXPECT_EQ(older->GetMin(), -7.0) << c.name;
        EXPECT_EQ(bits(older->GetMax()), bits(c.max)) << c.name;
    }
}

TEST_F(KVizPropertyTest, WritesReachTheOwnersTakes) {
    KVizProperty p = Add("watched", DTNumber);
    p.SetDouble(1.0);
    p.SetDouble(2.0);
    // The owner records a name for each change it is told about, so two writes give the same name
    // twice: notifications are not merged.
    EXPECT_EQ(mObject->mChangedProperties, (std::vector<std::string>{"watched", "watched"}));
    // A refused write tells nobody.
    KString text("x");
    EXPECT_FALSE(p.Set(&text, eVizValueString));
    EXPECT_EQ(mObject->mChangedProperties.size(), 2u);
    // The mirror's own notification path finds the property from its older one.
    mObject->GetInternalObjectImpl()->NotifyPropertyChanged(p.GetKProperty());
    EXPECT_EQ(mObject->mChangedProperties.size(), 3u);
}

TEST_F(KVizPropertyTest, InvalidHandleAnswersNothing) {
    KVizProperty invalid;
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.GetSdkManager(), nullptr);
    EXPECT_TRUE(invalid.GetName().IsEmpty());
    EXPECT_FALSE(invalid.SetDouble(1.0));
    EXPECT_EQ(invalid.GetDouble(), 0.0);
    EXPECT_EQ(invalid.GetObject(), nullptr);
    EXPECT_FALSE(invalid.LinkKProperty());
    EXPECT_FALSE(invalid.UnlinkKProperty());
    EXPECT_EQ(invalid.AddEnumValue("x"), -1);
    ConnectionEvent event{eVizAskAddSrc, nullptr, nullptr};
    EXPECT_FALSE(invalid.OnConnectionEvent(event));
    // Both calls must give the same address, so the function returns one shared handle. Callers
    // can therefore keep a reference to it.
    EXPECT_EQ(&KVizInvalidProperty(), &KVizInvalidProperty());
    EXPECT_FALSE(KVizInvalidProperty().IsValid());
}

}  // namespace
