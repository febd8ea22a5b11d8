/*
 * Implements a plug that carries a typed value, described by a KPropertyInfo with its name, type
 * code, flags and a block of rarer settings that is allocated only when one is needed. The base
 * class holds no value: its own Get and Set do nothing and its kind is eNone. The conversions to
 * and from int, double, double arrays and text, and the copying between properties, first check
 * the type code and the stored kind, then call Get or Set with a pointer to a matching local.
 * Changes of name, limits and state flags are announced as object events, and a rename can be
 * refused by one. References are read from the connections of a sub-plug.
 */
#include "core/plug/kproperty.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/plug/kdata_type.h"
#include "core/plug/kobject.h"
#include "core/plug/kproperty_template.h"
#include "core/support/kstring.h"
#include "core/support/kstring_list.h"
#include "platform/crt_string.h"

int KProperty::sTypeId = 0;
KPlug::TypeInfo KProperty::sTypeInfo(&KProperty::sTypeId, &KPlug::sTypeInfo, "KProperty");

namespace {

constexpr int kObjectEventRename = 27;
constexpr int kObjectEventRenamed = 28;
constexpr int kObjectEventChanged = 31;
constexpr std::uint32_t kStateFlagBit5 = 0x20;

// Indexed by type code: the order must follow the eKProperty codes, since KPropertyTypeFromName
// returns the position of a match as the code.
const char* const kTypeNames[eKPropertyTypeCount] = {
    "unknown",  "int",       "bool",   "float",     "double",     "charptr",  "enum",
    "KTime",    "KString",   "object", "event",     "stringlist", "Vector4D", "Vector3D",
    "ColorRGB", "ColorRGBA", "Action", "Reference", "Matrix4x4",
};

// Data types that properties of these type codes have when their descriptor names none.
const char* DefaultDataTypeName(int type) {
    switch (type) {
        case eKPropertyDouble:
            return "Number";
        case eKPropertyTime:
            return "Time";
        case eKPropertyVector4D:
            return "Vector4";
        case eKPropertyVector3D:
            return "Vector";
        case eKPropertyColorRGB:
            return "Color";
        case eKPropertyColorRGBA:
            return "ColorAndAlpha";
        case eKPropertyMatrix4x4:
            return "Matrix";
        default:
            return nullptr;
    }
}

// An enum is held as the int index of its item, so it shares the int paths.
bool IsIntType(int type) {
    return type == eKPropertyInt || type == eKPropertyEnum;
}
bool IsBoolType(int type) {
    return type == eKPropertyBool || type == eKPropertyAction;
}
bool IsDoubleType(int type) {
    return type == eKPropertyFloat || type == eKPropertyDouble;
}

// Truncation toward zero; values outside the int range saturate instead of overflowing the
// conversion, and NaN gives 0.
int TruncatedToInt(double value) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it. Otherwise 3e9 gives 2147483647 and -2.9 gives -2.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

bool IsArrayKind(KPropertyValueKind kind) {
    return kind == KPropertyValueKind::eDouble || kind == KPropertyValueKind::eVector4 ||
           kind == KPropertyValueKind::eMatrix;
}

// "{x,y,z}" or "{x,y,z,w}" with "%f" components.
std::string VectorText(const double* values, int count) {
    // The widest text is that of -DBL_MAX: a sign, 309 digits, a point and 6 decimals, 317
    // characters. Four of them with braces, commas and the terminator take 1274 of the 1320 bytes.
    char buffer[4 * 330];  // room for four of the widest "%f" texts
    if (count == 3) {
        std::snprintf(buffer, sizeof buffer, "{%f,%f,%f}", values[0], values[1], values[2]);
    } else {
        // A count other than 3 reads four values, so the caller's array must hold that many.
        std::snprintf(buffer, sizeof buffer, "{%f,%f,%f,%f}", values[0], values[1], values[2],
                      values[3]);
    }
    return buffer;
}

std::string DoubleText(double value) {
    char buffer[330];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Strips blanks at both ends and keeps those inside. Null and all-blank text give an empty string,
// which MakeUniqueName then replaces.
std::string TrimmedName(const char* text) {
    std::string name(text ? text : "");
    const std::size_t first = name.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return std::string();
    std::size_t last = name.size();
    while (last > first && IsBlank(name[last - 1])) --last;
    return name.substr(first, last - first);
}

}  // namespace

// ---- type names --------------------------------------------------------------------------------

int KPropertyTypeFromName(const char* name) {
    if (!name) return eKPropertyUnknown;
    for (int type = 0; type < eKPropertyTypeCount; ++type) {
        if (std::strcmp(kTypeNames[type], name) == 0) return type;
    }
    return eKPropertyUnknown;
}

const char* KPropertyTypeName(int type) {
    // A code outside the table reads as "unknown" instead of indexing past its ends.
    return type >= 0 && type < eKPropertyTypeCount ? kTypeNames[type] : kTypeNames[0];
}

// ---- descriptor ----------------------------------------------------------------------------

KPropertyInfo::KPropertyInfo() = default;
KPropertyInfo::~KPropertyInfo() {
    FreeOwnedName();
}
KPropertyInfo::Rare::Rare() = default;
KPropertyInfo::Rare::~Rare() = default;

// Reading a setting must not allocate: a descriptor without its own block answers from one shared,
// constant set of defaults.
const KPropertyInfo::Rare& KPropertyInfo::Rarely() const {
    static const Rare defaults;
    return mRare ? *mRare : defaults;
}

// Makes the block on first need. A reference taken earlier from Rarely() may still be to the
// shared defaults and does not follow the change.
KPropertyInfo::Rare& KPropertyInfo::ToSet() {
    if (!mRare) mRare = std::make_unique<Rare>();
    return *mRare;
}

// The low 16 bits sit in the descriptor and the rest in the rare block: 0x12345 leaves 0x2345 here
// and 0x10000 there. The block is touched only when high bits are set or old ones must be cleared,
// so small flag words allocate nothing. The name-owned bit is written like the others, and
// FreeOwnedName deletes by it, so a caller must pass it on unchanged.
void KPropertyInfo::SetFlags(std::uint32_t flags) {
    mFlags = static_cast<std::uint16_t>(flags & 0xFFFFu);
    const std::uint32_t above = flags & ~0xFFFFu;
    if (above != 0 || Rarely().mFlagsAbove != 0) ToSet().mFlagsAbove = above;
}

// The same split at 8 bits: 0x120 leaves 0x20 here and puts 0x100 in the rare block.
void KPropertyInfo::SetStateFlags(std::uint32_t flags) {
    mStateFlags = static_cast<std::uint8_t>(flags & 0xFFu);
    const std::uint32_t above = flags & ~0xFFu;
    if (above != 0 || Rarely().mStateFlagsAbove != 0) ToSet().mStateFlagsAbove = above;
}

void KPropertyInfo::SetOwnedName(const char* name) {
    // Built before the old copy goes: the name may be that copy. Every object copies the names of
    // the properties it makes: the text is copied once, its quotes left out on the way.
    const char* text = name ? name : "";
    // A first pass counts the characters that stay, so that the copy fits exactly: a"b counts 2
    // and gets 3 bytes with its terminator.
    std::size_t kept = 0;
    for (const char* at = text; *at; ++at) kept += *at != '"' ? 1 : 0;
    // Allocated before the descriptor changes: if this throws, the old name and its flag are still
    // intact.
    std::unique_ptr<char[]> copy(new char[kept + 1]);
    char* out = copy.get();
    for (const char* at = text; *at; ++at) {
        if (*at != '"') *out++ = *at;
    }
    *out = '\0';
    FreeOwnedName();
    mName = copy.release();
    // Must come after FreeOwnedName, which clears this bit along with the old copy.
    mFlags = static_cast<std::uint16_t>(mFlags | kPropertyNameOwned);
}

void KPropertyInfo::SetBorrowedName(const char* name) {
    // Taken before the old copy goes: the text may be that copy.
    const char* borrowed = name ? name : "";
    // Compares addresses, not texts. Borrowing the descriptor's own copy would leave mName
    // pointing at memory that is freed below, so the text is copied again and stays owned.
    if ((mFlags & kPropertyNameOwned) != 0 && borrowed == mName) {
        SetOwnedName(borrowed);
        return;
    }
    FreeOwnedName();
    // Only the pointer is kept: the caller's text must stay alive until the name is replaced or
    // the descriptor goes.
    mName = borrowed;
}

void KPropertyInfo::FreeOwnedName() {
    // The flag alone tells whether mName is a copy; it is cleared with the copy.
    if ((mFlags & kPropertyNameOwned) != 0) delete[] mName;
    // Points at a literal rather than null, so the name stays readable as an empty text.
    mName = "";
    mFlags = static_cast<std::uint16_t>(mFlags & ~kPropertyNameOwned);
}

// ---- construction and identity -------------------------------------------------------------

int KProperty::RegisterClassTypeInfo() {
    // An id of 0 means not registered yet, so repeated calls register the type once and then
    // return the same id.
    if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    return sTypeId;
}

KProperty::KProperty() {
    RegisterClassTypeInfo();
}

KProperty::~KProperty() {
    // Skipped when the plug is already marked closed. Called from a destructor, this runs
    // KProperty's Close even for an object of a derived class, whose own part is gone by now.
    if (!HasPlugFlag(kPlugClosed)) Close();
}

void KProperty::Close() {
    // Only a user property drops its enum list here. The block is tested first so that closing
    // does not allocate one.
    if (IsUser() && mInfo.mRare) mInfo.mRare->mEnumList.reset();
    KPlug::Close();
}

KPlug::TypeInfo* KProperty::GetClassTypeInfo() const {
    return &sTypeInfo;
}

void KProperty::Init(const char* name, KPlug* owner, KPropertyCallback getter,
                     KPropertyCallback setter) {
    if (owner) owner->AddChild(this);
    // The name is borrowed here, which suits literals; InitCreated copies its name and so accepts
    // a temporary text.
    mInfo.SetBorrowedName(name);
    mInfo.mGetter = getter;
    mInfo.mSetter = setter;
}

void KProperty::InitCreated(KPlug* owner, const char* name, KDataType* dataType, bool user,
                            KProperty* referenceTarget, std::uint32_t stateFlags) {
    // Written straight to the descriptor, so no change event is sent, and already in place when
    // AddChild runs.
    mInfo.SetStateFlags(stateFlags);
    if (owner) owner->AddChild(this);
    mInfo.SetOwnedName(name);
    ModifyInfoFlag(kPropertyUser, user);
    ModifyInfoFlag(kPropertyOwned, true);
    mInfo.mDataType = dataType;
    if (referenceTarget) ConnectSrc(referenceTarget);
}

KPropertyValueKind KProperty::GetValueKind() const {
    return KPropertyValueKind::eNone;
}

void KProperty::NotifyBeforeSet(const void* newValue, void* storedValue) {
    // The answer is dropped here, whereas NotifyAfterSet hands its answer to the caller. Both cast
    // const away because the event takes plain void pointers.
    NotifyValueEvent(nullptr, kPlugValueBeforeSet, this, const_cast<void*>(newValue), storedValue,
                     0);
}

bool KProperty::NotifyAfterSet(const void* newValue) {
    return NotifyValueEvent(nullptr, kPlugValueAfterSet, this, const_cast<void*>(newValue), nullptr,
                            0);
}

// ---- value access by type code --------------------------------------------------------------

void KProperty::Get(void*, int, int) {}
bool KProperty::Set(const void*, int, int) {
    return false;
}

int KProperty::GetAsInt() {
    const int type = GetType();
    // The type code and the stored kind must both agree before Get writes through the pointer; a
    // value of another kind could be larger than the local that receives it.
    if (IsIntType(type) && HoldsInt()) {
        int value = 0;
        Get(&value);
        return value;
    }
    if (IsBoolType(type) && HoldsBool()) {
        bool value = false;
        Get(&value);
        return value ? 1 : 0;
    }
    // Other types read as 0 and are not converted, doubles included; GetAsDouble serves those.
    return 0;
}

bool KProperty::SetAsInt(int value) {
    const int type = GetType();
    if (IsIntType(type) && HoldsInt()) {
        // The result of Set is ignored: true means that the property takes an int, not that its
        // value changed.
        Set(&value);
        return true;
    }
    if (IsBoolType(type) && HoldsBool()) {
        // Any nonzero number becomes true, so after storing 5 GetAsInt answers 1.
        const bool flag = value != 0;
        Set(&flag);
        return true;
    }
    return false;
}

double KProperty::GetAsDouble() {
    const int type = GetType();
    if (IsIntType(type) || IsBoolType(type)) return GetAsInt();
    if (IsDoubleType(type) && HoldsDouble()) {
        double value = 0.0;
        Get(&value);
        return value;
    }
    return 0.0;
}

bool KProperty::SetAsDouble(double value) {
    const int type = GetType();
    if (IsIntType(type) || IsBoolType(type)) {
        // Truncation also decides bools: 0.9 becomes 0 and stores false, while 1.5 becomes 1 and
        // stores true.
        return SetAsInt(TruncatedToInt(value));
    }
    if (IsDoubleType(type) && HoldsDouble()) {
        Set(&value);
        return true;
    }
    return false;
}

bool KProperty::GetAsDoubles(double* out) {
    if (!out) return false;
    // The caller's array must have room for the stored kind, not for the components the type
    // shows: eVector4 moves four doubles even when the type is Vector3D, and eMatrix moves a whole
    // matrix.
    if ((IsAnimatable() || IsVector()) && IsArrayKind(GetValueKind())) {
        Get(out);
        return true;
    }
    // Numeric types that were not handled above, such as a plain int, fill only the first element.
    if (IsNumeric()) {
        out[0] = GetAsDouble();
        return true;
    }
    return false;
}

bool KProperty::SetAsDoubles(const double* values) {
    if (!values) return false;
    if ((IsAnimatable() || IsVector()) && IsArrayKind(GetValueKind())) {
        Set(values);
        return true;
    }
    // Only the first element is read, and the answer is that of SetAsDouble.
    if (IsNumeric()) return SetAsDouble(values[0]);
    return false;
}

bool KProperty::IsNumeric() const {
    const int type = GetType();
    // Relies on int, bool, float and double having consecutive codes; enum and action lie outside
    // that run and are tested singly.
    return (type >= eKPropertyInt && type <= eKPropertyDouble) || type == eKPropertyEnum ||
           type == eKPropertyAction;
}

bool KProperty::IsVector() const {
    // Covers the consecutive codes Vector4D, Vector3D, ColorRGB and ColorRGBA. A matrix is not
    // among them, so GetAsDoubles and SetAsDoubles reach one only when IsAnimatable() holds.
    return GetType() >= eKPropertyVector4D && GetType() <= eKPropertyColorRGBA;
}

// ---- descriptor ----------------------------------------------------------------------------

const char* KProperty::GetLabel() const {
    // The pointer leads into the stored string, so it must not be kept across a change of the
    // label. Without a rare block it is the empty default.
    return mInfo.Rarely().mLabel.c_str();
}

void KProperty::SetLabel(const char* label) {
    if (!label || !*label) {
        // Clearing makes no block; the text's memory goes with it.
        if (mInfo.mRare) std::string().swap(mInfo.mRare->mLabel);
    } else {
        mInfo.ToSet().mLabel = label;
    }
}

void KProperty::SetType(int type) {
    // The code is stored in 16 bits. One that does not fit becomes 0 instead of wrapping into a
    // valid type: 65537 would otherwise turn into 1, the code of "int".
    mInfo.mType = type >= INT16_MIN && type <= INT16_MAX ? static_cast<std::int16_t>(type)
                                                         : static_cast<std::int16_t>(0);
}

void KProperty::SetNameAndType(const char* name, int type) {
    mInfo.SetBorrowedName(name);
    SetType(type);
    // The owner indexes its properties by name and must not answer by the old one.
    if (KObject* object = GetOwnerObject()) object->InvalidatePropertyIndex();
}

KDataType* KProperty::GetDataType() const {
    // A data type set on the descriptor wins. The default is looked up by name on each call and
    // not stored, and the result is null for types that have no default.
    if (mInfo.mDataType) return mInfo.mDataType;
    const char* name = DefaultDataTypeName(mInfo.mType);
    return name ? KDataType::Find(name) : nullptr;
}

bool KProperty::SetMin(double min) {
    return SetMinMax(min, GetMax());
}

bool KProperty::SetMax(double max) {
    return SetMinMax(GetMin(), max);
}

bool KProperty::SetMinMax(double min, double max) {
    // SetMin and SetMax come here with the other limit read back. Limits that are already in force
    // send no event and make no rare block.
    if (min == GetMin() && max == GetMax()) return true;
    // Sent before the limits are stored, so a listener that reads them still gets the old ones.
    // Its answer is ignored.
    NotifyObjectEvent(nullptr, kObjectEventChanged, this, nullptr, nullptr, 0);
    KPropertyInfo::Rare& rare = mInfo.ToSet();
    rare.mMin = min;
    rare.mMax = max;
    return true;
}

KStringList* KProperty::GetEnumList() {
    // Asking for the list creates it, so that the caller can fill it. The property keeps
    // ownership, and a user property's list is destroyed in Close(), after which the pointer is
    // dead.
    KPropertyInfo::Rare& rare = mInfo.ToSet();
    if (!rare.mEnumList) rare.mEnumList = std::make_unique<KStringList>();
    return rare.mEnumList.get();
}

void KProperty::SetEnumCallback(KPropertyEnumNameCallback callback) {
    // Clearing a callback on a descriptor without a rare block has nothing to clear and allocates
    // none.
    if (callback || mInfo.mRare) mInfo.ToSet().mEnumCallback = callback;
    // Kept in step with the pointer, because GetEnumItem looks at this flag to choose between the
    // callback and the list.
    ModifyInfoFlag(kPropertyEnumCallback, callback != nullptr);
}

const char* KProperty::GetEnumItem(int index) {
    const KPropertyInfo::Rare& rare = mInfo.Rarely();
    // A user property answers from its list even when the callback flag is set. A missing list or
    // an index out of range gives null, and reading does not create the list.
    if (IsUser() || !HasInfoFlag(kPropertyEnumCallback)) {
        const KStringList* list = rare.mEnumList.get();
        if (!list || index < 0 || index >= list->GetCount()) return nullptr;
        return list->GetStringAt(index);
    }
    // The index goes to the callback unchecked, so the callback has to deal with values out of
    // range.
    return rare.mEnumCallback ? rare.mEnumCallback(GetOwner(), index, index, this) : nullptr;
}

void KProperty::ModifyInfoFlag(std::uint32_t bits, bool on) {
    // Whether the name is a copy to free is the descriptor's own business.
    bits &= ~static_cast<std::uint32_t>(kPropertyNameOwned);
    if (on) {
        mInfo.SetFlags(mInfo.Flags() | bits);
    } else {
        mInfo.SetFlags(mInfo.Flags() & ~bits);
    }
}

void KProperty::SetWorldPropertyId(int id) {
    // Ids are stored in 16 bits. Anything outside -1 to 32767 becomes -1: 40000 would otherwise
    // wrap to -25536.
    mInfo.mWorldPropertyId = id >= -1 && id <= INT16_MAX ? static_cast<std::int16_t>(id) : -1;
}

void KProperty::ModifyFlag(std::uint32_t bits, bool on) {
    if (on) {
        mInfo.SetStateFlags(mInfo.StateFlags() | bits);
    } else {
        mInfo.SetStateFlags(mInfo.StateFlags() & ~bits);
    }
    // Sent after the change, so listeners see the new flags, and also when the bits already had
    // the requested state.
    NotifyObjectEvent(nullptr, kObjectEventChanged, this, nullptr, nullptr, 0);
}

// Changes its bit without the event that ModifyFlag sends.
void KProperty::SetFlagBit5(bool on) {
    if (on) {
        mInfo.SetStateFlags(mInfo.StateFlags() | kStateFlagBit5);
    } else {
        mInfo.SetStateFlags(mInfo.StateFlags() & ~kStateFlagBit5);
    }
}

// ---- owner and references --------------------------------------------------------------------

KPlug* KProperty::GetPropertyView() {
    // The sub-plug found under this class's type carries the reference connections. Going through
    // the registering call makes sure that the type id exists.
    return GetSubPlug(GetTypeInfo(RegisterClassTypeInfo()));
}

KProperty* KProperty::GetReferenceTarget() {
    // A property that is not a reference is its own target. A reference without a view or without
    // a source gives null, so callers must test the result; with several sources only the first
    // counts.
    if (!IsReference()) return this;
    KPlug* view = GetPropertyView();
    if (!view || view->GetSrcCount() == 0) return nullptr;
    return static_cast<KProperty*>(view->GetSrc(0));
}

int KProperty::GetReferrerCount() {
    // A property that is itself a sub-plug answers 0 without looking for a view of its own.
    // GetReferrerAt has the same guard, so count and access agree.
    if (HasPlugFlag(kPlugSubPlug)) return 0;
    KPlug* view = GetPropertyView();
    return view ? view->GetDstCount() : 0;
}

KProperty* KProperty::GetReferrerAt(int index) {
    if (HasPlugFlag(kPlugSubPlug)) return nullptr;
    KPlug* view = GetPropertyView();
    return view ? static_cast<KProperty*>(view->GetDst(index)) : nullptr;
}

// ---- renaming ----------------------------------------------------------------------------------

std::string KProperty::MakeUniqueName(const char* name) const {
    // "Cube" first tries "Cube 1", while "Cube7" first tries "Cube8", even if "Cube7" itself is
    // free. A blank or null name starts from "1", whose digits are then counted up, so it first
    // tries "2".
    std::string base = TrimmedName(name);
    if (base.empty()) base = "1";
    // A trailing number is counted up in place; a number too large to count up is kept as text.
    std::size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
    long long counter = 1;
    if (digits < base.size()) {
        // strtoll sets errno on overflow but does not reset it on success, so a leftover ERANGE
        // would be taken for a failure here.
        errno = 0;
        const long long suffix = std::strtoll(base.c_str() + digits, nullptr, 10);
        // The bound keeps the first counter within int: "a2147483647" is left whole and becomes
        // "a2147483647 1".
        if (errno != ERANGE && suffix < INT_MAX) {
            counter = suffix + 1;
            base.erase(digits);
        } else {
            base += ' ';
        }
    } else {
        base += ' ';
    }
    std::string candidate = base + std::to_string(counter);
    // Counts on from the first candidate: with "Cube8" and "Cube9" taken, the result is "Cube10".
    while (OwnerHasOtherPropertyNamed(candidate)) {
        ++counter;
        candidate = base + std::to_string(counter);
    }
    return candidate;
}

bool KProperty::Rename(const char* name, bool makeUnique) {
    // Without makeUnique the name is taken as given, neither trimmed nor compared with other
    // names; null becomes an empty name.
    const std::string candidate = makeUnique ? MakeUniqueName(name) : std::string(name ? name : "");
    // The old name may be the descriptor's own copy, which the rename replaces.
    const std::string oldName = GetName();
    // Asked while the old name is still in place. A false answer refuses the rename and leaves the
    // descriptor untouched.
    if (!NotifyObjectEvent(nullptr, kObjectEventRename, this, const_cast<char*>(candidate.c_str()),
                           const_cast<char*>(oldName.c_str()), 0)) {
        return false;
    }
    // Has to be a copy, since candidate ends with this call.
    mInfo.SetOwnedName(candidate.c_str());
    NotifyObjectEvent(nullptr, kObjectEventRenamed, this, const_cast<char*>(candidate.c_str()),
                      const_cast<char*>(oldName.c_str()), 0);
    return true;
}

// ---- cloning and copying -------------------------------------------------------------------

void KProperty::CopyValueAlt(KProperty*) {}

namespace {

// Reads the other property's value into a holder of the stored type and writes it here.
template <class T>
void CopyThrough(KProperty& to, KProperty& from, T holder) {
    // The holder's initial value is what gets written if Get leaves it alone, so callers pass a
    // neutral one such as 0 or an empty string.
    from.Get(&holder);
    to.Set(&holder);
}

}  // namespace

void KProperty::CopyValueFrom(KProperty* other) {
    if (!other || other == this || GetType() == eKPropertyEvent) return;
    // The codes must match exactly: an int is not copied to an enum, although both are held as
    // ints. The method returns nothing, so a refused copy leaves no sign.
    if (other->GetType() != GetType()) return;
    // Only values of the same stored kind move; anything else would read or write wrong bytes.
    if (other->GetValueKind() != GetValueKind()) return;
    switch (GetValueKind()) {
        case KPropertyValueKind::eInt:
            return CopyThrough(*this, *other, 0);
        case KPropertyValueKind::eBool:
            return CopyThrough(*this, *other, false);
        case KPropertyValueKind::eDouble:
            return CopyThrough(*this, *other, 0.0);
        case KPropertyValueKind::eTime:
            return CopyThrough(*this, *other, KTime());
        case KPropertyValueKind::eString:
            return CopyThrough(*this, *other, KString());
        case KPropertyValueKind::eObject:
            // The cast gives the template its type; a bare nullptr would make the holder a
            // std::nullptr_t.
            return CopyThrough(*this, *other, static_cast<KObject*>(nullptr));
        case KPropertyValueKind::eProperty:
            return CopyThrough(*this, *other, static_cast<KProperty*>(nullptr));
        case KPropertyValueKind::eVector4: {
            // Every four-component value type is four doubles.
            double value[4] = {0.0, 0.0, 0.0, 0.0};
            // CopyThrough does not suit an array: passed by value it decays to a pointer, and Get
            // would then write over that pointer instead of the four doubles.
            other->Get(value);
            Set(value);
            return;
        }
        case KPropertyValueKind::eMatrix:
            return CopyThrough(*this, *other, KgeMatrix());
        case KPropertyValueKind::eNone:
            return;
    }
}

void KProperty::CopyValue(KProperty* other) {
    CopyValueFrom(other);
}

// ---- text forms --------------------------------------------------------------------------------

void KProperty::ToString(KString& out) {
    const int type = GetType();
    const KPropertyValueKind kind = GetValueKind();
    switch (type) {
        case eKPropertyInt: {
            out = KString(GetAsInt());
            return;
        }
        case eKPropertyBool:
        case eKPropertyAction:
            out = GetAsInt() == 0 ? "False" : "True";
            return;
        case eKPropertyFloat:
        case eKPropertyDouble:
            // Six decimals are written, so 0.0000001 gives "0.000000" and the text cannot always
            // restore the value.
            out = DoubleText(GetAsDouble()).c_str();
            return;
        case eKPropertyCharPtr:
        case eKPropertyString: {
            KString value;
            // If the type code says text but the stored kind differs, the value is not read and
            // the result is empty.
            if (kind == KPropertyValueKind::eString) Get(&value);
            out = value;
            return;
        }
        case eKPropertyEnum: {
            const char* item = GetEnumItem(GetAsInt());
            // An index without an item, such as one past the end of the list, gives an empty text.
            out = item ? item : "";
            return;
        }
        case eKPropertyTime: {
            KTime value;
            if (kind == KPropertyValueKind::eTime) Get(&value);
            out = value.GetTimeString(5, KTime::eDefaultMode, KTime::eDefaultProtocol).c_str();
            return;
        }
        case eKPropertyObject: {
            KObject* value = nullptr;
            if (kind == KPropertyValueKind::eObject) Get(&value);
            if (value) {
                out = ObjectFullName(value);
            } else {
                out = IsObjectList() ? "ObjectList!" : "Object!";
            }
            return;
        }
        case eKPropertyVector4D:
        case eKPropertyVector3D:
        case eKPropertyColorRGB:
        case eKPropertyColorRGBA: {
            // These defaults show only when the stored kind is not eVector4; otherwise Get
            // overwrites all four. The last one is 0 for ColorRGBA and 1 for the others.
            double value[4] = {0.0, 0.0, 0.0, type == eKPropertyColorRGBA ? 0.0 : 1.0};
            if (kind == KPropertyValueKind::eVector4) Get(value);
            // Only Vector3D is written with three components; ColorRGB also shows its fourth.
            out = VectorText(value, type == eKPropertyVector3D ? 3 : 4).c_str();
            return;
        }
        default:
            out = "?";
            return;
    }
}

bool KProperty::SetValueFromString(const char* text) {
    // Fewer types are read here than ToString writes: enum, action, object, vector and color texts
    // fall to the default case, which returns false and leaves the value unchanged.
    if (!text) return false;
    const KPropertyValueKind kind = GetValueKind();
    switch (GetType()) {
        case eKPropertyInt: {
            if (kind != KPropertyValueKind::eInt) return false;
            const int value = AtoiSaturated(text);
            Set(&value);
            return true;
        }
        case eKPropertyBool: {
            if (kind != KPropertyValueKind::eBool) return false;
            bool value = false;
            // Case is ignored, but only these two words count: "1" or "yes" returns false and the
            // value stays as it was.
            if (_stricmp(text, "true") == 0) {
                value = true;
            } else if (_stricmp(text, "false") != 0) {
                return false;
            }
            Set(&value);
            return true;
        }
        case eKPropertyFloat:
        case eKPropertyDouble: {
            if (kind != KPropertyValueKind::eDouble) return false;
            // atof gives 0.0 for text that does not begin with a number, so such text stores 0 and
            // still answers true.
            const double value = std::atof(text);
            Set(&value);
            return true;
        }
        case eKPropertyCharPtr:
        case eKPropertyString: {
            // The property keeps its own copy: the caller's text may not outlive the call.
            if (kind != KPropertyValueKind::eString) return false;
            const KString value(text);
            Set(&value);
            return true;
        }
        case eKPropertyTime: {
            if (kind != KPropertyValueKind::eTime) return false;
            KTime value;
            value.SetTimeString(text, KTime::eDefaultMode, KTime::eDefaultProtocol);
            Set(&value);
            return true;
        }
        default:
            return false;
    }
}
