/*
 * Holds a scene camera's settings and keeps the dependent ones in step: picture format and
 * resolution, clip planes, film back, lens, background and take channels. The camera object works
 * through a property mirror that it creates, addressed by property number through one table of
 * rows. Animated and colour properties exist from the start, while plain settings stay bare
 * numbers until something needs a real property, and the mirror's accessors hide the difference.
 * Most camera setters write straight into the mirror, but those with side effects call one
 * another, so the order of their writes matters. Default lens and colour values live both in a
 * property and in a curve of the default take, and are written to both. Once the mirror pointer is
 * null, setters do nothing and getters return fixed fallbacks.
 */
#include "scene/kviz_camera.h"

#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "core/plug/kdata_type.h"
#include "platform/crt_string.h"
#include "scene/kviz_attribute_channels.h"
#include "scene/kviz_attribute_mirror_internal.h"
#include "scene/kviz_camera_internal.h"
#include "scene/kviz_node.h"

// ---- tables -------------------------------------------------------------------------------------

namespace {

using Mirror = KVizCamera_internal;

// Borrows a static name array. The count is what GetEnumName checks a value against before it
// reads the array.
struct EnumTable {
    const char* const* mNames;
    int mCount;
};

// In each of these name arrays the position is the stored enumeration value, so entries may be
// appended but not reordered or removed.
const char* const kAspectRatioModeNames[] = {"Window Size", "Fixed Ratio", "Fixed Resolution",
                                             "Fixed Width Resolution", "Fixed Height Resolution"};
const char* const kApertureModeNames[] = {"Horizontal & Vertical", "Horizontal", "Vertical"};
const char* const kGateFitNames[] = {"Horizontal Fit", "Vertical Fit", "Horizontal Fit",
                                     "Fill Fit",       "Overscan Fit", "Stretch Fit"};
// The null at index 9 keeps "Full Screen" at 10. GetEnumName returns null for 9, just as it does
// for a value past the end, and kRenderFormats has no entry 9 either.
const char* const kFormatNames[] = {"Custom",  "D1 NTSC", "NTSC",    "PAL",   "D1 PAL",     "HD",
                                    "640x480", "320x200", "320x240", nullptr, "Full Screen"};
const char* const kApertureFormatNames[] = {"Custom",
                                            "16mm Theatrical",
                                            "Super 16mm",
                                            "35mm Academy",
                                            "35mm TV Projection",
                                            "35mm Full Aperture",
                                            "35mm 1.85 Projection",
                                            "35mm Anamorphic",
                                            "70mm Projection",
                                            "VistaVision",
                                            "Dynavision",
                                            "Imax"};
const char* const kBackgroundDisplayNames[] = {"Disabled", "Always", "When Media"};
const char* const kBackgroundDistanceNames[] = {"Relative to Interest", "Relative to Camera"};
const char* const kBackgroundDrawingNames[] = {"Background", "Foreground",
                                               "Background & Forground"};
const char* const kSafeAreaStyleNames[] = {"Round Safe Area", "Square Safe Area"};
const char* const kProjectionTypeNames[] = {"Perspective", "Orthographic"};
const char* const kFocusDistanceSourceNames[] = {"Camera Interest", "Specific Distance"};

// Takes the array by reference so that N is deduced from it. The count then follows the array when
// a name is added.
template <std::size_t N>
constexpr EnumTable Table(const char* const (&names)[N]) {
    return {names, static_cast<int>(N)};
}

// In the order of KVizCamera_internal::EEnumeration.
const EnumTable kEnumTables[Mirror::eEnumerationCount] = {
    {nullptr, 0},
    Table(kAspectRatioModeNames),
    Table(kApertureModeNames),
    Table(kGateFitNames),
    Table(kFormatNames),
    Table(kApertureFormatNames),
    Table(kBackgroundDisplayNames),
    Table(kBackgroundDistanceNames),
    Table(kBackgroundDrawingNames),
    Table(kSafeAreaStyleNames),
    Table(kProjectionTypeNames),
    Table(kFocusDistanceSourceNames),
};

// Row i describes property i, because GetRow indexes the array with the property number and
// nothing else. The row fields must stay in the order in which the macro fills them.
const Mirror::Row kRows[Mirror::ePropertyCount] = {
#define TREVANE_CAMERA_ROW(Id, Name, Kind, DataType, Enumeration, Reset, Rule) \
    {Name, Mirror::e##Kind, DataType, Mirror::eEnum##Enumeration, Reset, Mirror::e##Rule},
    TREVANE_CAMERA_PROPERTIES(TREVANE_CAMERA_ROW)
#undef TREVANE_CAMERA_ROW
};

// The callback signature carries a property but no enumeration, so the enumeration is fixed as a
// template argument and each one gets a function of its own. An index without a name gives null.
template <Mirror::EEnumeration E>
const char* EnumItem(KPlug*, int index, int, KProperty*) {
    return Mirror::GetEnumName(E, index);
}

// Indexed by a row's enumeration in SetUpSetting, so the order must match kEnumTables. The first
// slot stands for no enumeration and stays null.
const KPropertyEnumNameCallback kEnumCallbacks[Mirror::eEnumerationCount] = {
    nullptr,
    &EnumItem<Mirror::eEnumAspectRatioMode>,
    &EnumItem<Mirror::eEnumApertureMode>,
    &EnumItem<Mirror::eEnumGateFit>,
    &EnumItem<Mirror::eEnumFormat>,
    &EnumItem<Mirror::eEnumApertureFormat>,
    &EnumItem<Mirror::eEnumBackgroundDisplay>,
    &EnumItem<Mirror::eEnumBackgroundDistance>,
    &EnumItem<Mirror::eEnumBackgroundDrawing>,
    &EnumItem<Mirror::eEnumSafeAreaStyle>,
    &EnumItem<Mirror::eEnumProjectionType>,
    &EnumItem<Mirror::eEnumFocusDistanceSource>,
};

// Render formats: resolution in pixels and the display aspect ratio, as the decimal constant.
struct RenderFormat {
    // The format value that FindEntry searches for. It is not the array position: the entry for
    // format 10 sits at index 8.
    int mFormat;
    unsigned mWidth;
    unsigned mHeight;
    // Width to height of the picture as shown, which need not equal mWidth / mHeight.
    // ComputePixelRatio turns the difference into the shape of a pixel.
    double mScreenRatio;
};
constexpr RenderFormat kRenderFormats[] = {
    {1, 720, 486, 1.3333333333}, {2, 640, 480, 1.3333333333},   {3, 570, 486, 1.3333333333},
    {4, 720, 576, 1.3333333333}, {5, 1920, 1080, 1.7777777777}, {6, 640, 480, 1.3333333333},
    {7, 320, 200, 1.3333333333}, {8, 320, 240, 1.3333333333},   {10, 1280, 1024, 1.3333333333},
};

// Film backs, in inches.
struct FilmBack {
    int mFormat;
    double mWidth;
    double mHeight;
    // Multiplies the film width in Aperture. It is 1 for every back but format 7, where it doubles
    // the width used by the lens conversions.
    double mSqueeze;
};
constexpr FilmBack kFilmBacks[] = {
    {1, 0.404, 0.295, 1}, {2, 0.493, 0.292, 1}, {3, 0.864, 0.63, 1},   {4, 0.816, 0.612, 1},
    {5, 0.98, 0.735, 1},  {6, 0.825, 0.446, 1}, {7, 0.864, 0.732, 2},  {8, 2.066, 0.906, 1},
    {9, 1.485, 0.991, 1}, {10, 2.08, 1.48, 1},  {11, 2.772, 2.072, 1},
};

// Linear search by format value. Null is an ordinary answer here: both callers take it to mean a
// custom format. Neither table lists 0, the position of "Custom" in the name arrays.
template <class Entry, std::size_t N>
const Entry* FindEntry(const Entry (&table)[N], int format) {
    for (const Entry& entry : table) {
        if (entry.mFormat == format) return &entry;
    }
    return nullptr;
}

constexpr double kMillimetresPerInch = 25.4;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// The field-of-view range the camera accepts; the focal length conversion keeps to it too, so
// that no angle gives an infinite or meaningless focal length.
constexpr double kMinFieldOfView = 1.0;
constexpr double kMaxFieldOfView = 179.0;
// Lower limit for both clip planes, which keeps them above zero.
constexpr double kMinPlane = 0.001;
constexpr double kMaxPlane = 600000.0;
constexpr double kMinPixelRatio = 0.05;
constexpr double kMaxPixelRatio = 20.0;
// Floor for film width, film height and squeeze ratio when they are set through SetFilmSize. It
// keeps the width to height division and the lens conversions away from zero.
constexpr double kMinFilmSize = 0.0001;

// Clamped into [low, high]; a value that is not a number gives low.
double Clamp(double value, double low, double high) {
    // The test is negated on purpose. Every comparison with a NaN is false, so value < low would
    // let it through, while this form makes Clamp(NaN, 1, 179) return 1.
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

// Has no upper limit. A NaN fails the comparison and so gives the minimum.
double AtLeast(double value, double minimum) {
    return value > minimum ? value : minimum;
}

// Animation channels: name, property, curve default and curve colour.
struct Channel {
    const char* mName;
    Mirror::EProperty mProperty;
    // Single precision, as the curves keep their values. For a computed channel the number here is
    // only a placeholder.
    float mDefault;
    float mColor[3];
};
// FieldOfView has to stay first, since CreateTakeNodeCurves reads kChannels[0] to derive the focal
// length default. The background colour is not listed because it needs three curves under a node
// of its own.
constexpr Channel kChannels[] = {
    {"FieldOfView", Mirror::eFieldOfView, 25.115f, {0.55f, 0.55f, 0.81f}},
    {"FieldOfViewX", Mirror::eFieldOfViewX, 40.0f, {0.06f, 0.06f, 0.94f}},
    {"FieldOfViewY", Mirror::eFieldOfViewY, 40.0f, {0.04f, 0.04f, 0.4f}},
    {"FocalLength", Mirror::eFocalLength, 0.0f, {0.7f, 0.4f, 0.5f}},  // computed
    {"OpticalCenterX", Mirror::eOpticalCenterX, 0.0f, {0.5f, 0.88f, 0.73f}},
    {"OpticalCenterY", Mirror::eOpticalCenterY, 0.0f, {0.13f, 0.56f, 0.34f}},
    {"Roll", Mirror::eRoll, 0.0f, {0.13f, 0.18f, 0.4f}},
    {"TurnTable", Mirror::eTurnTable, 0.0f, {0.4f, 0.13f, 0.18f}},
};
const char* const kBackgroundChannel = "BackgroundColor";
const char* const kComponents[3] = {"X", "Y", "Z"};
constexpr float kComponentColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

// ---- mirror -------------------------------------------------------------------------------------

const KVizCamera_internal::Row& KVizCamera_internal::GetRow(int property) {
    // Does no range check. The caller must pass a property number from 0 to ePropertyCount - 1.
    return kRows[property];
}

// Gives null for an enumeration outside the table, for a value outside its names and for a gap
// within them, so callers must be ready for null.
const char* KVizCamera_internal::GetEnumName(EEnumeration enumeration, int value) {
    if (enumeration <= eEnumNone || enumeration >= eEnumerationCount) return nullptr;
    const EnumTable& table = kEnumTables[enumeration];
    return value >= 0 && value < table.mCount ? table.mNames[value] : nullptr;
}

KPlug::TypeInfo& KVizCamera_internal::GetTypeRecord() {
    // The static reference is bound on the first call, and the language makes that initialization
    // thread-safe. Every later call returns the same record.
    static KPlug::TypeInfo& record = KVizSceneMirrorRecord("KVizCamera_internal");
    return record;
}

KPlug::TypeInfo* KVizCamera_internal::GetClassTypeInfo() const {
    return &GetTypeRecord();
}

KVizCamera_internal::KVizCamera_internal(KVizObject* owner) : KVizNodeAttribute_internal(owner) {
    // Fetches the type record before any property is added. The result is not used here.
    GetTypeRecord();
    try {
        AddProperties();
    } catch (...) {
        // The embedded properties go before the mirror's base would close it: closed here first.
        CloseEmbedded();
        // The destructor does not run for an object whose constructor threw, so the closing it
        // would have done has to happen in this handler before the exception travels on.
        throw;
    }
}

// Plain settings (bool, int, double and enumeration) can wait as numbers. Animated and colour
// properties cannot, and AddProperties builds those at once. The range check lets
// MakeDeferredProperty use this as its only test of a slot.
bool KVizCamera_internal::IsMadeOnNeed(int property) {
    if (property < 0 || property >= ePropertyCount) return false;
    const EKind kind = kRows[property].mKind;
    return kind != eAnimated && kind != eRgb;
}

// Walks the rows in order and registers them in that order, joining neighbouring plain settings
// into one run. For kinds bool, int, animated, double it defers slots 0 and 1 together, adds
// property 2, then defers slot 3 alone. The loop header has no increment because each branch
// advances i itself.
void KVizCamera_internal::AddProperties() {
    for (int i = 0; i < ePropertyCount;) {
        const Row& row = kRows[i];
        if (IsMadeOnNeed(i)) {
            // The run of plain settings from here takes one entry of the list.
            int end = i + 1;
            while (end < ePropertyCount && IsMadeOnNeed(end)) ++end;
            // Passes the first slot and the length of the run. Slots are property numbers, so the
            // deferred functions below can index kRows and mUnmade with them directly.
            AddDeferredProperties(i, end - i);
            i = end;
            continue;
        }
        if (row.mKind == eAnimated) {
            mProperties[i] = AddAnimatableProperty(*this, row.mName, row.mDataType);
        } else {
            mProperties[i] = AddEmbeddedProperty<KgeRGBVector>(*this, row.mName, mEmbedded);
        }
        ++i;
    }
}

namespace {

// The template property of a plain setting, named and typed as the mirror lists it, holding the
// value; enumerations get their type code and texts. Unbound: it holds its own value.
template <class T>
void SetUpSetting(KPropertyTemplate<T>& property, const Mirror::Row& row, double value,
                  KPlug* owner) {
    property.Init(row.mName, owner, nullptr, nullptr);
    // Every plain setting travels as a double, which holds any 32-bit int exactly. Each branch
    // converts it back to the stored type, and a bool is true for any value but 0.
    if constexpr (std::is_same<T, bool>::value) {
        property.GetStoredValue() = value != 0.0;
    } else if constexpr (std::is_same<T, int>::value) {
        property.GetStoredValue() = static_cast<int>(value);
    } else {
        property.GetStoredValue() = value;
    }
    // An enumeration is stored as an int like eInt. Only the type code and the name callback tell
    // the two apart, so they are set after the shared part.
    if (row.mKind == Mirror::eEnum) {
        property.SetType(eKPropertyEnum);
        property.SetEnumCallback(kEnumCallbacks[row.mEnumeration]);
    }
}

// Returns the property in a unique pointer from the start, so nothing leaks if setting it up
// throws.
template <class T>
std::unique_ptr<KProperty> MadeSetting(const Mirror::Row& row, double value, KPlug* owner) {
    auto property = std::make_unique<KPropertyTemplate<T>>();
    SetUpSetting(*property, row, value, owner);
    return property;
}

// A stand-in of the setting, owned by no one, handed to read for the call only.
template <class T>
void ReadSettingStandIn(const Mirror::Row& row, double value, KObject::DeferredReader read,
                        void* context) {
    KPropertyTemplate<T> standIn;
    SetUpSetting(standIn, row, value, nullptr);
    read(standIn, context);
}

}  // namespace

// Turns a waiting number into a real property owned by the mirror. Calling it again is harmless,
// because a slot that already has its property returns that one. Null means the slot is out of
// range or is not a plain setting.
KProperty* KVizCamera_internal::MakeDeferredProperty(int slot) {
    if (!IsMadeOnNeed(slot)) return nullptr;
    if (mProperties[slot]) return mProperties[slot];
    // Room first: once the property is made, keeping it cannot fail.
    if (mEmbedded.size() == mEmbedded.capacity()) mEmbedded.reserve(mEmbedded.size() * 2 + 1);
    const Row& row = kRows[slot];
    std::unique_ptr<KProperty> property;
    switch (row.mKind) {
        case eBool:
            property = MadeSetting<bool>(row, mUnmade[slot], this);
            break;
        case eDouble:
            property = MadeSetting<double>(row, mUnmade[slot], this);
            break;
        // Only int and enumeration rows arrive here, as IsMadeOnNeed has already refused animated
        // and colour rows. SetUpSetting adds what an enumeration needs.
        default:
            property = MadeSetting<int>(row, mUnmade[slot], this);
            break;
    }
    // Cannot reallocate, as the room was reserved above. From empty, the requested capacities grow
    // 1, 3, 7, so the cost of growing is spread over many properties. The raw pointer kept in
    // mProperties stays valid because the vector moves only the owning pointers, not the
    // properties.
    mEmbedded.push_back(std::move(property));
    mProperties[slot] = mEmbedded.back().get();
    return mProperties[slot];
}

// Answers from the row table, so the name is available whether or not the property has been made.
// An unknown slot gives an empty string rather than null.
const char* KVizCamera_internal::GetDeferredPropertyName(int slot) const {
    return slot >= 0 && slot < ePropertyCount ? kRows[slot].mName : "";
}

// Lets a caller look at a waiting setting through the property interface without making the
// property for good. False means that read was not called, because it is null or the slot is not
// waiting.
bool KVizCamera_internal::ReadDeferredProperty(int slot, DeferredReader read,
                                               void* context) const {
    if (!read || !IsUnmade(slot)) return false;
    const Row& row = kRows[slot];
    switch (row.mKind) {
        case eBool:
            ReadSettingStandIn<bool>(row, mUnmade[slot], read, context);
            break;
        case eDouble:
            ReadSettingStandIn<double>(row, mUnmade[slot], read, context);
            break;
        default:
            ReadSettingStandIn<int>(row, mUnmade[slot], read, context);
            break;
    }
    return true;
}

// The cheapest way to look at a waiting setting, with no property built at all. Only values[0] and
// type are written. When it returns false, neither is touched and the caller has to go to the real
// property.
bool KVizCamera_internal::ReadDeferredNumbers(int slot, double (&values)[4], int& type) const {
    if (!IsUnmade(slot)) return false;
    values[0] = mUnmade[slot];
    switch (kRows[slot].mKind) {
        case eBool:
            type = eKPropertyBool;
            break;
        case eDouble:
            type = eKPropertyDouble;
            break;
        case eEnum:
            type = eKPropertyEnum;
            break;
        default:
            type = eKPropertyInt;
            break;
    }
    return true;
}

bool KVizCamera_internal::WriteDeferredProperty(int slot, const double (&values)[4]) {
    if (!IsUnmade(slot)) return false;
    // As the made property would keep it. Its value events would reach no one: nothing can listen
    // to a property that does not exist yet.
    switch (kRows[slot].mKind) {
        case eBool:
            mUnmade[slot] = values[0] != 0.0 ? 1.0 : 0.0;
            break;
        case eDouble:
            mUnmade[slot] = values[0];
            break;
        default:
            mUnmade[slot] = static_cast<int>(values[0]);
            break;
    }
    return true;
}

// Closing comes first, while the embedded properties still exist, and only then are they dropped.
// The two calls must keep this order.
KVizCamera_internal::~KVizCamera_internal() {
    CloseEmbedded();
    DropEmbeddedProperties(mEmbedded);
}

// An unchecked cast. The property must already be made, and T must fit its row: bool, double, int
// for both eInt and eEnum, or KgeRGBVector for eRgb. Animated properties must not come through
// here. Writing through the reference changes the value quietly, without the events of a typed
// set.
template <class T>
T& KVizCamera_internal::Stored(int property) const {
    return static_cast<KPropertyTemplate<T>*>(mProperties[property])->GetStoredValue();
}

bool KVizCamera_internal::GetBool(int property) const {
    if (IsUnmade(property)) return mUnmade[property] != 0.0;
    return Stored<bool>(property);
}

// Writes the waiting number or the stored value, whichever currently holds the setting, and raises
// no value events in either case.
void KVizCamera_internal::SetBool(int property, bool value) {
    if (IsUnmade(property)) {
        mUnmade[property] = value ? 1.0 : 0.0;
    } else {
        Stored<bool>(property) = value;
    }
}

int KVizCamera_internal::GetInt(int property) const {
    if (IsUnmade(property)) return static_cast<int>(mUnmade[property]);
    return Stored<int>(property);
}

void KVizCamera_internal::SetInt(int property, int value) {
    if (IsUnmade(property)) {
        mUnmade[property] = value;
    } else {
        Stored<int>(property) = value;
    }
}

double KVizCamera_internal::GetDouble(int property) const {
    if (IsUnmade(property)) return mUnmade[property];
    KProperty* target = mProperties[property];
    // An animated property is not a KPropertyTemplate<double> to this class, so it is read through
    // the general interface. One that is absent reads as 0.
    if (kRows[property].mKind == eAnimated) return target ? target->GetAsDouble() : 0.0;
    return Stored<double>(property);
}

// Takes one of four routes: the waiting number, the general interface for an animated property,
// SetValue when typed is set, or a quiet write into the stored value. Pass typed when listeners of
// a plain property have to learn of the change.
void KVizCamera_internal::SetDouble(int property, double value, bool typed) {
    if (IsUnmade(property)) {
        // A typed set's value events would reach no one: nothing listens to a property still to
        // be made.
        mUnmade[property] = value;
        return;
    }
    KProperty* target = mProperties[property];
    if (!target) return;
    if (kRows[property].mKind == eAnimated) {
        target->SetAsDouble(value);
    } else if (typed) {
        static_cast<KPropertyTemplate<double>*>(target)->SetValue(value);
    } else {
        Stored<double>(property) = value;
    }
}

// Meant for colour properties, which exist from construction on. An absent property gives 0 for
// all three components.
void KVizCamera_internal::GetColor(int property, double rgb[3]) const {
    // Room for any value the property may hand out (a matrix is the largest).
    double values[16] = {};
    if (KProperty* target = mProperties[property]) target->GetAsDoubles(values);
    for (int i = 0; i < 3; ++i) rgb[i] = values[i];
}

void KVizCamera_internal::SetColor(int property, const double rgb[3], bool typed) {
    KProperty* target = mProperties[property];
    if (!target) return;
    double values[16] = {};
    // Reads the current value first, so that any component after the third goes back unchanged
    // when the whole array is written.
    target->GetAsDoubles(values);
    for (int i = 0; i < 3; ++i) values[i] = rgb[i];
    // The general write hands over the whole array. The quiet path below touches only the three
    // colour components and leaves the rest of the stored vector alone.
    if (kRows[property].mKind == eAnimated || typed) {
        target->SetAsDoubles(values);
    } else {
        KgeRGBVector& stored = Stored<KgeRGBVector>(property);
        for (int i = 0; i < 3; ++i) stored[i] = rgb[i];
    }
}

// ---- camera: identity ---------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizCamera)

KVizCamera::KVizCamera(KVizSdkManagerBase* manager, const char* name)
    : KVizNodeAttribute(manager, name), mInternal(new KVizCamera_internal(this)) {
    // Needs the mirror, which the initializer list has just created. The sync follows so that it
    // sees the reset values.
    Reset();
    SyncPropertiesFromInternal();
}

void KVizCamera::Destruct(bool recursive, bool dependents) {
    KVizNodeAttribute::Destruct(recursive, dependents);
    // Cleared after the base has done its part. From here on the null checks in the accessors take
    // over.
    mInternal = nullptr;
}

// Only clone type 2 yields a copy, and every other type gives null. The new camera comes from the
// same manager and then takes its settings through Copy.
KVizObject* KVizCamera::Clone(int cloneType) {
    if (cloneType != 2) return nullptr;
    KVizCamera* copy = Create(GetSdkManager(), "");
    if (copy) copy->Copy(*this);
    return copy;
}

KVizObject_internal* KVizCamera::GetInternalPlugImpl() const {
    return mInternal;
}

KVizObject_internal* KVizCamera::GetInternalObjectImpl() const {
    return mInternal;
}

KString KVizCamera::GetTypeName() const {
    return KString("Camera");
}

KStringList KVizCamera::GetTypeNameList() const {
    KStringList list;
    list.AddWhole("Camera");
    return list;
}

// ---- camera: plain accessors --------------------------------------------------------------------

namespace {

// Without a mirror this returns T(), which is false, 0 or the enumeration value 0. Enumerations
// are kept as int and cast back here.
template <class T>
T Read(const Mirror* mirror, int property) {
    if (!mirror) return T();
    if constexpr (std::is_same<T, bool>::value) {
        return mirror->GetBool(property);
    } else if constexpr (std::is_same<T, double>::value) {
        return mirror->GetDouble(property);
    } else {
        return static_cast<T>(mirror->GetInt(property));
    }
}

// Stores the value as given, with no range check and no events. Settings that need either have
// setters of their own further down.
template <class T>
void Write(Mirror* mirror, int property, T value) {
    if (!mirror) return;
    if constexpr (std::is_same<T, bool>::value) {
        mirror->SetBool(property, value);
    } else if constexpr (std::is_same<T, double>::value) {
        mirror->SetDouble(property, value);
    } else {
        mirror->SetInt(property, static_cast<int>(value));
    }
}

}  // namespace

// The trailing return types are looked up in the class, where the enumerations are.
#define TREVANE_CAMERA_DEFINE_ACCESSORS(Name, Type, Index) \
    void KVizCamera::Set##Name(Type value) {               \
        Write<Type>(mInternal, Mirror::e##Index, value);   \
    }                                                      \
    auto KVizCamera::Get##Name() const->Type {             \
        return Read<Type>(mInternal, Mirror::e##Index);    \
    }
// Defines a getter alone. A property whose setter is written out by hand has to use this macro,
// since the other one would define that setter a second time.
#define TREVANE_CAMERA_DEFINE_GETTER(Name, Type, Index) \
    auto KVizCamera::Get##Name() const->Type {          \
        return Read<Type>(mInternal, Mirror::e##Index); \
    }
TREVANE_CAMERA_PROPERTY_ACCESSORS(TREVANE_CAMERA_DEFINE_ACCESSORS)
TREVANE_CAMERA_PROPERTY_GETTERS(TREVANE_CAMERA_DEFINE_GETTER)
#undef TREVANE_CAMERA_DEFINE_GETTER
#undef TREVANE_CAMERA_DEFINE_ACCESSORS

void KVizCamera::SetPosition(const KVizVec4& position) {
    // The camera keeps no position of its own; it is the local translation of the node it hangs
    // on. Without a node the call has no effect, which also holds when Reset and Copy use it.
    if (KVizNode* node = GetNode()) node->SetLclTranslation(position);
}

KVizVec4 KVizCamera::GetPosition() const {
    KVizVec4 position;
    if (KVizNode* node = GetNode()) node->GetLclTranslation(position);
    return position;
}

double KVizCamera::GetRoll() const {
    return Read<double>(mInternal, Mirror::eRoll);
}

double KVizCamera::GetTurnTable() const {
    return Read<double>(mInternal, Mirror::eTurnTable);
}

namespace {
// Bit 0 is fit image, bit 1 center, bit 2 keep ratio and bit 3 crop. A mode of 5 therefore means
// fit image with keep ratio. The setter and the getter both rely on this order.
constexpr Mirror::EProperty kBackgroundDisplayBits[4] = {Mirror::eFitImage, Mirror::eCenter,
                                                         Mirror::eKeepRatio, Mirror::eCrop};
}  // namespace

// Writes all four flags on every call, so bits absent from the mode are switched off. Bits above
// the fourth are ignored.
void KVizCamera::SetBackgroundDisplayMode(int mode) {
    if (!mInternal) return;
    for (int bit = 0; bit < 4; ++bit)
        mInternal->SetBool(kBackgroundDisplayBits[bit], (mode & (1 << bit)) != 0);
}

int KVizCamera::GetBackgroundDisplayMode() const {
    if (!mInternal) return 0;
    int mode = 0;
    for (int bit = 0; bit < 4; ++bit) {
        if (mInternal->GetBool(kBackgroundDisplayBits[bit])) mode |= 1 << bit;
    }
    return mode;
}

void KVizCamera::SetFrameColor(const KVizColorRGBA& color) {
    if (!mInternal) return;
    // Writes through Stored to reach the fourth component as well, which SetColor leaves as it is.
    KgeRGBVector& stored = mInternal->Stored<KgeRGBVector>(Mirror::eFrameColor);
    for (int i = 0; i < 4; ++i) stored[i] = color.Get(i);
}

KVizColorRGBA KVizCamera::GetFrameColor() const {
    if (!mInternal) return KVizColorRGBA();
    const KgeRGBVector& stored = mInternal->Stored<KgeRGBVector>(Mirror::eFrameColor);
    return KVizColorRGBA(stored[0], stored[1], stored[2], stored[3]);
}

// The stored flag is the reverse of the mode: 0 stores true and 1 stores false. Any other mode is
// ignored.
void KVizCamera::SetUseOverSamplingTime(int mode) {
    if (!mInternal || (mode != 0 && mode != 1)) return;
    mInternal->SetBool(Mirror::eUseRealTimeDOFAndAA, mode == 0);
}

int KVizCamera::GetUseOverSamplingTime() const {
    // Without a mirror the answer is 1, the same as for a cleared flag.
    return mInternal && mInternal->GetBool(Mirror::eUseRealTimeDOFAndAA) ? 0 : 1;
}

// An empty name is reported as null, not as an empty string, so callers have to check before using
// it. The media name below follows the same rule.
const char* KVizCamera::GetBackgroundFileName() const {
    return mBackgroundFileName.IsEmpty() ? nullptr : mBackgroundFileName.Buffer();
}

const char* KVizCamera::GetBackgroundMediaName() const {
    return mBackgroundMediaName.IsEmpty() ? nullptr : mBackgroundMediaName.Buffer();
}

bool KVizCamera::ConnectBackgroundTexture(KVizObject* object) {
    // An object that is already connected counts as success and is not connected a second time.
    if (object && IsConnectedSrcObject(object)) return true;
    return ConnectSrcObject(object);
}

// ---- camera: format and resolution --------------------------------------------------------------

double KVizCamera::ComputePixelRatio(unsigned width, unsigned height, double screenRatio) {
    // A zero size counts as 1, so neither division can be by zero.
    const double w = width == 0 ? 1.0 : static_cast<double>(width);
    const double h = height == 0 ? 1.0 : static_cast<double>(height);
    // For 720 x 576 shown at 1.3333, the pixel grid is 1.25 wide and each pixel is 1.3333 / 1.25 =
    // 1.0667 times as wide as high. For 720 x 486 the result is 0.9.
    return screenRatio / (w / h);
}

// The meaning of width and height depends on the mode: pixels in one, a ratio in another. A mode
// that is not listed keeps the current size but is still stored.
void KVizCamera::SetAspect(ECameraAspectRatioMode mode, double width, double height) {
    if (!mInternal) return;
    double w = GetAspectWidth();
    double h = GetAspectHeight();
    switch (mode) {
        case eWINDOW_SIZE:
            w = width;
            h = height;
            break;
        case eFIXED_RATIO:
            w = AtLeast(width, 0.001);
            // The height is pinned to 1, so the width alone is the ratio and the height argument
            // is not used.
            h = 1.0;
            break;
        case eFIXED_RESOLUTION:
            w = AtLeast(width, 1.0);
            h = AtLeast(height, 1.0);
            break;
        // The width is in pixels and the height is a fraction of it, hence the different minimums.
        // The fixed height mode below swaps the two roles.
        case eFIXED_WIDTH:
            w = AtLeast(width, 1.0);
            h = AtLeast(height, 0.001);
            break;
        case eFIXED_HEIGHT:
            w = AtLeast(width, 0.001);
            h = AtLeast(height, 1.0);
            break;
    }
    mInternal->SetDouble(Mirror::eAspectW, w);
    mInternal->SetDouble(Mirror::eAspectH, h);
    // A size set by hand no longer belongs to a named format. The custom format has no table
    // entry, so SetFormat only marks it and does not come back here.
    SetFormat(eCUSTOM_FORMAT);
    mInternal->SetInt(Mirror::eResolutionMode, mode);
}

void KVizCamera::SetPixelRatio(double ratio) {
    // Setting the current ratio again returns early, so it does not turn a named format into a
    // custom one.
    if (!mInternal || ratio == GetPixelRatio()) return;
    mInternal->SetDouble(Mirror::ePixelAspectRatio, Clamp(ratio, kMinPixelRatio, kMaxPixelRatio));
    SetFormat(eCUSTOM_FORMAT);
}

// Applies a named format while keeping the aspect mode where that mode can express it. A format
// without a table entry only marks the camera as custom and leaves size, pixel ratio and mode
// alone.
void KVizCamera::SetFormat(ECameraFormat format) {
    if (!mInternal) return;
    // Read before SetAspect below, which changes the mode to fixed resolution.
    const ECameraAspectRatioMode mode = GetAspectRatioMode();
    const RenderFormat* entry = FindEntry(kRenderFormats, format);
    if (!entry) {
        mInternal->SetInt(Mirror::eCameraFormat, eCUSTOM_FORMAT);
        return;
    }
    SetAspect(eFIXED_RESOLUTION, entry->mWidth, entry->mHeight);
    SetPixelRatio(ComputePixelRatio(entry->mWidth, entry->mHeight, entry->mScreenRatio));
    // Must come after SetAspect and SetPixelRatio, because each of them can set the format back to
    // custom.
    mInternal->SetInt(Mirror::eCameraFormat, format);
    const double w = GetAspectWidth();
    const double h = GetAspectHeight();
    // Restates the pixel size in the terms of the earlier mode. For 720 x 576 with pixel ratio
    // 1.0667, fixed ratio stores 1.3333 by 1, fixed width stores 720 by 0.8, and fixed height
    // stores 1.25 by 576.
    switch (mode) {
        case eFIXED_RATIO:
            mInternal->SetDouble(Mirror::eAspectW, w / h * GetPixelRatio());
            mInternal->SetDouble(Mirror::eAspectH, 1.0);
            break;
        case eFIXED_WIDTH:
            mInternal->SetDouble(Mirror::eAspectH, h / w);
            break;
        case eFIXED_HEIGHT:
            mInternal->SetDouble(Mirror::eAspectW, w / h);
            break;
        // Window size and fixed resolution end here, so a camera in window size mode is in fixed
        // resolution mode after taking a named format.
        default:
            return;
    }
    mInternal->SetInt(Mirror::eResolutionMode, mode);
}

// ---- camera: planes and film back ---------------------------------------------------------------

void KVizCamera::SetNearPlane(double distance) {
    if (!mInternal) return;
    const double nearPlane = Clamp(distance, kMinPlane, kMaxPlane);
    mInternal->SetDouble(Mirror::eNearPlane, nearPlane);
    // Keeps the near plane from passing the far one by moving the far plane along. Setting near to
    // 500 while far is 100 leaves both at 500.
    if (GetFarPlane() < nearPlane) mInternal->SetDouble(Mirror::eFarPlane, nearPlane);
}

void KVizCamera::SetFarPlane(double distance) {
    if (!mInternal) return;
    const double farPlane = Clamp(distance, kMinPlane, kMaxPlane);
    mInternal->SetDouble(Mirror::eFarPlane, farPlane);
    // The same rule from the other side: a far plane set in front of the near plane pulls the near
    // plane back to it.
    if (GetNearPlane() > farPlane) mInternal->SetDouble(Mirror::eNearPlane, farPlane);
}

// A listed format replaces width, height and squeeze together. Any other format keeps the current
// film size and only marks it custom. In both cases the film aspect ratio is worked out again, and
// SetFilmSize depends on that.
void KVizCamera::SetApertureFormat(ECameraApertureFormat format) {
    if (!mInternal) return;
    if (const FilmBack* entry = FindEntry(kFilmBacks, format)) {
        mInternal->SetInt(Mirror::eFilmFormatIndex, format);
        mInternal->SetDouble(Mirror::eFilmWidth, entry->mWidth);
        mInternal->SetDouble(Mirror::eFilmHeight, entry->mHeight);
        mInternal->SetDouble(Mirror::eFilmSqueezeRatio, entry->mSqueeze);
    } else {
        mInternal->SetInt(Mirror::eFilmFormatIndex, eCUSTOM_APERTURE_FORMAT);
    }
    // A film height written as 0 through the property layer would give no ratio at all.
    const double ratio = GetApertureWidth() / GetApertureHeight();
    // Written as a typed set so that listeners hear of the new ratio, unlike the quiet writes
    // above. If the division gives no finite number, the earlier ratio stays. The squeeze is not
    // part of it: format 7 gives 0.864 / 0.732 = 1.18.
    if (std::isfinite(ratio)) mInternal->SetDouble(Mirror::eFilmAspectRatio, ratio, true);
}

void KVizCamera::SetFilmSize(int property, double value) {
    // An unchanged value returns before the format is touched, so a named film format survives
    // being given its own size.
    if (!mInternal || value == mInternal->GetDouble(property)) return;
    mInternal->SetDouble(property, AtLeast(value, kMinFilmSize));
    // Marks the film back as custom and also brings the aspect ratio up to date, so it must follow
    // the write of the new size.
    SetApertureFormat(eCUSTOM_APERTURE_FORMAT);
}

void KVizCamera::SetApertureWidth(double width) {
    SetFilmSize(Mirror::eFilmWidth, width);
}

void KVizCamera::SetApertureHeight(double height) {
    SetFilmSize(Mirror::eFilmHeight, height);
}

void KVizCamera::SetSqueezeRatio(double ratio) {
    SetFilmSize(Mirror::eFilmSqueezeRatio, ratio);
}

// ---- camera: lens -------------------------------------------------------------------------------

namespace {

// The aperture of the lens conversions in millimetres: the film height in Vertical mode, else the
// squeezed film width.
double Aperture(const KVizCamera& camera) {
    if (camera.GetApertureMode() == KVizCamera::eVERTICAL)
        return camera.GetApertureHeight() * kMillimetresPerInch;
    // Used for every mode but Vertical, the combined one included. Film format 7 gives 0.864 *
    // 25.4 * 2 = 43.89 mm.
    return camera.GetApertureWidth() * kMillimetresPerInch * camera.GetSqueezeRatio();
}

// Turns an infinity or NaN, such as one from a film size or squeeze out of range, into 0, the
// value the conversions use for no result.
double FiniteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

// Returns degrees for a focal length in millimetres: twice the angle whose tangent is half the
// aperture over the focal length. An aperture of 20.73 mm at 28.47 mm gives about 40 degrees.
double KVizCamera::ComputeFieldOfView(double focalLength) const {
    if (focalLength == 0.0 || !std::isfinite(focalLength)) return 0.0;
    return FiniteOrZero(std::atan(Aperture(*this) / focalLength * 0.5) * 2.0 * kDegreesPerRadian);
}

double KVizCamera::ComputeFocalLength(double angle) const {
    if (angle == 0.0 || !std::isfinite(angle)) return 0.0;
    // An exact 0 has already returned 0 by now. Other angles are moved into the accepted range, so
    // 0.5 is converted as 1 and 200 as 179.
    const double clamped = Clamp(angle, kMinFieldOfView, kMaxFieldOfView);
    return FiniteOrZero(Aperture(*this) / std::tan(clamped * kRadiansPerDegree * 0.5) * 0.5);
}

// ---- camera: default values ---------------------------------------------------------------------

KFCurve* KVizCamera::DefaultCurve(const char* channel, const char* component) const {
    // Can return null when there is no such curve, and the callers all check for it. The component
    // picks one curve of a channel with several.
    return KVizDefaultTakeCurve(GetNode(), channel, component);
}

// The default take's curve decides when there is one, and the property is only the fallback. A
// curve value is in single precision, so it may differ slightly from the double that was set.
double KVizCamera::GetDefaultLens(int property) const {
    if (const KFCurve* curve = DefaultCurve(Mirror::GetRow(property).mName))
        return curve->GetDefaultValue();
    return Read<double>(mInternal, property);
}

// Writes both the property and the default take's curve. GetDefaultLens prefers the curve, so
// updating the property alone would leave the getter returning the old value.
void KVizCamera::SetDefaultLens(int property, double value) {
    if (!mInternal) return;
    KProperty* target = mInternal->GetProperty(property);
    // A plain double property gets its stored value replaced quietly. Any other kind goes through
    // the general interface.
    if (auto* number = dynamic_cast<KPropertyTemplate<double>*>(target)) {
        number->GetStoredValue() = value;
    } else if (target) {
        target->SetAsDouble(value);
    }
    if (KFCurve* curve = DefaultCurve(Mirror::GetRow(property).mName))
        curve->SetDefaultValue(static_cast<float>(value));
}

double KVizCamera::GetDefaultFieldOfView() const {
    return GetDefaultLens(Mirror::eFieldOfView);
}
double KVizCamera::GetDefaultFieldOfViewX() const {
    return GetDefaultLens(Mirror::eFieldOfViewX);
}
double KVizCamera::GetDefaultFieldOfViewY() const {
    return GetDefaultLens(Mirror::eFieldOfViewY);
}
double KVizCamera::GetDefaultOpticalCenterX() const {
    return GetDefaultLens(Mirror::eOpticalCenterX);
}
double KVizCamera::GetDefaultOpticalCenterY() const {
    return GetDefaultLens(Mirror::eOpticalCenterY);
}
double KVizCamera::GetDefaultFocalLength() const {
    return GetDefaultLens(Mirror::eFocalLength);
}

// The three field-of-view setters clamp to 1 to 179 degrees. The other default setters store their
// value as given.
void KVizCamera::SetDefaultFieldOfView(double angle) {
    SetDefaultLens(Mirror::eFieldOfView, Clamp(angle, kMinFieldOfView, kMaxFieldOfView));
}
void KVizCamera::SetDefaultFieldOfViewX(double angle) {
    SetDefaultLens(Mirror::eFieldOfViewX, Clamp(angle, kMinFieldOfView, kMaxFieldOfView));
}
void KVizCamera::SetDefaultFieldOfViewY(double angle) {
    SetDefaultLens(Mirror::eFieldOfViewY, Clamp(angle, kMinFieldOfView, kMaxFieldOfView));
}
void KVizCamera::SetDefaultOpticalCenterX(double value) {
    SetDefaultLens(Mirror::eOpticalCenterX, value);
}
void KVizCamera::SetDefaultOpticalCenterY(double value) {
    SetDefaultLens(Mirror::eOpticalCenterY, value);
}
// Stores the focal length alone. It does not recompute the field of view, and the field-of-view
// setters do not touch the focal length.
void KVizCamera::SetDefaultFocalLength(double value) {
    SetDefaultLens(Mirror::eFocalLength, value);
}
void KVizCamera::SetDefaultRoll(double value) {
    SetDefaultLens(Mirror::eRoll, value);
}
void KVizCamera::SetDefaultTurnTable(double value) {
    SetDefaultLens(Mirror::eTurnTable, value);
}

KVizColorRGBA KVizCamera::GetDefaultBackgroundColor() const {
    double rgb[3] = {};
    if (mInternal) mInternal->GetColor(Mirror::eBackgroundColor, rgb);
    for (int i = 0; i < 3; ++i) {
        // The curve keeps the value in single precision: it decides only when it holds another
        // value than the property, so a copied camera keeps the colour exactly.
        const KFCurve* curve = DefaultCurve(kBackgroundChannel, kComponents[i]);
        // The comparison is made in single precision. If the property holds 0.1 and the curve
        // holds 0.1f, they count as equal and the exact 0.1 of the property is returned.
        if (curve && curve->GetDefaultValue() != static_cast<float>(rgb[i]))
            rgb[i] = curve->GetDefaultValue();
    }
    return KVizColorRGBA(rgb[0], rgb[1], rgb[2], 1.0);
}

void KVizCamera::SetDefaultBackgroundColor(const KVizColorRGBA& color) {
    if (!mInternal) return;
    const double rgb[3] = {color.GetRed(), color.GetGreen(), color.GetBlue()};
    // Curves first: their links write their single-precision value into the property, which
    // then takes the exact colour.
    for (int i = 0; i < 3; ++i) {
        if (KFCurve* curve = DefaultCurve(kBackgroundChannel, kComponents[i]))
            curve->SetDefaultValue(static_cast<float>(rgb[i]));
    }
    mInternal->SetColor(Mirror::eBackgroundColor, rgb, true);
}

// ---- camera: channels ---------------------------------------------------------------------------

void KVizCamera::CreateTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root || !mInternal) return;
    // Only the take named "Default", in any letter case, has its curves linked to the node. Curves
    // of other takes are made without a link.
    KVizNode* link = _stricmp(takeNode->GetName(), "Default") == 0 ? GetNode() : nullptr;
    // Read before any channel is made: the default take's new curves would otherwise answer 0 and
    // their links would write that back into the property.
    const KVizColorRGBA background = GetDefaultBackgroundColor();
    for (const Channel& spec : kChannels) {
        double value = spec.mDefault;
        // The focal length default follows from the default field of view and the current film
        // back. With a 0.816 inch width, squeeze 1 and a mode other than Vertical, 25.115 degrees
        // gives about 46.5 mm.
        if (spec.mProperty == Mirror::eFocalLength)
            value = ComputeFocalLength(static_cast<double>(kChannels[0].mDefault));
        KVizMakeChannelCurve(root, spec.mName, link, mInternal->GetProperty(spec.mProperty), 0,
                             value, spec.mColor);
    }
    KFCurveNode* color = root->FindOrCreateChild(kBackgroundChannel, false);
    // A node that could not be created is treated as running out of memory. Channels made before
    // this point stay in the take.
    if (!color) throw std::bad_alloc();
    for (int i = 0; i < 3; ++i) {
        KVizMakeChannelCurve(color, kComponents[i], link,
                             mInternal->GetProperty(Mirror::eBackgroundColor), i, background.Get(i),
                             kComponentColors[i]);
    }
}

namespace {

// Whether the take has a channel for a property of that name, as the take-node container finds it.
// The filter, made from the same root, spares the walk for most names, which find nothing.
bool FindsChannelFor(const KFCurveNode& root, const KFCurveNode::NameFilter& filter,
                     const char* name) {
    if (!name) return false;
    const char* channel = KVizTakeNodeContainer::ChannelNameOf(name);
    // The filter can only rule a name out. When it says a name may be there, the search of the
    // tree still decides.
    return filter.MayFind(channel) && root.Find(channel) != nullptr;
}

}  // namespace

void KVizCamera::AddPropertyCurvesToTake(KVizTakeNode* takeNode) {
    KVizTakeNodeContainer* container = GetTakeNodeContainer();
    const KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!container || !root) return;
    // A property gives its values to the channel its name finds, and to nothing else: one whose
    // name finds none is left as it is. Giving values may reach other objects through linked
    // curves: a tree that changed shape meanwhile has its names gathered again.
    std::uint64_t shape = KFCurveNode::GetShapeGeneration();
    // Kept in an optional so that it can be rebuilt in place once the tree changes.
    std::optional<KFCurveNode::NameFilter> filter(std::in_place, *root);
    for (int i = 0; i < GetPropertyCount(); ++i) {
        // The generation is recorded before the filter is rebuilt, and the check runs ahead of
        // every lookup. A filter older than the current tree could wrongly rule out a channel
        // added since.
        if (KFCurveNode::GetShapeGeneration() != shape) {
            shape = KFCurveNode::GetShapeGeneration();
            filter.emplace(*root);
        }
        // The name is tested first, and the property itself is fetched only when a channel exists
        // for it.
        if (FindsChannelFor(*root, *filter, GetPropertyNameAt(i))) {
            container->UpdatePropertyChannel(GetProperty(i), takeNode);
        }
    }
}

// Undoes CreateTakeNodeCurves by name. Channels that are not there are skipped, and channels with
// other names stay in the take.
void KVizCamera::RemoveTakeNodeCurves(KVizTakeNode* takeNode) {
    KFCurveNode* root = takeNode ? takeNode->GetKFCurveNode() : nullptr;
    if (!root) return;
    for (const Channel& spec : kChannels) {
        if (KFCurveNode* channel = KVizFindChildChannel(root, spec.mName))
            root->RemoveAndDelete(channel);
    }
    if (KFCurveNode* color = KVizFindChildChannel(root, kBackgroundChannel))
        root->RemoveAndDelete(color);
}

// ---- camera: reset and copy ---------------------------------------------------------------------

namespace {
// An animated colour is not of kind eRgb and is recognized by its data type instead. The data type
// may be null, so it is checked before the comparison.
bool IsColor(const Mirror::Row& row) {
    return row.mKind == Mirror::eRgb || (row.mDataType && std::strcmp(row.mDataType, "Color") == 0);
}
}  // namespace

// Also serves as the last step of construction. The vectors are reset even without a mirror, but
// everything after the mirror check needs one.
void KVizCamera::Reset() {
    SetPosition(KVizVec4(0.0, 0.0, -50.0, 1.0));
    mUpVector = KVizVec4(0.0, 1.0, 0.0, 1.0);
    mInterestPosition = KVizVec4(0.0, 0.0, 0.0, 1.0);
    if (!mInternal) return;
    // With the film back and aperture mode of before the reset (none on a new camera).
    const double focalLength = ComputeFocalLength(40.0);
    // Each row's rule decides how its reset value is applied. The focal length was computed before
    // the loop because the film back changes partway through it. A 0.816 inch width with squeeze
    // 1, outside Vertical mode, gives about 28.47 mm.
    for (int i = 0; i < Mirror::ePropertyCount; ++i) {
        const Mirror::Row& row = Mirror::GetRow(i);
        switch (row.mRule) {
            case Mirror::eKeep:
                break;
            // One call on the film format row sets format, size, squeeze and aspect ratio
            // together. The guard makes it run once, and the other film rows need nothing more.
            case Mirror::eFilm:
                if (i == Mirror::eFilmFormatIndex) SetApertureFormat(e35MM_TV_PROJECTION);
                break;
            case Mirror::eFocal:
                mInternal->SetDouble(i, focalLength);
                break;
            // Goes through SetDefaultLens so that an existing curve of the default take is reset
            // along with the property.
            case Mirror::eLens:
                SetDefaultLens(i, row.mReset);
                break;
            // These two rules differ only in whether listeners are told, and that distinction
            // exists only for colours and doubles. Bool, int and enumeration rows are written
            // quietly under both.
            case Mirror::ePlace:
            case Mirror::eTyped: {
                const bool typed = row.mRule == Mirror::eTyped;
                if (row.mKind == Mirror::eBool) {
                    mInternal->SetBool(i, row.mReset != 0.0);
                } else if (row.mKind == Mirror::eInt || row.mKind == Mirror::eEnum) {
                    mInternal->SetInt(i, static_cast<int>(row.mReset));
                } else if (IsColor(row)) {
                    // The row holds a single number, so a colour is always reset to a grey with
                    // three equal components.
                    const double grey[3] = {row.mReset, row.mReset, row.mReset};
                    mInternal->SetColor(i, grey, typed);
                } else {
                    mInternal->SetDouble(i, row.mReset, typed);
                }
                break;
            }
        }
    }
    mBackgroundFileName = "";
    mBackgroundMediaName = "";
    mOrthoZoom = 1.0;
    mShowInfoOnMoving = true;
    mDisplaySafeAreaOnRender = false;
    mShowAudio = false;
    mAudioColor = KVizColorRGBA(0.0, 1.0, 0.0, 1.0);
    mAntialiasingOption = 0;
    mOverSamplingOption = 1;
}

namespace {

// Copied in place, in this order, after the position, roll and turn table.
constexpr Mirror::EProperty kCopiedSettings[] = {
    Mirror::eCameraProjectionType,
    Mirror::eCameraFormat,
    Mirror::eResolutionMode,
    Mirror::eAspectW,
    Mirror::eAspectH,
    Mirror::ePixelAspectRatio,
    Mirror::eNearPlane,
    Mirror::eFarPlane,
    Mirror::eLockMode,
    Mirror::eFilmFormatIndex,
    Mirror::eApertureMode,
    Mirror::eFilmWidth,
    Mirror::eFilmHeight,
    Mirror::eFilmSqueezeRatio,
    Mirror::eGateFit,
    Mirror::eViewFrustumBackPlaneMode,
    Mirror::eBackgroundMode,
    Mirror::eForegroundTransparent,
    Mirror::eBackgroundAlphaTreshold,
    Mirror::eFitImage,
    Mirror::eCenter,
    Mirror::eKeepRatio,
    Mirror::eCrop,
    Mirror::eBackPlaneDistance,
    Mirror::eBackPlaneDistanceMode,
    Mirror::eViewFrustum,
    Mirror::eViewFrustumNearFarPlane,
    Mirror::eShowGrid,
    Mirror::eShowAzimut,
    Mirror::eShowName,
    Mirror::eShowTimeCode,
    Mirror::eDisplaySafeArea,
    Mirror::eSafeAreaDisplayStyle,
};

// Copied in place after the background colour.
constexpr Mirror::EProperty kCopiedRendering[] = {
    Mirror::eUseFrameColor,
    Mirror::eFrameColor,
    Mirror::eUseRealTimeDOFAndAA,
    Mirror::eUseAntialiasing,
    Mirror::eAntialiasingIntensity,
    Mirror::eFrameSamplingCount,
    Mirror::eUseAccumulationBuffer,
    Mirror::eUseDepthOfField,
    Mirror::eFocusSource,
    Mirror::eFocusDistance,
    Mirror::eFocusAngle,
};

// Writes into the mirror without the camera's setters, whose side effects would spoil a copy.
// SetAspect, for example, would mark the format custom after it had been copied.
void CopyInPlace(Mirror& to, const Mirror& from, int property) {
    switch (Mirror::GetRow(property).mKind) {
        case Mirror::eBool:
            to.SetBool(property, from.GetBool(property));
            break;
        case Mirror::eInt:
        case Mirror::eEnum:
            to.SetInt(property, from.GetInt(property));
            break;
        case Mirror::eRgb: {
            double rgb[3];
            from.GetColor(property, rgb);
            to.SetColor(property, rgb, false);
            break;
        }
        // Doubles and animated single values, which GetDouble and SetDouble tell apart by the
        // row's kind.
        default:
            to.SetDouble(property, from.GetDouble(property));
            break;
    }
}

}  // namespace

// Copying from itself, or with either mirror missing, changes nothing. A property is carried over
// only if one of the two lists names it or a line here sets it, so a new property has to be added
// in one of those places.
KVizCamera& KVizCamera::Copy(const KVizCamera& other) {
    if (&other == this || !mInternal || !other.mInternal) return *this;
    mUpVector = other.mUpVector;
    mInterestPosition = other.mInterestPosition;
    SetPosition(other.GetPosition());
    SetRoll(other.GetRoll());
    SetTurnTable(other.GetTurnTable());
    for (Mirror::EProperty property : kCopiedSettings)
        CopyInPlace(*mInternal, *other.mInternal, property);
    mBackgroundFileName = other.mBackgroundFileName;
    mBackgroundMediaName = other.mBackgroundMediaName;
    mShowInfoOnMoving = other.mShowInfoOnMoving;
    mDisplaySafeAreaOnRender = other.mDisplaySafeAreaOnRender;
    mShowAudio = other.mShowAudio;
    // Goes through the default accessors so that the default take's curves on this camera receive
    // the colour as well as the property.
    SetDefaultBackgroundColor(other.GetDefaultBackgroundColor());
    mAudioColor = other.mAudioColor;
    mOrthoZoom = other.mOrthoZoom;
    mAntialiasingOption = other.mAntialiasingOption;
    mOverSamplingOption = other.mOverSamplingOption;
    for (Mirror::EProperty property : kCopiedRendering)
        CopyInPlace(*mInternal, *other.mInternal, property);
    return *this;
}
