/*
 * Builds the fixed set of named property value types as the library loads and keeps each in one
 * process-wide array sorted by name. A type's constructor enters it there, and a family member's
 * constructor first looks up its root there by name, so roots must be built before members.
 * Lookups and the count from outside pass through Named(), while constructors use the raw array.
 * Value operations sit in the five root classes; the members share them and at most change
 * component names. Printing takes its number of decimals from one setting, read on the first need.
 */
#include "core/plug/kdata_type.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/support/ksettings_file.h"
#include "core/support/ktime.h"
#include "platform/crt_string.h"

namespace {

// ---- registry -------------------------------------------------------------------------------

struct Registry {
    // The first count entries are filled and ordered by name; equal names stand in order of
    // registration. The registry does not own the types it points to.
    KDataType* slots[KDataType::kMaxRegistered] = {};
    int count = 0;
};

// The registry as it stands, without building the named types (they register themselves here
// while they are being built).
Registry& RawRegistry() {
    // Code that runs inside a type's constructor must use this and not LoadedRegistry: that would
    // re-enter the initialisation of the static in Named() while it is still running, which is
    // undefined.
    static Registry registry;
    return registry;
}

// Plain byte order, so case and blanks count: "Matrix" comes before "Matrix Rotation". The
// comparison in FindIn must keep the same order, or its binary search misses entries.
bool NameLess(const KDataType* a, const KDataType* b) {
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

KDataType* FindIn(const Registry& registry, const char* name) {
    KDataType* const* begin = registry.slots;
    KDataType* const* end = registry.slots + registry.count;
    KDataType* const* at = std::lower_bound(
        begin, end, name,
        [](const KDataType* t, const char* n) { return std::strcmp(t->GetName(), n) < 0; });
    // The search gives the first name not less than the wanted one, which may be a different name
    // or the end. The end is tested first because no type stands there to compare with.
    if (at == end || std::strcmp((*at)->GetName(), name) != 0) return nullptr;
    return *at;
}

// The 47 named types, built on first use in the load order (roots first) and never destroyed, so
// that the registry's pointers stay good until the process ends.
struct NamedDataTypes {
    // Members are built in the order they are declared, so moving one above its root changes
    // behaviour without an error: "Real" built before "Number" would stay its own base type and
    // get property type code 0 in place of 4.
    KDataTypeNumber number{"Number"};
    KDataTypeTime time{"Time"};
    KDataTypeVector vector{"Vector"};
    KDataTypeVector4 vector4{"Vector4"};
    KDataTypeMatrix matrix{"Matrix"};
    KDataTypeReal real{"Real"};
    KDataTypeInteger integer{"Integer"};
    KDataTypeFloat floatType{"Float"};
    KDataTypeAction action{"Action"};
    KDataTypeIntensity intensity{"Intensity"};
    KDataTypeConeAngle coneAngle{"Cone angle"};
    KDataTypeFog fog{"Fog"};
    KDataTypeShape shape{"Shape"};
    KDataTypeFieldOfView fieldOfView{"FieldOfView"};
    KDataTypeFieldOfViewX fieldOfViewX{"FieldOfViewX"};
    KDataTypeFieldOfViewY fieldOfViewY{"FieldOfViewY"};
    KDataTypeOpticalCenterX opticalCenterX{"OpticalCenterX"};
    KDataTypeOpticalCenterY opticalCenterY{"OpticalCenterY"};
    KDataTypeRoll roll{"Roll"};
    KDataTypeCameraIndex cameraIndex{"Camera Index"};
    KDataTypeTimeWarp timeWarp{"TimeWarp"};
    KDataTypeVisibility visibility{"Visibility"};
    KDataTypeBool boolType{"Bool"};
    KDataTypeEnum enumType{"Enum"};
    KDataTypeColor color{"Color"};
    KDataTypeColorAndAlpha colorAndAlpha{"ColorAndAlpha"};
    KDataTypeTranslationUV translationUV{"Translation UV"};
    KDataTypeScalingUV scalingUV{"Scaling UV"};
    KDataTypeColorHSB colorHSB{"HSB"};
    KDataTypeTranslation translation{"Translation"};
    KDataTypeScaling scaling{"Scaling"};
    KDataTypeRotation rotation{"Rotation"};
    KDataTypeLclTranslation lclTranslation{"Lcl Translation"};
    KDataTypeLclScaling lclScaling{"Lcl Scaling"};
    KDataTypeLclRotation lclRotation{"Lcl Rotation"};
    KDataTypeMatrixTranslation matrixTranslation{"Matrix Translation"};
    KDataTypeMatrixScaling matrixScaling{"Matrix Scaling"};
    KDataTypeMatrixRotation matrixRotation{"Matrix Rotation"};
    KDataTypeMatrixTransformation matrixTransformation{"Matrix Transformation"};
    KDataTypeOrientation orientation{"Orientation"};
    KDataTypeLookAt lookAt{"Look at"};
    KDataTypeQuaternion quaternion{"Quaternion"};
    KDataTypeLclQuaternion lclQuaternion{"Lcl Quaternion"};
    KDataTypeOcclusion occlusion{"Occlusion"};
    KDataTypeWeight weight{"Weight"};
    KDataTypeIKReachTranslation ikReachTranslation{"IK Reach Translation"};
    KDataTypeIKReachRotation ikReachRotation{"IK Reach Rotation"};
};

// Their storage is static rather than from the heap: they are built while the library loads,
// where a failed allocation could only end the process, and they are never destroyed.
NamedDataTypes& Named() {
    alignas(NamedDataTypes) static unsigned char storage[sizeof(NamedDataTypes)];
    // The initialiser runs once, even when several threads make the first call. Only the pointer
    // is static, so no destructor of the types runs at exit.
    static NamedDataTypes* types = new (storage) NamedDataTypes();
    return *types;
}

// Built while the library loads, as the SDK expects them to exist before any manager does.
[[maybe_unused]] const bool kNamedTypesBuilt = (Named(), true);

// Building the named types first lets a static initialiser in another source file look up a type
// before this file's own statics have run.
Registry& LoadedRegistry() {
    Named();
    return RawRegistry();
}

// ---- text forms -----------------------------------------------------------------------------

// Copies as much of text as fits, always terminated; false when the buffer holds nothing at all.
bool CopyBounded(char* buffer, int length, const std::string& text) {
    if (!buffer || length <= 0) return false;
    // One byte is kept for the terminator: with length 5, the text "12.50" is cut to "12.5", and
    // the answer is still true.
    const std::size_t room = static_cast<std::size_t>(length) - 1;
    const std::size_t count = std::min(room, text.size());
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    // The last byte of the buffer is written even when the text is shorter, so length must not
    // exceed the real size of the buffer.
    buffer[room] = '\0';
    return true;
}

void AppendNumber(std::string& out, double value, int decimals) {
    // The first call only measures, since a large value prints hundreds of digits and no fixed
    // buffer would suit. For 1.5 with two decimals it answers 4, for "1.50".
    const int needed = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (needed <= 0) return;
    const std::size_t start = out.size();
    // snprintf also writes a terminator, so the string grows by one place more than the digits
    // need, and the last resize drops it again.
    out.resize(start + static_cast<std::size_t>(needed) + 1);
    std::snprintf(&out[start], static_cast<std::size_t>(needed) + 1, "%.*f", decimals, value);
    out.resize(start + static_cast<std::size_t>(needed));
}

// Gives text such as "{1.00,2.50,0.00}", the form ParseBracedNumbers reads. If CopyBounded cuts
// it, the closing brace is lost and the text no longer parses.
std::string BracedNumbers(const double* values, int count) {
    const int decimals = GetNumericFieldDecimals();
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        AppendNumber(text, values[i], decimals);
    }
    text += '}';
    return text;
}

// Reads "{" n numbers separated by "," then "}". Every number read is stored even when a later
// part of the text is wrong; blanks may precede a number but not follow one.
bool ParseBracedNumbers(const char* text, double* values, int count) {
    if (!text || text[0] != '{') return false;
    const char* at = text + 1;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const double number = std::strtod(at, &end);
        // strtod leaves end at its start when it finds no number. With "{1,2}" and a count of 3,
        // the first two values are stored, then the missing comma gives false and the third keeps
        // its old value.
        if (end == at) return false;
        values[i] = number;
        at = end;
        if (i + 1 < count) {
            if (*at != ',') return false;
            ++at;
        }
    }
    // What follows the closing brace is not looked at, so "{1,2,3} m" is accepted for three
    // numbers.
    return *at == '}';
}

const char* NameAt(const char* const* names, int count, int index) {
    return index >= 0 && index < count ? names[index] : "?";
}

constexpr int kMaxDecimals = 17;

// Times are read and written as frame counts in the process-wide default mode and protocol.
constexpr int kTimeFrameCountFormat = 5;

void ResetTimeValue(void* value) {
    *static_cast<KTime*>(value) = KTime();
}

// Every text is accepted: what cannot be read leaves the zero time.
void ParseTimeValue(const char* text, void* value) {
    KTime time;
    time.SetTimeString(text, KTime::eDefaultMode, KTime::eDefaultProtocol);
    *static_cast<KTime*>(value) = time;
}

std::string PrintTimeValue(const void* value) {
    return static_cast<const KTime*>(value)->GetTimeString(
        kTimeFrameCountFormat, KTime::eDefaultMode, KTime::eDefaultProtocol);
}

// A parsed 25 becomes 17 and a negative number becomes 0. GetNumericFieldDecimals relies on the
// result never being negative.
int ClampedDecimals(const char* text) {
    return text ? std::clamp(AtoiSaturated(text), 0, kMaxDecimals) : 0;
}

}  // namespace

// ---- KDataType ------------------------------------------------------------------------------

KDataType::KDataType(const char* name, bool registerType) : mName(name), mBaseType(this) {
    if (registerType) Register(this);
}

KDataType::KDataType(const char* name, int valueSize, int componentCount)
    : mValueSize(valueSize), mComponentCount(componentCount), mName(name), mBaseType(this) {
    // Registering from the base constructor works because Register reads only the name, which is
    // set by now; the derived part of the object does not exist yet.
    Register(this);
}

KDataType::KDataType(const char* name, int valueSize, int componentCount, const char* rootName)
    : mValueSize(valueSize), mComponentCount(componentCount), mName(name), mBaseType(this) {
    // When no type has the root's name, the new type stays its own base type and nothing reports
    // it.
    if (KDataType* root = FindIn(RawRegistry(), rootName)) mBaseType = root;
    Register(this);
}

// Types stay registered after destruction: the registry belongs to the process.
KDataType::~KDataType() = default;

// These defaults leave the value and the buffer untouched, so a caller must check the answer
// before it reads either.
bool KDataType::ResetValue(void*) const {
    return false;
}
bool KDataType::FromString(const char*, void*) const {
    return false;
}
bool KDataType::ToString(char*, int, const void*) const {
    return false;
}
const char* KDataType::GetComponentName(int) const {
    return nullptr;
}

KDataType* KDataType::Register(KDataType* type) {
    Registry& registry = RawRegistry();
    if (!type || !type->GetName()) return nullptr;
    KDataType* existing = FindIn(registry, type->GetName());
    // The 47 named types leave three places for others, and a repeated name takes a place too.
    // Null can mean that the type was entered or that the registry was full, so the answer does
    // not tell which.
    if (registry.count >= kMaxRegistered) return existing;
    // Put in its place after equal names, without the temporary buffer a sort would ask for:
    // types register while the library loads.
    KDataType** end = registry.slots + registry.count;
    // Going in after equal names keeps the earliest registration the one FindIn answers.
    KDataType** at = std::upper_bound(registry.slots, end, type, NameLess);
    // The entries move from the back because source and target overlap; the check on the count
    // guarantees the free place at end. Adding B to A, C moves C to index 2 and puts B at index 1.
    std::move_backward(at, end, end + 1);
    *at = type;
    ++registry.count;
    return existing;
}

KDataType* KDataType::Find(const char* name) {
    if (!name) return nullptr;
    // The alias is tested before the registry, so a type registered under the name "Trigger"
    // cannot be reached through Find.
    if (std::strcmp(name, "Trigger") == 0) return &Named().action;
    return FindIn(LoadedRegistry(), name);
}

int KDataType::GetRegisteredCount() {
    return LoadedRegistry().count;
}

namespace {

int WorkOutPropertyTypeCode(const KDataType* type) {
    if (!type->GetName()) return 0;
    static const struct {
        const char* name;
        int code;
    } kByName[] = {{"Action", 16},        {"Bool", 2}, {"Integer", 1}, {"Color", 14},
                   {"ColorAndAlpha", 15}, {"Enum", 6}, {"Matrix", 18}},
      kByFamily[] = {{"Time", 7}, {"Number", 4}, {"Vector", 13}, {"Vector4", 12}, {"Matrix", 18}};
    // The type's own name goes before its family: "Color" gives 14, though its root "Vector" would
    // give 13. "HSB" is not in the first table and falls through to 13, and "Real" gets 4 from
    // "Number".
    for (const auto& entry : kByName) {
        if (std::strcmp(type->GetName(), entry.name) == 0) return entry.code;
    }
    const KDataType* base = type->GetBaseType();
    if (!base || !base->GetName()) return 0;
    for (const auto& entry : kByFamily) {
        if (std::strcmp(base->GetName(), entry.name) == 0) return entry.code;
    }
    return 0;
}

}  // namespace

int KDataType::GetPropertyTypeCode(const KDataType* type) {
    if (!type) return 0;
    // Relaxed order is enough: threads that meet here at the same time work out the same code, and
    // no other data depends on the store. Since 0 is a valid answer, -1 marks a code not yet
    // worked out.
    int code = type->mPropertyTypeCode.load(std::memory_order_relaxed);
    if (code < 0) {
        code = WorkOutPropertyTypeCode(type);
        type->mPropertyTypeCode.store(code, std::memory_order_relaxed);
    }
    return code;
}

int GetNumericFieldDecimals() {
    static int decimals = -1;
    // Building the types does not come through here, so loading the library does not by itself
    // open the settings file.
    if (decimals < 0) {
        KSettingsFile settings("@Application.txt", false);
        decimals = ClampedDecimals(settings.GetValue("NumericField", "Decimal", "2"));
    }
    return decimals;
}

// ---- number family --------------------------------------------------------------------------

KDataTypeNumber::KDataTypeNumber(const char* name) : KDataType(name, 8, 1) {}
// The tag selects the constructor that looks up the root; the untagged one would make the member a
// root of its own.
KDataTypeNumber::KDataTypeNumber(const char* name, DerivedTag) : KDataType(name, 8, 1, "Number") {}

bool KDataTypeNumber::ResetValue(void* value) const {
    if (!value) return false;
    *static_cast<double*>(value) = 0.0;
    return true;
}

bool KDataTypeNumber::FromString(const char* text, void* value) const {
    if (!text || !value) return false;
    *static_cast<double*>(value) = std::atof(text);
    return true;
}

bool KDataTypeNumber::ToString(char* buffer, int length, const void* value) const {
    if (!value) return false;
    std::string text;
    // Printing rounds to the set decimals, so 3.14159 becomes "3.14" with two and does not read
    // back as the same value.
    AppendNumber(text, *static_cast<const double*>(value), GetNumericFieldDecimals());
    return CopyBounded(buffer, length, text);
}

const char* KDataTypeNumber::GetComponentName(int) const {
    return nullptr;
}

// ---- time family ----------------------------------------------------------------------------

KDataTypeTime::KDataTypeTime(const char* name) : KDataType(name, 8, 0) {}

bool KDataTypeTime::ResetValue(void* value) const {
    if (!value) return false;
    ResetTimeValue(value);
    return true;
}

bool KDataTypeTime::FromString(const char* text, void* value) const {
    if (!text || !value) return false;
    ParseTimeValue(text, value);
    return true;
}

bool KDataTypeTime::ToString(char* buffer, int length, const void* value) const {
    if (!value) return false;
    return CopyBounded(buffer, length, PrintTimeValue(value));
}

// A time has a component count of 0, yet the answer is "?" and not the null that numbers and
// matrices give.
const char* KDataTypeTime::GetComponentName(int) const {
    return "?";
}

// ---- vector families ------------------------------------------------------------------------

KDataTypeVector::KDataTypeVector(const char* name) : KDataType(name, 24, 3) {}
KDataTypeVector::KDataTypeVector(const char* name, DerivedTag) : KDataType(name, 24, 3, "Vector") {}

bool KDataTypeVector::ResetValue(void* value) const {
    if (!value) return false;
    std::fill_n(static_cast<double*>(value), 3, 0.0);
    return true;
}

// A false answer may leave the first components already overwritten; a caller that must keep the
// old value has to parse into a copy.
bool KDataTypeVector::FromString(const char* text, void* value) const {
    return value && ParseBracedNumbers(text, static_cast<double*>(value), 3);
}

bool KDataTypeVector::ToString(char* buffer, int length, const void* value) const {
    return value &&
           CopyBounded(buffer, length, BracedNumbers(static_cast<const double*>(value), 3));
}

const char* KDataTypeVector::GetComponentName(int index) const {
    static const char* const kNames[] = {"x", "y", "z"};
    return NameAt(kNames, 3, index);
}

KDataTypeVector4::KDataTypeVector4(const char* name) : KDataType(name, 32, 4) {}
KDataTypeVector4::KDataTypeVector4(const char* name, DerivedTag)
    : KDataType(name, 32, 4, "Vector4") {}

bool KDataTypeVector4::ResetValue(void* value) const {
    if (!value) return false;
    std::fill_n(static_cast<double*>(value), 4, 0.0);
    return true;
}

bool KDataTypeVector4::FromString(const char* text, void* value) const {
    return value && ParseBracedNumbers(text, static_cast<double*>(value), 4);
}

bool KDataTypeVector4::ToString(char* buffer, int length, const void* value) const {
    return value &&
           CopyBounded(buffer, length, BracedNumbers(static_cast<const double*>(value), 4));
}

const char* KDataTypeVector4::GetComponentName(int index) const {
    static const char* const kNames[] = {"x", "y", "z", "w"};
    return NameAt(kNames, 4, index);
}

KDataTypeMatrix::KDataTypeMatrix(const char* name) : KDataType(name, 128, 16) {}
KDataTypeMatrix::KDataTypeMatrix(const char* name, DerivedTag)
    : KDataType(name, 128, 16, "Matrix") {}

// The zero of a matrix is sixteen zeros, not the identity.
bool KDataTypeMatrix::ResetValue(void* value) const {
    if (!value) return false;
    std::fill_n(static_cast<double*>(value), 16, 0.0);
    return true;
}

// The text is one flat list without inner braces, in storage order: row 1, column 2, counted from
// 0, is the seventh number.
bool KDataTypeMatrix::FromString(const char* text, void* value) const {
    return value && ParseBracedNumbers(text, static_cast<double*>(value), 16);
}

bool KDataTypeMatrix::ToString(char* buffer, int length, const void* value) const {
    return value &&
           CopyBounded(buffer, length, BracedNumbers(static_cast<const double*>(value), 16));
}

// A matrix has 16 components but null for each name, so callers must test for null before using
// the text.
const char* KDataTypeMatrix::GetComponentName(int) const {
    return nullptr;
}

// ---- members with their own component names -------------------------------------------------

const char* KDataTypeColor::GetComponentName(int index) const {
    static const char* const kNames[] = {"r", "g", "b"};
    return NameAt(kNames, 3, index);
}

const char* KDataTypeColorAndAlpha::GetComponentName(int index) const {
    static const char* const kNames[] = {"r", "g", "b", "a"};
    return NameAt(kNames, 4, index);
}

// The value is still a vector of three doubles, and GetComponentCount answers 3; index 2 has no
// name here and gives "?".
const char* KDataTypeTranslationUV::GetComponentName(int index) const {
    static const char* const kNames[] = {"U", "V"};
    return NameAt(kNames, 2, index);
}

const char* KDataTypeScalingUV::GetComponentName(int index) const {
    static const char* const kNames[] = {"U", "V"};
    return NameAt(kNames, 2, index);
}

// Only the names differ from a vector: the three numbers are stored, read and printed as they are,
// with no colour conversion.
const char* KDataTypeColorHSB::GetComponentName(int index) const {
    static const char* const kNames[] = {"H", "S", "B"};
    return NameAt(kNames, 3, index);
}
