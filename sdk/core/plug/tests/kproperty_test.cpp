/*
 * Exercises properties against an owner plug that logs what they send: type codes, typed, numeric
 * and text access, events, flags, limits, names, copies and references. A write sends code 20 to
 * the owner, stores the value or calls a bound setter, then sends 21, and the owner's answer to
 * the latter becomes the write's result. Tests usually clear the owner's log, act, and compare the
 * codes that follow. Many put a type code over a value of another C++ type with SetType, which
 * shows whether a result depends on the code, on the stored type or on both agreeing.
 */
#include "core/plug/kproperty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/plug/kdata_type.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kstring.h"
#include "core/support/kstring_list.h"

namespace {

// The two pointers are kept for identity and null checks only. What they point at may have changed
// or gone by the time a test looks, so anything to be read later has to be captured in text during
// the event.
struct RecordedEvent {
    int code;
    KPlug* emitter;
    void* a;
    void* b;
    std::string text;  // what the event's values read as when it was sent
};

// An owner plug that records the value and object events its properties send up, and can refuse
// one object event code.
class RecordingOwner : public KPlug {
public:
    std::vector<RecordedEvent> events;
    // The default matches none of the codes sent in these tests, so nothing is refused until a
    // test sets one.
    int refusedObjectEvent = -1;
    // Answers only the event after a write; the one before it is always accepted, so this owner
    // cannot stop a write.
    bool answerAfterSet = true;
    // Describes a value event's pointers at the moment the event is sent.
    std::string (*describe)(int code, void* a, void* b) = nullptr;

    // Describing happens inside the call because the pointers lead to the live old and new values.
    // Without a describe function the text stays empty.
    bool NotifyValueEvent(const KPlugEventChain*, int code, KPlug* emitter, void* a, void* b,
                          int) override {
        events.push_back({code, emitter, a, b, describe ? describe(code, a, b) : std::string()});
        return code == kPlugValueAfterSet ? answerAfterSet : true;
    }
    bool NotifyObjectEvent(const KPlugEventChain*, int code, KPlug* emitter, void* a, void* b,
                           int) override {
        // Only the rename events 27 and 28 are known to carry text pointers, new name first and
        // old name second; reading any other event's pointers as text would be invalid. The event
        // is logged before the answer is given, so a refused one shows up in the log too.
        std::string text;
        if (code == 27 || code == 28) {
            text = std::string(static_cast<const char*>(a)) + "|" +
                   (b ? static_cast<const char*>(b) : "<null>");
        }
        events.push_back({code, emitter, a, b, text});
        return code != refusedObjectEvent;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const RecordedEvent& e : events) codes.push_back(e.code);
        return codes;
    }
};

template <class T>
KPropertyTemplate<T>* Create(RecordingOwner& owner, const char* name, bool user = false) {
    // After the name come the data type, the user mark, the reference target and the starting
    // state flags. A null data type leaves the choice to the type code.
    return new KPropertyTemplate<T>(&owner, name, nullptr, user, nullptr, 0);
}

// Owns properties made on a recording owner and destroys them before it.
struct PropertyFixture : ::testing::Test {
    RecordingOwner owner;
    // Everything listed here is destroyed in TearDown, so a test must not destroy such a property
    // itself.
    std::vector<KProperty*> made;

    template <class T>
    KPropertyTemplate<T>* Make(const char* name, bool user = false) {
        KPropertyTemplate<T>* property = Create<T>(owner, name, user);
        made.push_back(property);
        return property;
    }
    // Runs while owner is still alive, so events sent during destruction have a receiver. Going
    // backwards removes later properties, which may refer to earlier ones, first. Properties
    // declared as locals in a test body are already gone by now.
    void TearDown() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Destroy();
    }
};

using KPropertyTest = PropertyFixture;

TEST(KPropertyTypes, TypeNamesReadBackToTheirCodes) {
    // The position in the array is the type code, so the order matters: "Reference" must sit at 17
    // and "Matrix4x4" at 18.
    const char* const names[] = {"unknown",   "int",        "bool",      "float",    "double",
                                 "charptr",   "enum",       "KTime",     "KString",  "object",
                                 "event",     "stringlist", "Vector4D",  "Vector3D", "ColorRGB",
                                 "ColorRGBA", "Action",     "Reference", "Matrix4x4"};
    for (int code = 0; code < 19; ++code) {
        EXPECT_EQ(KPropertyTypeFromName(names[code]), code) << names[code];
        EXPECT_STREQ(KPropertyTypeName(code), names[code]);
    }
    // Lookup is exact in case, length and spacing. A miss gives 0, the same code as "unknown", so
    // the result alone cannot tell the two apart.
    for (const char* other : {"Int", "matrix4x4", "Vector", "", "double "}) {
        EXPECT_EQ(KPropertyTypeFromName(other), 0) << other;
    }
    EXPECT_EQ(KPropertyTypeFromName(nullptr), 0);
}

TEST_F(KPropertyTest, TemplateClassesCarryTheirTypeCodesAndInitialValues) {
    EXPECT_EQ(Make<int>("i")->GetType(), 1);
    EXPECT_EQ(Make<bool>("b")->GetType(), 2);
    EXPECT_EQ(Make<double>("d")->GetType(), 4);
    EXPECT_EQ(Make<KTime>("t")->GetType(), 7);
    EXPECT_EQ(Make<KString>("s")->GetType(), 8);
    EXPECT_EQ(Make<KObject*>("o")->GetType(), 9);
    EXPECT_EQ(Make<KProperty*>("r")->GetType(), 17);

    const struct {
        KProperty* property;
        int type;
        double initial[4];
        const char* dataType;
    } vectors[] = {
        {Make<KgeTVector>("v"), 13, {0, 0, 0, 1}, "Vector"},
        {Make<KgeRGBVector>("c"), 14, {0, 0, 0, 1}, "Color"},
        {Make<KgeRGBAVector>("a"), 15, {0, 0, 0, 0}, "ColorAndAlpha"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.type);
        EXPECT_EQ(v.property->GetType(), v.type);
        // The nines differ from every expected component, so a component that Get failed to write
        // would show. Vectors and RGB colors start with 1 in the fourth place, RGBA colors with 0.
        double value[4] = {9, 9, 9, 9};
        v.property->Get(value);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(value[i], v.initial[i]);
        EXPECT_EQ(v.property->GetDataType(), KDataType::Find(v.dataType));
    }
    KPropertyTemplate<KgeMatrix>* matrix = Make<KgeMatrix>("m");
    EXPECT_EQ(matrix->GetType(), 18);
    // A new matrix is the identity: 1 where row equals column, 0 elsewhere.
    const KgeMatrix m = matrix->GetValue();
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) EXPECT_EQ(m[row][col], row == col ? 1.0 : 0.0);
    }
    EXPECT_EQ(matrix->GetDataType(), KDataType::Find("Matrix"));
}

TEST_F(KPropertyTest, DataTypeIsTheGivenOneElseTheTypeCodesDefault) {
    const struct {
        int type;
        const char* dataType;  // null: none
    } defaults[] = {{0, nullptr},   {1, nullptr},  {2, nullptr},          {4, "Number"},
                    {6, nullptr},   {7, "Time"},   {8, nullptr},          {12, "Vector4"},
                    {13, "Vector"}, {14, "Color"}, {15, "ColorAndAlpha"}, {16, nullptr},
                    {17, nullptr},  {18, "Matrix"}};
    // A single int property walks through all the codes, so the default data type must be worked
    // out from the current code and not fixed at creation.
    KPropertyTemplate<int>* property = Make<int>("p");
    for (const auto& d : defaults) {
        property->SetType(d.type);
        EXPECT_EQ(property->GetDataType(), d.dataType ? KDataType::Find(d.dataType) : nullptr)
            << d.type;
    }
    // An explicitly given data type wins: a double would otherwise report "Number".
    KDataType* intensity = KDataType::Find("Intensity");
    KPropertyTemplate<double> given(&owner, "given", intensity, false, nullptr, 0);
    EXPECT_EQ(given.GetDataType(), intensity);
}

TEST_F(KPropertyTest, CreatedPropertiesCopyTheirNameWithoutQuotes) {
    char name[] = "Say \"hello\"";
    KPropertyTemplate<int> property(&owner, name, nullptr, true, nullptr, 0x8);
    // Changing the caller's buffer after construction proves that the property reads its own copy.
    name[0] = 'X';
    EXPECT_STREQ(property.GetName(), "Say hello");
    EXPECT_TRUE(property.HasInfoFlag(kPropertyNameOwned));
    EXPECT_TRUE(property.IsOwned());
    EXPECT_TRUE(property.IsUser());
    // The last constructor argument becomes the state flags as it is, apart from the info flags
    // that record name ownership and the like.
    EXPECT_EQ(property.GetStateFlags(), 0x8u);
    EXPECT_EQ(property.GetOwner(), &owner);
    EXPECT_EQ(property.GetMin(), 0.0);
    EXPECT_EQ(property.GetMax(), 100.0);
    EXPECT_FALSE(Make<int>("plain")->IsUser());
}

TEST_F(KPropertyTest, NameOwnershipSurvivesRenamesAndFlagChanges) {
    KPropertyTemplate<int> property(&owner, "Copied", nullptr, false, nullptr, 0);
    // Handing the property its own copied name back must not leave it pointing at freed text.
    property.SetNameAndType(property.GetName(), eKPropertyDouble);
    EXPECT_STREQ(property.GetName(), "Copied");
    // Callers cannot take over, or drop, the ownership of the name's copy.
    property.ModifyInfoFlag(kPropertyNameOwned, false);
    EXPECT_TRUE(property.HasInfoFlag(kPropertyNameOwned));
    // The property will keep this very pointer, so the array has to outlive it; static storage
    // sees to that. The check below compares addresses, not text.
    static const char kBorrowed[] = "Borrowed";
    property.SetNameAndType(kBorrowed, eKPropertyInt);
    EXPECT_EQ(property.GetName(), kBorrowed);
    // Were the flag accepted, the property would claim a static array as a copy it has to free.
    property.ModifyInfoFlag(kPropertyNameOwned, true);
    EXPECT_FALSE(property.HasInfoFlag(kPropertyNameOwned));
    // SetOwnedName copies even text the property already points at: the characters stay the same
    // while the address differs.
    property.GetInfo().SetOwnedName(property.GetName());
    EXPECT_STREQ(property.GetName(), "Borrowed");
    EXPECT_NE(property.GetName(), kBorrowed);
}

TEST_F(KPropertyTest, TypeCodesKeepTheirValue) {
    KPropertyTemplate<int> property;
    // Codes are neither clamped nor checked against the known range, so 1000 and -7 come back
    // unchanged.
    for (int type : {0, int{eKPropertyMatrix4x4}, 1000, -7}) {
        property.SetType(type);
        EXPECT_EQ(property.GetType(), type);
    }
}

TEST_F(KPropertyTest, BoundPropertiesPointAtTheCallersName) {
    static const char kName[] = "Bound";
    KPropertyTemplate<double> property;
    EXPECT_EQ(property.GetType(), 4);
    // Init takes the name pointer without copying, so the name must live as long as the property.
    // The type code 4 was there before, set by the template class.
    property.Init(kName, &owner, nullptr, nullptr);
    EXPECT_EQ(property.GetName(), kName);
    EXPECT_EQ(property.GetOwner(), &owner);
    EXPECT_FALSE(property.HasInfoFlag(kPropertyNameOwned));
    property.SetNameAndType("Other", 3);
    EXPECT_STREQ(property.GetName(), "Other");
    EXPECT_EQ(property.GetType(), 3);
}

// Reads the event pointers as doubles, so it may be installed only while double properties send
// events. The second pointer is read just for the event before a write, since the one after it
// carries null.
std::string DescribeDoubleWrite(int code, void* a, void* b) {
    std::string text = std::to_string(*static_cast<double*>(a));
    if (code == kPlugValueBeforeSet) text += " over " + std::to_string(*static_cast<double*>(b));
    return text;
}

TEST_F(KPropertyTest, EveryWriteIsBracketedByValueEvents) {
    KPropertyTemplate<double>* property = Make<double>("d");
    owner.describe = DescribeDoubleWrite;
    // Drops whatever creation sent, so the four entries counted below belong to the two writes.
    owner.events.clear();
    EXPECT_TRUE(property->SetValue(2.5));
    EXPECT_TRUE(property->SetValue(2.5));  // an unchanged value is still written
    ASSERT_EQ(owner.events.size(), 4u);
    // Before a write the event shows the new value and the one it replaces: 2.5 over 0 first, then
    // 2.5 over 2.5. That requires the event to go out before the value is stored.
    const char* const expected[] = {"2.500000 over 0.000000", "2.500000", "2.500000 over 2.500000",
                                    "2.500000"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(owner.events[i].code, i % 2 == 0 ? 20 : 21);
        EXPECT_EQ(owner.events[i].emitter, property);
        EXPECT_EQ(owner.events[i].text, expected[i]);
        if (i % 2 == 1) {
            EXPECT_EQ(owner.events[i].b, nullptr);
        }
    }
    // A false answer after the write becomes the result of SetValue but undoes nothing: 3.0 is
    // already stored and stays.
    owner.answerAfterSet = false;
    EXPECT_FALSE(property->SetValue(3.0));
    EXPECT_EQ(property->GetValue(), 3.0);
}

TEST_F(KPropertyTest, TypedWritesOfEveryKindSendTheirEvents) {
    struct Write {
        KProperty* property;
        // Set takes an untyped pointer, so each entry must point at exactly the type its property
        // holds.
        const void* value;
    };
    const int i = 7;
    const bool b = true;
    const double d = -1.25;
    const KTime t(KTime::kTicksPerSecond);
    const KString s("text");
    const KgeTVector v{{1, 2, 3, 1}};
    const KgeMatrix m{};
    // An object property's value is itself a pointer, so Set gets the address of this variable and
    // not the object's address.
    KObject* const o = nullptr;
    const Write writes[] = {
        {Make<int>("i"), &i},       {Make<bool>("b"), &b},     {Make<double>("d"), &d},
        {Make<KTime>("t"), &t},     {Make<KString>("s"), &s},  {Make<KgeTVector>("v"), &v},
        {Make<KgeMatrix>("m"), &m}, {Make<KObject*>("o"), &o},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.property->GetName());
        owner.events.clear();
        EXPECT_TRUE(w.property->Set(w.value));
        EXPECT_EQ(owner.Codes(), (std::vector<int>{20, 21}));
    }
    KString back;
    // Indexes 4 and 5 are the string and vector rows of the table above, so reordering it means
    // changing them too.
    writes[4].property->Get(&back);
    EXPECT_STREQ(back.Buffer(), "text");
    KgeTVector vectorBack;
    writes[5].property->Get(&vectorBack);
    EXPECT_EQ(vectorBack[2], 3.0);
}

// Init takes plain function pointers, which cannot carry a fixture along, so the getter and setter
// share static state. It outlives a single test and has to be reset before use.
struct BoundState {
    static double sOwnerValue;
    static std::vector<double> sSetterCalls;
    static double Get(KPlug*) { return sOwnerValue; }
    static void Set(KPlug*, const double& value) { sSetterCalls.push_back(value); }
};
double BoundState::sOwnerValue = 0;
std::vector<double> BoundState::sSetterCalls;

TEST_F(KPropertyTest, BoundPropertiesReadAndWriteThroughTheirOwner) {
    KPropertyTemplate<double> property;
    property.Init("Live", &owner, &BoundState::Get, &BoundState::Set);
    BoundState::sOwnerValue = 4.5;
    BoundState::sSetterCalls.clear();

    // The getter's answer shows without any write, and is kept as the stored value.
    KString text;
    property.ToString(text);
    EXPECT_STREQ(text.Buffer(), "4.500000");
    EXPECT_EQ(property.GetAsDouble(), 4.5);
    // Reading filled this in; no write took place. The text and numeric reads above went through
    // the getter, which left its 4.5 behind.
    EXPECT_EQ(property.GetStoredValue(), 4.5);

    // A write goes to the setter, leaves the stored value, and still sends both events.
    owner.events.clear();
    EXPECT_TRUE(property.SetValue(8.0));
    EXPECT_EQ(BoundState::sSetterCalls, (std::vector<double>{8.0}));
    // The setter only logs 8.0 and does not touch sOwnerValue, so the stored value is still the
    // 4.5 of the last read.
    EXPECT_EQ(property.GetStoredValue(), 4.5);
    EXPECT_EQ(owner.Codes(), (std::vector<int>{20, 21}));
}

// Conversion depends on the type code. Writing 7.9 or -7.9 to an int drops the fraction, giving 7
// and -7. A bool takes 0.5 as false but 3.0 and -1.0 as true. Doubles refuse integer access: after
// writing 2.75, GetAsInt gives 0 and not 2. Text refuses numbers altogether.
TEST_F(KPropertyTest, NumericAccessFollowsTheTypeCode) {
    KPropertyTemplate<int>* integer = Make<int>("int");
    KPropertyTemplate<int>* enumeration = Make<int>("enum");
    enumeration->SetType(6);
    KPropertyTemplate<bool>* flag = Make<bool>("bool");
    KPropertyTemplate<bool>* action = Make<bool>("action");
    action->SetType(16);
    KPropertyTemplate<double>* real = Make<double>("double");
    KPropertyTemplate<double>* single = Make<double>("float");
    single->SetType(3);
    KPropertyTemplate<KString>* text = Make<KString>("text");

    const struct {
        KProperty* property;
        double written;
        int asInt;
        double asDouble;
        bool handled;
    } cases[] = {
        {integer, 7.9, 7, 7.0, true},     {integer, -7.9, -7, -7.0, true},
        {enumeration, 2.2, 2, 2.0, true}, {flag, 0.5, 0, 0.0, true},
        {flag, 3.0, 1, 1.0, true},        {action, -1.0, 1, 1.0, true},
        {real, 2.75, 0, 2.75, true},      {single, -0.5, 0, -0.5, true},
        {text, 5.0, 0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property->GetName()) + " " + std::to_string(c.written));
        EXPECT_EQ(c.property->SetAsDouble(c.written), c.handled);
        EXPECT_EQ(c.property->GetAsInt(), c.asInt);
        EXPECT_EQ(c.property->GetAsDouble(), c.asDouble);
        // A single number fills just the first slot, and an unhandled property fills none. The
        // nines show which slots were left alone.
        double out[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.property->GetAsDoubles(out), c.handled);
        EXPECT_EQ(out[0], c.handled ? c.asDouble : 9.0);
        EXPECT_EQ(out[1], 9.0);
    }
    EXPECT_TRUE(integer->SetAsInt(12));
    EXPECT_EQ(integer->GetValue(), 12);
    // An integer write to a double property is refused, and the 2.75 from the table stays.
    EXPECT_FALSE(real->SetAsInt(3));
    EXPECT_EQ(real->GetValue(), 2.75);
    EXPECT_TRUE(integer->SetAsDouble(1e300));  // saturates instead of overflowing
    EXPECT_EQ(integer->GetValue(), 2147483647);
    EXPECT_TRUE(integer->SetAsDouble(-1e300));
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value has no
    // plain int literal.
    EXPECT_EQ(integer->GetValue(), -2147483647 - 1);
    // NaN has no integer counterpart and is stored as 0. The property held the lowest int before,
    // so the 0 can only come from this write.
    EXPECT_TRUE(integer->SetAsDouble(std::nan("")));
    EXPECT_EQ(integer->GetValue(), 0);
}

// A read or write goes through only if the stored type fits the type code. Otherwise a double code
// over a bool would move eight bytes through one, and a vector code over an int would read four
// doubles out of it. Writes are refused, GetAsDouble and GetAsInt give 0, and output arrays stay
// untouched.
TEST_F(KPropertyTest, AMismatchedTypeCodeNeverMovesTheWrongBytes) {
    KPropertyTemplate<bool>* flag = Make<bool>("flag");
    flag->SetType(4);  // a double type code over a one-byte value
    EXPECT_FALSE(flag->SetAsDouble(1.0));
    EXPECT_EQ(flag->GetAsDouble(), 0.0);
    EXPECT_FALSE(flag->SetValueFromString("2.5"));
    KPropertyTemplate<double>* real = Make<double>("real");
    real->SetType(1);
    EXPECT_FALSE(real->SetAsInt(5));
    EXPECT_EQ(real->GetAsInt(), 0);
    KPropertyTemplate<int>* integer = Make<int>("int");
    integer->SetType(13);
    double out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(integer->GetAsDoubles(out));
    EXPECT_EQ(out[0], 9.0);
}

TEST_F(KPropertyTest, VectorsAndAnimatablePropertiesMoveAllTheirDoubles) {
    KPropertyTemplate<KgeRGBVector>* color = Make<KgeRGBVector>("color");
    const double in[4] = {0.25, 0.5, 0.75, 1.0};
    EXPECT_TRUE(color->SetAsDoubles(in));
    double out[4] = {};
    EXPECT_TRUE(color->GetAsDoubles(out));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], in[i]);

    KPropertyTemplate<double>* animated = Make<double>("animated");
    animated->ModifyInfoFlag(kPropertyAnimatable, true);
    // An animatable double takes part in the array calls too, but it has room for one number, so
    // only the first, 0.25, is stored.
    EXPECT_TRUE(animated->SetAsDoubles(in));
    EXPECT_EQ(animated->GetValue(), 0.25);
}

TEST_F(KPropertyTest, TextForms) {
    KPropertyTemplate<int>* integer = Make<int>("i");
    integer->SetValue(-42);
    KPropertyTemplate<bool>* flag = Make<bool>("b");
    KPropertyTemplate<bool>* action = Make<bool>("a");
    action->SetType(16);
    action->SetValue(true);
    KPropertyTemplate<double>* real = Make<double>("d");
    real->SetValue(1.0 / 3.0);
    KPropertyTemplate<KString>* text = Make<KString>("s");
    text->SetValue("hello world");
    KPropertyTemplate<KgeTVector>* vector = Make<KgeTVector>("v");
    // The fourth component, 7, must not appear in the text: vectors print three components, colors
    // all four.
    vector->SetValue(KgeTVector{{1, 2.5, -3, 7}});
    KPropertyTemplate<KgeRGBVector>* rgb = Make<KgeRGBVector>("rgb");
    KPropertyTemplate<KgeRGBAVector>* rgba = Make<KgeRGBAVector>("rgba");
    KPropertyTemplate<KTime>* time = Make<KTime>("t");
    // Time prints as a whole number with 30 steps to the second, so two seconds read "60".
    time->SetValue(KTime(2 * KTime::kTicksPerSecond));
    KPropertyTemplate<KObject*>* object = Make<KObject*>("o");
    KPropertyTemplate<KObject*>* objectList = Make<KObject*>("ol");
    // With a null object, this flag alone decides between "ObjectList!" and "Object!".
    objectList->ModifyInfoFlag(kPropertyObjectList, true);
    KPropertyTemplate<KgeMatrix>* matrix = Make<KgeMatrix>("m");
    KPropertyTemplate<KProperty*>* reference = Make<KProperty*>("r");
    KPropertyTemplate<int>* unknown = Make<int>("u");
    unknown->SetType(0);
    KPropertyTemplate<int>* event = Make<int>("e");
    event->SetType(10);
    KPropertyTemplate<int>* vector4 = Make<int>("v4");
    vector4->SetType(12);  // a vector type code over an int: the default components print

    const struct {
        KProperty* property;
        const char* text;
    } cases[] = {
        {integer, "-42"},
        {flag, "False"},
        {action, "True"},
        {real, "0.333333"},
        {text, "hello world"},
        {vector, "{1.000000,2.500000,-3.000000}"},
        {rgb, "{0.000000,0.000000,0.000000,1.000000}"},
        {rgba, "{0.000000,0.000000,0.000000,0.000000}"},
        {time, "60"},
        {object, "Object!"},
        {objectList, "ObjectList!"},
        {matrix, "?"},
        {reference, "?"},
        {unknown, "?"},
        {event, "?"},
        {vector4, "{0.000000,0.000000,0.000000,1.000000}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property->GetName());
        // Starting from old text shows that ToString replaces the string and does not append to
        // it.
        KString out("stale");
        c.property->ToString(out);
        EXPECT_STREQ(out.Buffer(), c.text);
    }
}

TEST_F(KPropertyTest, ReadingTextsWithTheirRejectedSpellings) {
    KPropertyTemplate<int>* integer = Make<int>("i");
    KPropertyTemplate<bool>* flag = Make<bool>("b");
    KPropertyTemplate<double>* real = Make<double>("d");
    KPropertyTemplate<KString>* text = Make<KString>("s");
    KPropertyTemplate<KTime>* time = Make<KTime>("t");
    KPropertyTemplate<int>* enumeration = Make<int>("e");
    enumeration->SetType(6);
    KPropertyTemplate<KgeTVector>* vector = Make<KgeTVector>("v");
    KPropertyTemplate<bool>* action = Make<bool>("a");
    action->SetType(16);

    // Rows run in order on shared properties, so a refused text must print what an earlier row
    // left: "yes" still shows the "True" set before it. Numbers are read as far as they go, "
    // -7xyz" giving -7 and "abc" giving 0, both accepted. Booleans ignore case but must match the
    // whole word, so "true " with its trailing space is refused. The enum prints nothing because
    // its list is empty.
    const struct {
        KProperty* property;
        const char* text;
        bool accepted;
        const char* printedAfter;
    } cases[] = {
        {integer, "12", true, "12"},
        {integer, "  -7xyz", true, "-7"},
        {integer, "abc", true, "0"},
        {flag, "TRUE", true, "True"},
        {flag, "fAlSe", true, "False"},
        {flag, "True", true, "True"},
        {flag, "yes", false, "True"},
        {flag, "1", false, "True"},
        {flag, "true ", false, "True"},
        {real, "2.5e1", true, "25.000000"},
        {real, "junk", true, "0.000000"},
        {text, "any text", true, "any text"},
        {text, "", true, ""},
        {time, "90", true, "90"},
        {enumeration, "1", false, ""},
        {vector, "{1,2,3}", false, "{0.000000,0.000000,0.000000}"},
        {action, "true", false, "False"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property->GetName()) + " '" + c.text + "'");
        owner.events.clear();
        EXPECT_EQ(c.property->SetValueFromString(c.text), c.accepted);
        // Accepted text is a normal write with its two events; refused text sends none, not even
        // the one before the write.
        EXPECT_EQ(owner.Codes().size(), c.accepted ? 2u : 0u);
        KString out;
        c.property->ToString(out);
        EXPECT_STREQ(out.Buffer(), c.printedAfter);
    }
    // Null is refused, unlike the empty text, which is a valid value for a string property.
    EXPECT_FALSE(integer->SetValueFromString(nullptr));
}

TEST_F(KPropertyTest, PrintedValuesReadBackUnchanged) {
    KPropertyTemplate<int>* integer = Make<int>("i");
    KPropertyTemplate<bool>* flag = Make<bool>("b");
    KPropertyTemplate<double>* real = Make<double>("d");
    KPropertyTemplate<KString>* text = Make<KString>("s");
    KPropertyTemplate<KTime>* time = Make<KTime>("t");
    // The lowest int tests that reading does not overflow on its way to the negative number.
    integer->SetValue(-2147483647 - 1);
    flag->SetValue(true);
    // Chosen to survive printing with six decimals; a value such as one third would come back
    // shortened to 0.333333.
    real->SetValue(-1234.5);
    text->SetValue("round trip");
    time->SetValue(KTime(-3 * KTime::kTicksPerSecond));
    // Compares text with text for every type; the exact values of the int and the time are checked
    // after the loop.
    for (KProperty* property : std::vector<KProperty*>{integer, flag, real, text, time}) {
        SCOPED_TRACE(property->GetName());
        KString printed;
        property->ToString(printed);
        ASSERT_TRUE(property->SetValueFromString(printed.Buffer()));
        KString again;
        property->ToString(again);
        EXPECT_STREQ(again.Buffer(), printed.Buffer());
    }
    EXPECT_EQ(integer->GetValue(), -2147483647 - 1);
    EXPECT_EQ(time->GetValue(), KTime(-3 * KTime::kTicksPerSecond));
}

TEST_F(KPropertyTest, TextTypePropertiesKeepTheirOwnCopy) {
    KPropertyTemplate<KString>* text = Make<KString>("charptr");
    // Type 5 is put over a KString value, which gives the property storage of its own for the
    // text.
    text->SetType(5);
    char buffer[] = "caller text";
    EXPECT_TRUE(text->SetValueFromString(buffer));
    // Both texts have 11 characters plus the terminator, so the new one exactly fits the buffer. A
    // longer replacement would write past its end.
    std::strcpy(buffer, "overwritten");
    KString out;
    text->ToString(out);
    EXPECT_STREQ(out.Buffer(), "caller text");
}

// GetEnumItem has to hand over the same index twice; if the two differ, or lie outside 0 and 1,
// the answer is null. The names are static because the caller goes on using the returned pointer.
const char* EnumName(KPlug*, int index, int sameIndex, KProperty*) {
    static const char* const kNames[] = {"Zero", "One"};
    return index == sameIndex && index >= 0 && index < 2 ? kNames[index] : nullptr;
}

TEST_F(KPropertyTest, EnumItemsComeFromTheListOrTheCallback) {
    KPropertyTemplate<int>* listed = Make<int>("listed");
    listed->SetType(6);
    EXPECT_EQ(listed->GetEnumItem(0), nullptr);
    listed->GetEnumList()->Add("Red");
    listed->GetEnumList()->Add("Green");
    const struct {
        int index;
        const char* item;
    } items[] = {{0, "Red"}, {1, "Green"}, {2, nullptr}, {-1, nullptr}};
    for (const auto& c : items) {
        const char* item = listed->GetEnumItem(c.index);
        if (c.item) {
            EXPECT_STREQ(item, c.item);
        } else {
            EXPECT_EQ(item, nullptr) << c.index;
        }
    }
    // For type 6 the value is an index into the list, so 1 prints as the second item, "Green".
    listed->SetValue(1);
    KString text;
    listed->ToString(text);
    EXPECT_STREQ(text.Buffer(), "Green");

    KPropertyTemplate<int>* called = Make<int>("called");
    called->SetType(6);
    called->SetEnumCallback(&EnumName);
    EXPECT_TRUE(called->HasInfoFlag(kPropertyEnumCallback));
    EXPECT_STREQ(called->GetEnumItem(1), "One");
    // Removing the callback also clears its flag, and lookups go back to the property's own list.
    // That list is empty here, hence the null.
    called->SetEnumCallback(nullptr);
    EXPECT_FALSE(called->HasInfoFlag(kPropertyEnumCallback));
    EXPECT_EQ(called->GetEnumItem(1), nullptr);

    // A user property reads its own list even when a callback is installed.
    KPropertyTemplate<int>* user = Make<int>("user", true);
    user->SetEnumCallback(&EnumName);
    // The type code is still 1 here; the item lookup works from the list without needing type 6.
    user->GetEnumList()->Add("Listed");
    EXPECT_STREQ(user->GetEnumItem(0), "Listed");
}

TEST_F(KPropertyTest, ClosingAUserPropertyDropsItsEnumList) {
    KPropertyTemplate<int>* user = Make<int>("user", true);
    KPropertyTemplate<int>* plain = Make<int>("plain");
    user->GetEnumList()->Add("a");
    plain->GetEnumList()->Add("a");
    owner.events.clear();
    // Close marks the property as closed but does not destroy it: it can still be queried, and
    // TearDown destroys it as usual. Each close sends one 23, whether or not there is a list to
    // drop.
    user->Close();
    plain->Close();
    EXPECT_EQ(user->GetEnumItem(0), nullptr);
    EXPECT_STREQ(plain->GetEnumItem(0), "a");
    EXPECT_EQ(owner.Codes(), (std::vector<int>{23, 23}));
    EXPECT_TRUE(user->HasPlugFlag(kPlugClosed));
}

TEST_F(KPropertyTest, LimitsRaiseAnEventOnlyWhenTheyChange) {
    KPropertyTemplate<double>* property = Make<double>("limited");
    const struct {
        // Each row starts from the limits the previous one left. The first repeats the defaults 0
        // and 100 and so sends nothing, while changing a single bound, as from 100 to 5, is enough
        // for one event.
        double min, max;
        bool event;
    } steps[] = {{0, 100, false}, {-1, 100, true}, {-1, 100, false}, {-1, 5, true}, {-1, 5, false}};
    for (const auto& s : steps) {
        owner.events.clear();
        EXPECT_TRUE(property->SetMinMax(s.min, s.max));
        EXPECT_EQ(owner.Codes(), s.event ? std::vector<int>{31} : std::vector<int>{});
        EXPECT_EQ(property->GetMin(), s.min);
        EXPECT_EQ(property->GetMax(), s.max);
    }
    owner.events.clear();
    EXPECT_TRUE(property->SetMin(-1));
    EXPECT_TRUE(property->SetMax(5));
    EXPECT_TRUE(owner.events.empty());
    // Setting one bound keeps the other: the minimum is still -1 afterwards.
    EXPECT_TRUE(property->SetMax(6));
    EXPECT_EQ(owner.Codes(), (std::vector<int>{31}));
    EXPECT_EQ(property->GetMin(), -1);
}

TEST_F(KPropertyTest, StateFlags) {
    KPropertyTemplate<double>* property = Make<double>("flags");
    owner.events.clear();
    property->ModifyFlag(0x8, true);
    EXPECT_TRUE(property->HasFlag(0x8));
    property->ModifyFlag(0x8, false);
    EXPECT_FALSE(property->HasFlag(0x8));
    // Setting and clearing a flag each send 31, the same code a change of limits sends.
    EXPECT_EQ(owner.Codes(), (std::vector<int>{31, 31}));
    property->SetFlagBit5(true);
    // Bits are counted from zero, so bit 5 is 0x20.
    EXPECT_EQ(property->GetStateFlags(), 0x20u);
    property->SetFlagBit5(false);
    EXPECT_EQ(property->GetStateFlags(), 0u);
}

// The words keep every bit, also those no flag of the layer uses, next to the ones it does.
TEST_F(KPropertyTest, EveryBitOfTheFlagWordsIsKept) {
    KPropertyTemplate<double>* property = Make<double>("bits");
    // The info word is not empty at the start, as it already marks the copied name as owned, so
    // later values are compared relative to this one.
    const std::uint32_t infoBefore = property->GetInfo().Flags();
    const std::uint32_t cases[] = {0x100u, 0x8000u, 0x10000u, 0x80000000u, 0xFFFF0000u};
    for (const std::uint32_t bits : cases) {
        SCOPED_TRACE(bits);
        // Bit 0x8 rides along so that clearing the tested bits can be shown to spare its
        // neighbour. It is then cleared as well, leaving every round to start from zero.
        property->ModifyFlag(bits | 0x8u, true);
        EXPECT_EQ(property->GetStateFlags(), bits | 0x8u);
        property->ModifyFlag(bits, false);
        EXPECT_EQ(property->GetStateFlags(), 0x8u);
        property->ModifyFlag(0x8u, false);
        property->ModifyInfoFlag(bits, true);
        EXPECT_EQ(property->GetInfo().Flags(), infoBefore | bits);
        EXPECT_TRUE(property->HasInfoFlag(bits));
        EXPECT_TRUE(property->IsOwned());
        property->ModifyInfoFlag(bits, false);
        EXPECT_EQ(property->GetInfo().Flags(), infoBefore);
    }
    EXPECT_EQ(property->GetStateFlags(), 0u);
    // The owned name copy goes with its flag whatever the bits above.
    property->ModifyInfoFlag(0x40000u, true);
    // Replaces one owned copy with another while a high bit is set, so the ownership check has to
    // test its own bit and not the word as a whole.
    property->GetInfo().SetOwnedName("renamed");
    EXPECT_STREQ(property->GetName(), "renamed");
    EXPECT_TRUE(property->HasInfoFlag(0x40000u | kPropertyNameOwned));
}

// Ids from 0 to 32767 are kept, and everything else becomes -1, the mark for no id. Simply cutting
// to sixteen bits would turn 70000 into 4464 and 32768 into -32768, which would look like real
// ids.
TEST_F(KPropertyTest, WorldPropertyIdsFitTheirSixteenBitField) {
    KPropertyTemplate<double>* property = Make<double>("registered");
    EXPECT_EQ(property->GetWorldPropertyId(), -1);
    const struct {
        int given, kept;
    } cases[] = {{0, 0}, {32767, 32767}, {32768, -1}, {-1, -1}, {-5, -1}, {70000, -1}};
    for (const auto& c : cases) {
        property->SetWorldPropertyId(c.given);
        EXPECT_EQ(property->GetWorldPropertyId(), c.kept) << c.given;
    }
}

TEST_F(KPropertyTest, LabelsAreCopiesAndEmptyClearsThem) {
    KPropertyTemplate<int>* property = Make<int>("labelled");
    EXPECT_STREQ(property->GetLabel(), "");
    char label[] = "Nice label";
    property->SetLabel(label);
    label[0] = 'X';
    EXPECT_STREQ(property->GetLabel(), "Nice label");
    property->SetLabel("");
    EXPECT_STREQ(property->GetLabel(), "");
    // An empty label leaves no text behind in the rarely used part of the info either.
    EXPECT_TRUE(property->GetInfo().Rarely().mLabel.empty());
}

// Event 27 goes out before the change and can refuse it; event 28 follows only once the name is
// changed. After a refusal the old name stands and 28 is never sent, so the log holds a single
// entry.
TEST_F(KPropertyTest, RenameAsksTheOwnerFirst) {
    KPropertyTemplate<int>* property = Make<int>("Old");
    owner.refusedObjectEvent = 27;
    owner.events.clear();
    EXPECT_FALSE(property->Rename("Refused", false));
    EXPECT_STREQ(property->GetName(), "Old");
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0].text, "Refused|Old");

    owner.refusedObjectEvent = -1;
    owner.events.clear();
    EXPECT_TRUE(property->Rename("New \"name\"", false));
    EXPECT_STREQ(property->GetName(), "New name");
    ASSERT_EQ(owner.events.size(), 2u);
    EXPECT_EQ(owner.events[0].code, 27);
    EXPECT_EQ(owner.events[1].code, 28);
    // The event carries the name as it was asked for, quotes included, while the stored name has
    // lost them. The old name is passed along too, so its text must still be readable after the
    // new one is in place.
    EXPECT_EQ(owner.events[1].text, "New \"name\"|Old");
}

TEST_F(KPropertyTest, CopyValueFromNeedsTheSameTypeCode) {
    KPropertyTemplate<int>* integer = Make<int>("i");
    KPropertyTemplate<double>* real = Make<double>("d");
    KPropertyTemplate<int>* other = Make<int>("j");
    real->SetValue(3.5);
    other->SetValue(9);
    owner.events.clear();
    // Type code 4 against 1: nothing is converted, and without a write there are no events.
    integer->CopyValueFrom(real);
    EXPECT_EQ(integer->GetValue(), 0);
    EXPECT_TRUE(owner.events.empty());
    integer->CopyValueFrom(other);
    EXPECT_EQ(integer->GetValue(), 9);
    // A successful copy is an ordinary write and is announced like one.
    EXPECT_EQ(owner.Codes(), (std::vector<int>{20, 21}));

    KPropertyTemplate<KString>* text = Make<KString>("s");
    KPropertyTemplate<KString>* source = Make<KString>("t");
    source->SetValue("copied");
    text->CopyValue(source);
    EXPECT_STREQ(text->GetValue().Buffer(), "copied");

    KPropertyTemplate<KgeRGBAVector>* color = Make<KgeRGBAVector>("c");
    KPropertyTemplate<KgeRGBAVector>* colorSource = Make<KgeRGBAVector>("cs");
    colorSource->SetValue(KgeRGBAVector{{0.1, 0.2, 0.3, 0.4}});
    color->CopyValueFrom(colorSource);
    EXPECT_EQ(color->GetValue()[3], 0.4);

    // Event properties, null and the property itself copy nothing.
    other->SetType(10);
    integer->SetType(10);
    integer->SetValue(1);
    owner.events.clear();
    integer->CopyValueFrom(other);
    integer->CopyValueFrom(nullptr);
    integer->CopyValueFrom(integer);
    EXPECT_EQ(integer->GetValue(), 1);
    EXPECT_TRUE(owner.events.empty());
}

TEST_F(KPropertyTest, TypeIdentity) {
    KPropertyTemplate<int>* property = Make<int>("typed");
    EXPECT_NE(KProperty::sTypeId, 0);
    EXPECT_EQ(property->GetTypeId(), KProperty::sTypeId);
    EXPECT_STREQ(property->GetTypeName(), "KProperty");
    EXPECT_TRUE(property->IsA(KProperty::sTypeId));
    // A property counts as its own class and as a plug, but not as an object, and a plain plug
    // does not count as a property.
    EXPECT_TRUE(property->IsA(KPlug::sTypeId));
    EXPECT_FALSE(property->IsA(KPlug::sObjectTypeId));
    EXPECT_FALSE(owner.IsA(KProperty::sTypeId));
    // Registering again returns the existing id; a new one would break comparisons with ids handed
    // out earlier.
    EXPECT_EQ(KProperty::RegisterClassTypeInfo(), KProperty::sTypeId);
    EXPECT_EQ(KPlug::GetTypeInfoRecord(KProperty::sTypeId), &KProperty::sTypeInfo);
}

TEST_F(KPropertyTest, ReferencePropertiesPointAtTheirTarget) {
    KPropertyTemplate<double>* target = Make<double>("target");
    // Being a local, the reference is gone before TearDown destroys its target.
    KPropertyTemplate<KProperty*> reference(&owner, "ref", nullptr, true, target, 0);
    EXPECT_TRUE(reference.IsReference());
    EXPECT_EQ(reference.GetReferenceTarget(), target);
    // A property that is not a reference answers with itself, so callers can resolve either kind
    // in the same way.
    EXPECT_EQ(target->GetReferenceTarget(), target);
    EXPECT_EQ(target->GetReferrerCount(), 1);
    EXPECT_EQ(target->GetReferrerAt(0), &reference);
    // Cuts the link on both sides: the reference loses its target, and the target no longer lists
    // it as a referrer.
    reference.DisconnectAllSrc();
    EXPECT_EQ(reference.GetReferenceTarget(), nullptr);
    EXPECT_EQ(target->GetReferrerCount(), 0);
}

// The value is an int throughout, so the answers come from the type code alone. Numeric are 1 to
// 4, 6 and 16. Time, code 7, is not, although it prints as a number.
TEST_F(KPropertyTest, ShortcutsFollowTheTypeCode) {
    KPropertyTemplate<int>* property = Make<int>("p");
    const struct {
        int type;
        bool numeric, vector, reference;
    } cases[] = {{0, false, false, false}, {1, true, false, false},  {2, true, false, false},
                 {3, true, false, false},  {4, true, false, false},  {5, false, false, false},
                 {6, true, false, false},  {7, false, false, false}, {11, false, false, false},
                 {12, false, true, false}, {15, false, true, false}, {16, true, false, false},
                 {17, false, false, true}, {18, false, false, false}};
    for (const auto& c : cases) {
        property->SetType(c.type);
        EXPECT_EQ(property->IsNumeric(), c.numeric) << c.type;
        EXPECT_EQ(property->IsVector(), c.vector) << c.type;
        EXPECT_EQ(property->IsReference(), c.reference) << c.type;
    }
}

}  // namespace
