/*
 * Implements scene properties as light handles over a shared record that holds the type, value,
 * name and seldom-used settings in one memory block. Reads first refresh the stored value from the
 * linked older-layer property, and writes store it, push it to that property and then tell the
 * owner's takes. The link may be deferred: LinkKPropertyWhenNeeded marks it pending, setters note
 * what changed, and SettleLink later makes the link and replays those changes. Several handles can
 * name one record, and Destroy ends it for all of them.
 */
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "core/object/kclass_registry.h"
#include "core/object/kviz_connection.h"
#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kproperty.h"
#include "core/support/kmemory.h"
#include "core/support/ksorted_map.h"
#include "core/support/kstring_list.h"
#include "core/support/ktime.h"

KClassId KVizProperty::ClassId;

int KVizPlug_internal::sTypeId = 0;
KPlug::TypeInfo KVizPlug_internal::sTypeInfo(&KVizPlug_internal::sTypeId, &KPlug::sTypeInfo,
                                             "KVizPlug_internal");
int KVizProperty_internal::sTypeId = 0;
KPlug::TypeInfo KVizProperty_internal::sTypeInfo(&KVizProperty_internal::sTypeId,
                                                 &KVizPlug_internal::sTypeInfo,
                                                 "KVizProperty_internal");

// Bytes a value occupies inside the record. Strings are stored in place as a KString and streams
// as a pointer; a three-double vector takes 24 bytes. An unknown code gives 0, which makes
// GetValue answer null and leaves no room for a value.
int KVizValueSize(int valueType) {
    switch (valueType) {
        case eVizValueBool:
        case eVizValueReference:
            return 1;
        case eVizValueInteger:
        case eVizValueFloat:
        case eVizValueEnum:
            return 4;
        case eVizValueDouble:
        case eVizValueTime:
            return 8;
        case eVizValueDouble3:
            return 3 * sizeof(double);
        case eVizValueDouble4:
            return 4 * sizeof(double);
        case eVizValueDouble44:
            return 16 * sizeof(double);
        case eVizValueString:
            return sizeof(KString);
        case eVizValueStream:
            return sizeof(KVizStreamValue*);
        default:
            return 0;
    }
}

namespace {

// Codes whose value can be read and written.
bool HoldsValue(int valueType) {
    // A reference has a size but is left out here, so CopyValueBytes refuses it on either side.
    return valueType >= eVizValueBool && valueType <= eVizValueStream &&
           valueType != eVizValueReference;
}

// Scalar kinds hold one number each and are exchanged by value; the integral ones (bool, int,
// enum, time ticks) read as a 64-bit integer, the others as a double.
bool IsScalar(int valueType) {
    switch (valueType) {
        case eVizValueBool:
        case eVizValueInteger:
        case eVizValueFloat:
        case eVizValueDouble:
        case eVizValueEnum:
        case eVizValueTime:
            return true;
        default:
            return false;
    }
}

// Meaningful for scalar codes alone: whatever is not float or double counts as integral, so a
// string or vector code would answer true as well.
bool IsIntegral(int valueType) {
    return valueType != eVizValueFloat && valueType != eVizValueDouble;
}

// A scalar on its way between two types. The flag tells which member holds the number: whole when
// integral, real otherwise; the other one stays 0.
struct ScalarValue {
    bool integral;
    std::int64_t whole;
    double real;
};

// The caller must have checked IsScalar, because the last case reads eight bytes as a double for
// any code not named above it. The numbers are copied out with memcpy, so the source needs no
// particular alignment.
ScalarValue ReadScalar(const void* source, int type) {
    ScalarValue value{IsIntegral(type), 0, 0.0};
    switch (type) {
        case eVizValueBool:
            value.whole = *static_cast<const unsigned char*>(source) != 0 ? 1 : 0;
            break;
        case eVizValueInteger:
        case eVizValueEnum: {
            std::int32_t number = 0;
            std::memcpy(&number, source, sizeof number);
            value.whole = number;
            break;
        }
        case eVizValueTime:
            std::memcpy(&value.whole, source, sizeof value.whole);
            break;
        case eVizValueFloat: {
            float number = 0.0f;
            std::memcpy(&number, source, sizeof number);
            value.real = number;
            break;
        }
        default:
            std::memcpy(&value.real, source, sizeof value.real);
            break;
    }
    return value;
}

// The value in [low, high]: saturated at the ends, NaN taken as 0, fractions dropped.
template <class T>
T ToIntegral(const ScalarValue& value) {
    constexpr T low = std::numeric_limits<T>::min();
    constexpr T high = std::numeric_limits<T>::max();
    // A whole number is clamped as a 64-bit integer: 5000000000 written to a 32-bit integer
    // becomes 2147483647, while for time ticks the range is the full 64 bits and the clamp changes
    // nothing.
    if (value.integral) {
        return static_cast<T>(std::clamp<std::int64_t>(value.whole, low, high));
    }
    // NaN would fail both range tests below and reach the cast, which is undefined for it.
    if (std::isnan(value.real)) return 0;
    // high converts to 2^n exactly, the first value past the range.
    if (value.real >= static_cast<double>(high)) return high;
    // Once both ends are handled the cast is in range and truncates toward zero, so -3.7 becomes
    // -3 and 3.7 becomes 3.
    if (value.real <= static_cast<double>(low)) return low;
    return static_cast<T>(value.real);
}

// The writing half of ReadScalar, converting whatever member is in use to the target's type. It
// too expects a scalar code, since the last case stores a double.
void WriteScalar(void* target, int type, const ScalarValue& value) {
    switch (type) {
        case eVizValueBool: {
            // NaN compares unequal to 0.0, so without its own test it would be stored as true. Any
            // other nonzero number, 0.25 included, gives true.
            const bool set =
                value.integral ? value.whole != 0 : value.real != 0.0 && !std::isnan(value.real);
            *static_cast<bool*>(target) = set;
            return;
        }
        case eVizValueInteger:
        case eVizValueEnum: {
            const std::int32_t number = ToIntegral<std::int32_t>(value);
            std::memcpy(target, &number, sizeof number);
            return;
        }
        case eVizValueTime: {
            const std::int64_t ticks = ToIntegral<std::int64_t>(value);
            std::memcpy(target, &ticks, sizeof ticks);
            return;
        }
        case eVizValueFloat: {
            // Casting a finite double beyond the float range is undefined, so it is clamped first:
            // 1e300 is stored as the largest float.
            constexpr double kMax = std::numeric_limits<float>::max();
            const double real = value.integral ? static_cast<double>(value.whole) : value.real;
            // Infinities and NaN carry over; finite values beyond a float's range saturate.
            const float number = std::isfinite(real)
                                     ? static_cast<float>(std::clamp(real, -kMax, kMax))
                                     : static_cast<float>(real);
            std::memcpy(target, &number, sizeof number);
            return;
        }
        default: {
            // A whole number beyond 2^53 is rounded to a double that can represent it, so large
            // tick counts may lose their last digits here.
            const double real = value.integral ? static_cast<double>(value.whole) : value.real;
            std::memcpy(target, &real, sizeof real);
            return;
        }
    }
}

bool IsVector(int valueType) {
    return valueType == eVizValueDouble3 || valueType == eVizValueDouble4;
}

// Copies a value laid out as sourceType into storage laid out as targetType. The same type is
// copied as it is; scalar kinds convert by value; a three- and a four-double vector exchange
// their common components. Any other pair stores nothing and answers false.
bool CopyValueBytes(void* target, int targetType, const void* source, int sourceType) {
    // Refusing null storage here lets callers pass GetValue's answer unchecked: a record without a
    // value simply makes the copy fail.
    if (!target || !source || !HoldsValue(targetType) || !HoldsValue(sourceType)) return false;
    if (targetType == eVizValueString || sourceType == eVizValueString) {
        if (targetType != sourceType) return false;
        *static_cast<KString*>(target) = *static_cast<const KString*>(source);
        return true;
    }
    // Both sides hold a pointer to a stream value, not its bytes. Assign receives the target slot
    // itself, and its answer becomes the result of the copy.
    if (targetType == eVizValueStream || sourceType == eVizValueStream) {
        if (targetType != sourceType) return false;
        return KVizStreamValue::Assign(*static_cast<KVizStreamValue**>(target),
                                       *static_cast<KVizStreamValue* const*>(source));
    }
    if (IsScalar(targetType) && IsScalar(sourceType)) {
        WriteScalar(target, targetType, ReadScalar(source, sourceType));
        return true;
    }
    if (targetType != sourceType && !(IsVector(targetType) && IsVector(sourceType))) return false;
    // The smaller size limits the copy. Four doubles into three copy 24 of 32 bytes and drop the
    // last component; three into four also copy 24 and leave the target's fourth component as it
    // was.
    const int size = std::min(KVizValueSize(targetType), KVizValueSize(sourceType));
    std::memcpy(target, source, static_cast<std::size_t>(size));
    return true;
}

// Bytes of the older property's stored value when it is one that the multi-component value
// types exchange with (vectors, matrices, times); 0 when the two do not fit together.
int CompatibleOlderSize(int valueType, KProperty* older) {
    // A three-double vector is matched with the older four-component kind and so reports 32 bytes,
    // more than its own 24. Callers have to allow for the two sizes being different.
    const KPropertyValueKind kind = older->GetValueKind();
    switch (valueType) {
        case eVizValueDouble3:
        case eVizValueDouble4:
            return kind == KPropertyValueKind::eVector4 ? 4 * sizeof(double) : 0;
        case eVizValueDouble44:
            return kind == KPropertyValueKind::eMatrix ? 16 * sizeof(double) : 0;
        case eVizValueTime:
            return kind == KPropertyValueKind::eTime ? sizeof(KTime) : 0;
        default:
            return 0;
    }
}

// Scratch storage as large as any older value a multi-component type exchanges with.
struct alignas(double) OlderValueBuffer {
    // Sixteen doubles, 128 bytes, cover the matrix, the largest of these types. The zero fill
    // gives defined contents to whatever part a read does not reach.
    unsigned char mBytes[16 * sizeof(double)] = {};
};

// The map's handle for a type name. Each property made from its older one asks for its type by
// name, and a scene's properties have few types between them: the last answers for a handful of
// names are kept (by the name's address, its text checked) while the map stays as it was.
KVizPropertyDataType FindDataTypeByName(KVizSdkManagerBase* manager, const char* name) {
    // Looks through eight kept answers before asking the map. The name must not be null, as both
    // the text comparison and strlen read it.
    struct Kept {
        const char* name = nullptr;
        std::uint64_t generation = 0;
        KVizPropertyDataType type;
        char text[40] = {};
    };
    constexpr std::size_t kKept = 8;
    // Kept per thread, so the entries and the replacement position need no lock.
    thread_local Kept kept[kKept];
    thread_local std::size_t next = 0;
    // Taken before the lookup: if the map changes in between, the answer is kept under the old
    // number and fails the comparison next time, instead of passing for a current one.
    const std::uint64_t generation = KVizDataTypeMapGeneration();
    for (const Kept& entry : kept) {
        // The address alone does not do: a name freed and another made in its place share it.
        if (entry.name == name && entry.generation == generation &&
            std::strcmp(entry.text, name) == 0) {
            return entry.type;
        }
    }
    // Either way the one process-wide map answers, whose number the kept answers go by.
    const KVizPropertyDataType type =
        manager ? manager->FindPropertyDataType(name) : KVizDataTypeMapFind(name);
    // Names of up to 39 characters fit with their terminator. Longer ones are still answered but
    // not kept, so they go to the map on every call.
    const std::size_t length = std::strlen(name);
    if (length < sizeof kept[0].text) {
        // The oldest kept answer makes room.
        Kept& entry = kept[next];
        // Moves round the eight entries, from 7 back to 0.
        next = (next + 1) % kKept;
        std::memcpy(entry.text, name, length + 1);
        entry.name = name;
        entry.generation = generation;
        entry.type = type;
    }
    return type;
}

// The registered data type of an older property: its KDataType's name, else its type code.
KVizPropertyDataType DataTypeOfOlder(KVizSdkManagerBase* manager, KProperty* older) {
    // Indexed by the older type code, from 1 to 17; code 12, for instance, gives "Vector4". Code 0
    // has no name. Entries must keep their positions, since the code is the index.
    static const char* const kByTypeCode[] = {
        nullptr,   "Integer", "Bool",    "Float",         "Number", "charptr",
        "Enum",    "Time",    "KString", "object",        "event",  "stringlist",
        "Vector4", "Vector",  "Color",   "ColorAndAlpha", "Action", "Reference",
    };
    const char* name = nullptr;
    // The data type's own name goes first, because it can be more specific than the type code. The
    // table serves properties that carry no data type.
    if (const KDataType* dataType = older->GetInfo().mDataType) {
        name = dataType->GetName();
    } else if (older->GetType() > 0 &&
               older->GetType() < static_cast<int>(std::size(kByTypeCode))) {
        name = kByTypeCode[older->GetType()];
    }
    // Neither source gave a name, so the caller gets an invalid type, and the lookup, which needs
    // a real string, is not reached.
    if (!name) return KVizPropertyDataType();
    return FindDataTypeByName(manager, name);
}

}  // namespace

KVizPropertyDataType KVizDataTypeOfOlder(KVizSdkManagerBase* manager, KProperty* older) {
    return DataTypeOfOlder(manager, older);
}

bool KVizCopyValue(void* target, int targetType, const void* source, int sourceType) {
    return CopyValueBytes(target, targetType, source, sourceType);
}

// Translates the older property's bits to this layer's. The first three pairs are descriptor
// flags, while the animated state is the plain flag 8. ModifyFlag and SettleLink apply the same
// pairs in the other direction, so a changed pair has to be changed there too.
int KVizFlagsOfOlder(const KProperty& older) {
    int flags = 0;
    if (older.HasInfoFlag(0x02)) flags |= KVizProperty::eAnimatable;
    if (older.HasInfoFlag(0x40)) flags |= KVizProperty::eUser;
    if (older.HasInfoFlag(0x80)) flags |= KVizProperty::eMirroredFlag80;
    if (older.HasFlag(8)) flags |= KVizProperty::eAnimated;
    return flags;
}

// ---- records ----------------------------------------------------------------------------------

int KVizPlug_internal::RegisterClassTypeInfo() {
    if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    return sTypeId;
}

KVizPlug_internal::KVizPlug_internal() {
    RegisterClassTypeInfo();
}

KVizPlug_internal::~KVizPlug_internal() {
    // Close is skipped when the plug is closed already, which is the case after
    // KVizProperty_internal's destructor has closed it.
    if (!HasPlugFlag(kPlugClosed)) {
        EndUpdate();
        Close();
    }
}

KPlug::TypeInfo* KVizPlug_internal::GetClassTypeInfo() const {
    return &sTypeInfo;
}

int KVizProperty_internal::RegisterClassTypeInfo() {
    // The base goes first, so the parent record that sTypeInfo refers to has its id by the time
    // this class is entered.
    KVizPlug_internal::RegisterClassTypeInfo();
    if (sTypeId == 0) sTypeId = RegisterTypeInfo(&sTypeInfo, -1);
    return sTypeId;
}

// The small fields fill the bytes the plug leaves free at its end.
static_assert(sizeof(KVizProperty_internal) == sizeof(KPlug) + 4 * sizeof(void*),
              "the record's small fields sit in the plug's tail");

namespace {

// Rounds up to a multiple of the word, 8 bytes where the platform's largest alignment is at least
// that: 20 becomes (20 + 7) / 8 * 8 = 24, and 24 stays 24.
std::size_t RoundToWords(std::size_t bytes) {
    constexpr std::size_t kWord = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;
    return (bytes + kWord - 1) / kWord * kWord;
}

// A bool still takes a full 8-byte slot, which keeps the following part aligned. A type without a
// value takes no room, and the name then follows the handle slot directly.
std::size_t ValueSlot(int valueType) {
    return RoundToWords(static_cast<std::size_t>(KVizValueSize(valueType)));
}

// The slot holds either a whole handle built inside the block or just a pointer to a handle that
// lives elsewhere.
std::size_t HandleSlot(bool ownHandle) {
    return ownHandle ? RoundToWords(sizeof(KVizProperty)) : sizeof(KVizProperty*);
}

static_assert(alignof(KVizProperty) <= 8 && alignof(KString) <= 8 && alignof(double) <= 8,
              "the parts after the record are laid out on 8-byte steps");

}  // namespace

// The block is laid out as record, padding, handle slot, value slot and name. The offset functions
// compute each start from the previous part, so the order is fixed by them and by SlotsSize
// together.
std::size_t KVizProperty_internal::HandleOffset() {
    return RoundToWords(sizeof(KVizProperty_internal));
}

// Depends on whether the block holds its own handle. That choice and the value type must stay as
// Make set them, or the value and the name would be looked for at the wrong place.
std::size_t KVizProperty_internal::ValueOffset() const {
    return HandleOffset() + HandleSlot(HoldsHandle());
}

std::size_t KVizProperty_internal::NameOffset() const {
    return ValueOffset() + ValueSlot(GetValueType());
}

// Everything between the end of the record and the name: the padding before the handle slot, that
// slot and the value slot. Make adds the record's size and the name's length to it.
std::size_t KVizProperty_internal::SlotsSize(bool ownHandle, int valueType) {
    return HandleOffset() - sizeof(KVizProperty_internal) + HandleSlot(ownHandle) +
           ValueSlot(valueType);
}

// Allocates and fills the whole block. A null handle asks for one to be built inside it; otherwise
// the block keeps a pointer to the given one. Null is returned when memory runs out, which leaves
// BuildRecord with an empty handle, while an exception from the constructor is passed on.
KVizProperty_internal* KVizProperty_internal::Make(KVizProperty* handle,
                                                   KVizSdkManagerBase* manager, const char* name,
                                                   KVizPropertyDataType type, const char* label) {
    const bool ownHandle = handle == nullptr;
    const char* text = name ? name : "";
    // Counts the terminator, so a null or empty name still takes one byte and GetName has a proper
    // string to return.
    const std::size_t length = std::strlen(text) + 1;
    const std::size_t size =
        sizeof(KVizProperty_internal) + SlotsSize(ownHandle, type.GetType()) + length;
    // The value lives in this block: it comes from the allocation hooks, as value blocks do.
    void* block = KMemoryMalloc(size);
    if (!block) return nullptr;
    KVizProperty_internal* record = nullptr;
    try {
        record = new (block) KVizProperty_internal(ownHandle, manager, type, label);
    } catch (...) {
        // Placement new does not release the block when the constructor throws, for instance while
        // making the label, so it is freed here before the exception goes on.
        KMemoryFree(block);
        throw;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(record);
    // Has to follow the constructor, because NameOffset reads the value type and the handle state
    // that it sets.
    std::memcpy(bytes + record->NameOffset(), text, length);
    if (ownHandle) {
        new (bytes + HandleOffset()) KVizProperty(record);
    } else {
        std::memcpy(bytes + HandleOffset(), &handle, sizeof handle);
    }
    return record;
}

KVizProperty_internal::KVizProperty_internal(bool ownHandle, KVizSdkManagerBase* manager,
                                             KVizPropertyDataType type, const char* label)
    : mType(type), mOwner(reinterpret_cast<std::uintptr_t>(manager)) {
    RegisterClassTypeInfo();
    // Must be set before ConstructValue: the value's address depends on it, and the value would
    // otherwise be built where the handle belongs.
    if (ownHandle) mState |= kOwnHandle;
    if (label && *label) ToSet().label = label;
    // Comes last so that an exception from the label leaves no constructed string behind; the
    // destructor body does not run for a half-built record.
    ConstructValue();
}

KVizProperty_internal::~KVizProperty_internal() {
    // The plug's teardown may still reach the handle: it runs before the handle goes.
    if (!HasPlugFlag(kPlugClosed)) Close();
    DestroyValue();
    // The handle was built in place, so its destructor is called by hand. Its memory belongs to
    // the block and goes with it.
    if (HoldsHandle()) Handle()->~KVizProperty();
}

// Pairs with the KMemoryMalloc in Make. Freeing the record's address releases the handle slot,
// value and name too, since all are one allocation.
void KVizProperty_internal::operator delete(void* block) {
    KMemoryFree(block);
}

KPlug::TypeInfo* KVizProperty_internal::GetClassTypeInfo() const {
    return &sTypeInfo;
}

KVizPlug* KVizProperty_internal::GetLayerPlug() {
    return Handle();
}

// Gives the handle the record was made for: the one inside the block, or the one whose address the
// slot holds. The address was stored as bytes and is read back the same way.
KVizProperty* KVizProperty_internal::Handle() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(this) + HandleOffset();
    if (HoldsHandle()) {
        return const_cast<KVizProperty*>(reinterpret_cast<const KVizProperty*>(bytes));
    }
    KVizProperty* handle = nullptr;
    std::memcpy(&handle, bytes, sizeof handle);
    return handle;
}

void* KVizProperty_internal::GetValue() const {
    // Null tells callers there is no value to touch; ConstructValue, DestroyValue, WriteThrough
    // and CopyValueBytes all test for it.
    if (KVizValueSize(GetValueType()) == 0) return nullptr;
    return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(this)) + ValueOffset();
}

const char* KVizProperty_internal::GetName() const {
    return reinterpret_cast<const char*>(this) + NameOffset();
}

// One word holds either the manager or the owning object, told apart by the kIsObject bit. With an
// object the manager is normally the object's own; it is stored separately when the two differ.
KVizSdkManagerBase* KVizProperty_internal::Manager() const {
    if (!(mOwner & kIsObject)) return reinterpret_cast<KVizSdkManagerBase*>(mOwner);
    if (mState & kManagerApart) return mRare->manager;
    return Object()->GetSdkManager();
}

void KVizProperty_internal::SetObject(KVizObject* object) {
    // Read before anything changes, because it is worked out from the current owner and state.
    // Once the owner word is overwritten, the manager could no longer be found through it.
    KVizSdkManagerBase* manager = Manager();
    if (!object) {
        mOwner = reinterpret_cast<std::uintptr_t>(manager);
        mState &= ~kManagerApart;
        return;
    }
    // The usual case needs no extra storage, as Manager can ask the object. A differing manager is
    // stored first and flagged afterwards, so the flag is not set if making the Rare block throws.
    if (object->GetSdkManager() == manager) {
        mState &= ~kManagerApart;
    } else {
        ToSet().manager = manager;
        mState |= kManagerApart;
    }
    // The tag shares the word with the address, so it has to be a bit that object addresses leave
    // clear.
    mOwner = reinterpret_cast<std::uintptr_t>(object) | kIsObject;
}

// Splits the flags to keep the record small. 0x1A3 leaves 0xA3 in mFlags and puts 0x100 in
// flagsAbove.
void KVizProperty_internal::SetFlags(int flags) {
    const auto bits = static_cast<unsigned>(flags);
    mFlags = static_cast<unsigned char>(bits & 0xFFu);
    const auto above = static_cast<int>(bits & ~0xFFu);
    // The second test matters when high bits are being cleared: the old ones must be overwritten
    // with 0. When both are 0, no Rare block is made.
    if (above != 0 || Rarely().flagsAbove != 0) ToSet().flagsAbove = above;
}

KVizProperty_internal::Rare::Rare()
    : min(-std::numeric_limits<double>::infinity()), max(std::numeric_limits<double>::infinity()) {}

const KVizProperty_internal::Rare& KVizProperty_internal::Defaults() {
    static const Rare defaults;
    return defaults;
}

const KVizProperty_internal::Rare& KVizProperty_internal::OlderLimitDefaults() {
    static const Rare defaults = [] {
        Rare older;
        older.min = kOlderMin;
        older.max = kOlderMax;
        return older;
    }();
    return defaults;
}

// Returns the record's own Rare block for writing, making it on the first call. Setters of
// seldom-used fields test first whether the new value differs from the default, because a call
// here costs an allocation.
KVizProperty_internal::Rare& KVizProperty_internal::ToSet() {
    if (!mRare) {
        auto made = std::make_unique<Rare>();
        // Until now the older layer's limits were recorded as a single state bit. They are copied
        // into the new block, or merely setting a label would turn them into infinities.
        if (mState & kOlderLimits) {
            made->min = kOlderMin;
            made->max = kOlderMax;
        }
        mRare = std::move(made);
    }
    return *mRare;
}

void KVizProperty_internal::TakeLimits(double min, double max) {
    // Bit for bit: a negative zero is kept as given.
    const bool unset = min == kOlderMin && max == kOlderMax &&
                       std::signbit(min) == std::signbit(kOlderMin) &&
                       std::signbit(max) == std::signbit(kOlderMax);
    // Limits equal to the older layer's defaults cost one bit instead of a Rare block. Any other
    // pair, or a record that has the block already, goes on to store the values that differ.
    if (!mRare && unset) {
        mState |= kOlderLimits;
        return;
    }
    if (min != Rarely().min) ToSet().min = min;
    if (max != Rarely().max) ToSet().max = max;
}

void KVizProperty_internal::ConstructValue() {
    void* value = GetValue();
    if (!value) return;
    // Zero is a valid start for numbers and makes a stream a null pointer. A KString needs its
    // constructor run on top of that.
    std::memset(value, 0, ValueSlot(GetValueType()));
    if (GetValueType() == eVizValueString) new (value) KString();
}

// Strings are destroyed in place, and streams are given up by assigning null to the slot. The
// other types need no cleanup, as their bytes go with the block.
void KVizProperty_internal::DestroyValue() {
    void* value = GetValue();
    if (!value) return;
    if (GetValueType() == eVizValueString) {
        static_cast<KString*>(value)->~KString();
    } else if (GetValueType() == eVizValueStream) {
        KVizStreamValue::Assign(*static_cast<KVizStreamValue**>(value), nullptr);
    }
}

namespace {

// A record made for an older-layer property takes its link, limits, flags and enum items.
void TakeOverOlder(KVizProperty_internal& record, KProperty* property) {
    // The link is made at once here, in contrast to properties created in this layer, whose older
    // counterpart comes from LinkKProperty.
    record.mLinked = property;
    record.TakeLimits(property->GetMin(), property->GetMax());
    record.SetFlags(KVizFlagsOfOlder(*property));
    // Reads items until the older property answers null. The list is made with the first item, so
    // a property without items gets none.
    for (int i = 0;; ++i) {
        const char* item = property->GetEnumItem(i);
        if (!item) break;
        auto& items = record.ToSet().enumItems;
        if (!items) items = std::make_unique<KStringList>();
        items->Add(item);
    }
}

}  // namespace

// ---- creation ---------------------------------------------------------------------------------

KVizPlug* KVizProperty::Allocate(KVizSdkManagerBase* manager, const char* name) {
    KVizProperty* property =
        new (std::nothrow) KVizProperty(manager, name, KVizPropertyDataType(), "");
    if (!property) return nullptr;
    // Tells Destroy to delete this heap handle after the record. The in-block handles Make builds
    // are left unmarked, as they vanish with the block.
    if (property->mRecord) property->mRecord->SetDeletesHandle();
    property->CreateInternalObject();
    return property;
}

// Leaves mRecord null when the block cannot be allocated, which is why the methods here test it
// before use.
void KVizProperty::BuildRecord(KVizSdkManagerBase* manager, const char* name,
                               KVizPropertyDataType type, const char* label) {
    mRecord = KVizProperty_internal::Make(this, manager, name, type, label);
}

KVizProperty::KVizProperty(KVizObject* owner, const char* name, KVizPropertyDataType type,
                           const char* label) {
    BuildRecord(owner ? owner->GetSdkManager() : nullptr, name, type, label);
    // The record is built first, so the object is handed a property that already has its name and
    // type.
    if (owner) owner->AddProperty(this);
}

KVizProperty::KVizProperty(KVizSdkManagerBase* manager, const char* name, KVizPropertyDataType type,
                           const char* label) {
    BuildRecord(manager, name, type, label);
}

KVizProperty::KVizProperty(KVizSdkManagerBase* manager, KProperty* property) {
    // Without an older property the handle stays empty, and its getters answer with their
    // defaults.
    if (!property) return;
    BuildRecord(manager, property->GetName(), DataTypeOfOlder(manager, property),
                property->GetLabel());
    if (mRecord) TakeOverOlder(*mRecord, property);
}

KVizProperty::~KVizProperty() = default;

// Copies the reference to the record, not the property: both handles then show the same value and
// name. No count is kept, so copies must not be used once one of them has destroyed the property.
KVizProperty& KVizProperty::operator=(const KVizProperty& other) {
    mRecord = other.mRecord;
    return *this;
}

KVizProperty KVizProperty::Create(KVizObject* object, const char* name, KVizPropertyDataType type,
                                  const char* label, bool forceNew) {
    if (!object) return KVizInvalidProperty();
    // By default an existing property of the same name is returned as it is, even if its type or
    // label differs from those asked for. With forceNew the search is skipped and a second one of
    // that name can be added.
    if (!forceNew) {
        KVizProperty found = object->FindProperty(name, true);
        if (found.IsValid()) return found;
    }
    // The object keeps this heap handle; destroying the property deletes it with the record.
    auto* record = KVizProperty_internal::Make(nullptr, object->GetSdkManager(), name, type, label);
    if (!record) return KVizInvalidProperty();
    KVizProperty* created = record->Handle();
    object->AddProperty(created);
    // The caller gets a copy naming the same record; the object keeps the handle inside the block.
    return KVizProperty(*created);
}

KVizProperty KVizProperty::CreateDynamic(KVizObject* object, const char* name,
                                         KVizPropertyDataType type, const char* label) {
    if (!object) return *this;
    KVizProperty found = object->FindProperty(name, true);
    // The name is taken, so this handle joins the existing property and the requested type and
    // label are not used.
    if (found.IsValid()) {
        *this = found;
        return *this;
    }
    // This handle (typically a member of the object) is the one the object keeps, so the
    // property must never delete it.
    BuildRecord(object->GetSdkManager(), name, type, label);
    if (!mRecord) return *this;
    object->AddProperty(this);
    mRecord->SetFlags(mRecord->Flags() | eDynamic);
    return *this;
}

KVizProperty* KVizProperty::NewFromInternal(KVizSdkManagerBase* manager, KProperty* property) {
    // No older property gives an empty heap handle, while a null answer means that memory ran out.
    if (!property) return new (std::nothrow) KVizProperty();
    // The handle, the record and the name in one block, which the property's Destroy frees.
    auto* record =
        KVizProperty_internal::Make(nullptr, manager, property->GetName(),
                                    DataTypeOfOlder(manager, property), property->GetLabel());
    if (!record) return nullptr;
    TakeOverOlder(*record, property);
    return record->Handle();
}

// ---- KVizPlug operations ----------------------------------------------------------------------

KClassId KVizProperty::GetClassId() const {
    return ClassId;
}

// Takes the property from its object, then deletes the record, and last the handle if it was
// marked for that. Both facts about the handle are read beforehand, since the record that holds
// them is gone by then. A second call on this handle finds no record and returns.
void KVizProperty::Destroy(bool /*recursive*/, bool /*dependents*/) {
    KVizProperty_internal* record = mRecord;
    if (!record) return;
    // Whatever the flags say, only a handle the SDK made is the SDK's to delete.
    const bool deleteCreator = record->DeletesHandle();
    KVizProperty* creator = record->Handle();
    // Done while the record is still whole, as the object needs the property's data to take it off
    // its list.
    if (record->Object()) record->Object()->RemoveProperty(this);
    // This handle may live in the record's block: nothing of it is touched after the record goes.
    mRecord = nullptr;
    delete record;
    if (deleteCreator && creator) delete creator;  // may be this very handle: nothing follows
}

KVizSdkManagerBase* KVizProperty::GetSdkManager() const {
    return mRecord ? mRecord->Manager() : nullptr;
}

bool KVizProperty::SetRuntimeClassId(KClassId /*classId*/) {
    return false;
}

void KVizProperty::SetUserDataPtr(void* data) {
    // Clearing data that was never set would otherwise make a Rare block just to hold null.
    if (mRecord && (data || mRecord->Rarely().userData)) mRecord->ToSet().userData = data;
}

void* KVizProperty::GetUserDataPtr() const {
    return mRecord ? mRecord->Rarely().userData : nullptr;
}

bool KVizProperty::OnConnectionEvent(const ConnectionEvent& event) {
    // A property without an object answers false, which refuses the connection when the event is
    // an ask.
    if (!mRecord || !mRecord->Object()) return false;
    return mRecord->Object()->OnConnectionEvent(event);
}

KPlug* KVizProperty::GetInternalPlug() const {
    return mRecord;
}

KPlug* KVizProperty::GetInternalObject() const {
    return mRecord;
}

// ---- description ------------------------------------------------------------------------------

namespace {

KString TextOf(const std::string& text) {
    return KString(text.data(), static_cast<int>(text.size()));
}

KString TextOf(const char* text) {
    return KString(text);
}

}  // namespace

KString KVizProperty::GetName() const {
    return mRecord ? TextOf(mRecord->GetName()) : KString();
}

KString KVizProperty::GetLabel(bool nameWhenEmpty) const {
    if (!mRecord) return KString();
    const std::string& own = mRecord->Rarely().label;
    // The fallback is used only on request, so LinkKProperty, for one, can tell what the label
    // really is.
    if (own.empty() && nameWhenEmpty) return TextOf(mRecord->GetName());
    return TextOf(own);
}

void KVizProperty::SetLabel(const KString& label) {
    if (!mRecord) return;
    // An empty label on a property that has none needs no Rare block, but it is still noted and
    // passed on below.
    if (label.GetLen() > 0 || !mRecord->Rarely().label.empty()) {
        mRecord->ToSet().label.assign(label.Buffer(), static_cast<std::size_t>(label.GetLen()));
    }
    // Noted so that SettleLink can replay the label if the link is pending. Going through mLinked
    // directly, and not GetKProperty, keeps a setter from forcing the link to be made.
    mRecord->NotePending(KVizProperty_internal::kPendingLabel);
    if (mRecord->mLinked) mRecord->mLinked->SetLabel(label.Buffer());
}

KVizPropertyDataType KVizProperty::GetPropertyDataType() const {
    return mRecord ? mRecord->mType : KVizPropertyDataType();
}

KVizProperty::EType KVizProperty::GetPropertyType() const {
    const KVizPropertyDataType type = GetPropertyDataType();
    if (!type.IsValid()) return eUnidentified;
    // Colors are told by their data type before the switch, which looks at the value's layout
    // alone and could not tell them from other types stored the same way.
    if (type == DTColor || type == DTColorAndAlpha) return eColor;
    switch (type.GetType()) {
        case eVizValueBool:
            return eBool;
        case eVizValueInteger:
            return eInteger;
        case eVizValueFloat:
        case eVizValueDouble:
            return eReal;
        case eVizValueDouble3:
        case eVizValueDouble4:
            return eVector;
        case eVizValueDouble44:
            return eMatrix;
        case eVizValueEnum:
            return eList;
        default:
            return eUnidentified;
    }
}

const char* KVizProperty::GetPropertyTypeName(int type) {
    static const char* const kNames[] = {"Unidentified", "Bool",   "Real", "Color",
                                         "Integer",      "Vector", "Enum"};
    // Codes outside 0 to 6 give null, so callers have to test the answer.
    return type >= 0 && type < static_cast<int>(std::size(kNames)) ? kNames[type] : nullptr;
}

void KVizProperty::SetMinLimit(double min) {
    if (!mRecord) return;
    // The record keeps the limit in any case; the older property gets it now if linked, or from
    // SettleLink if the link is pending. Values already stored are not adjusted to the new limit.
    mRecord->ToSet().min = min;
    mRecord->NotePending(KVizProperty_internal::kPendingMin);
    if (mRecord->mLinked) mRecord->mLinked->SetMin(min);
}

void KVizProperty::SetMaxLimit(double max) {
    if (!mRecord) return;
    mRecord->ToSet().max = max;
    mRecord->NotePending(KVizProperty_internal::kPendingMax);
    if (mRecord->mLinked) mRecord->mLinked->SetMax(max);
}

double KVizProperty::GetMinLimit() const {
    return mRecord ? mRecord->Rarely().min : -std::numeric_limits<double>::infinity();
}

double KVizProperty::GetMaxLimit() const {
    return mRecord ? mRecord->Rarely().max : std::numeric_limits<double>::infinity();
}

void KVizProperty::SetUserTag(int tag) {
    if (mRecord && (tag != 0 || mRecord->Rarely().userTag != 0)) mRecord->ToSet().userTag = tag;
}

int KVizProperty::GetUserTag() const {
    return mRecord ? mRecord->Rarely().userTag : 0;
}

KVizObject* KVizProperty::GetObject() const {
    return mRecord ? mRecord->Object() : nullptr;
}

void KVizProperty::SetObject(KVizObject* object) {
    if (mRecord) mRecord->SetObject(object);
}

KProperty* KVizProperty::GetKProperty() const {
    if (!mRecord) return nullptr;
    // Asking for the older property is what forces a pending link, so the first call can add
    // properties to the mirror. Null remains possible when no link could be made.
    SettleLink();
    return mRecord->mLinked;
}

bool KVizProperty::IsKProperty(const KProperty* property) const {
    // Compares with the link as it stands and does not settle a pending one, which has no older
    // property to match yet.
    return property && mRecord && mRecord->mLinked == property;
}

namespace {

// Records which flags were touched, not their values. A change of eUser notes kPendingFlags and
// kPendingUser, so SettleLink later writes 0x40 and flag 8 but leaves 0x02 and 0x80 as
// LinkKProperty set them.
void NotePendingFlags(KVizProperty_internal& record, int mask) {
    using Record = KVizProperty_internal;
    unsigned char changes = Record::kPendingFlags;
    if (mask & KVizProperty::eAnimatable) changes |= Record::kPendingAnimatable;
    if (mask & KVizProperty::eUser) changes |= Record::kPendingUser;
    if (mask & KVizProperty::eMirroredFlag80) changes |= Record::kPendingFlag80;
    record.NotePending(changes);
}

}  // namespace

// ---- flags ------------------------------------------------------------------------------------

void KVizProperty::ModifyFlag(int mask, bool set) {
    if (!mRecord) return;
    mRecord->SetFlags(set ? (mRecord->Flags() | mask) : (mRecord->Flags() & ~mask));
    NotePendingFlags(*mRecord, mask);
    KProperty* linked = mRecord->mLinked;
    if (!linked) return;
    // Written for any mask from the resulting state, while the three descriptor flags below are
    // written only if the mask names them.
    linked->ModifyFlag(8, (mRecord->Flags() & eAnimated) != 0);
    if (mask & eAnimatable) linked->ModifyInfoFlag(0x02, set);
    if (mask & eUser) linked->ModifyInfoFlag(0x40, set);
    if (mask & eMirroredFlag80) linked->ModifyInfoFlag(0x80, set);
}

bool KVizProperty::GetFlag(int mask) const {
    return mRecord && (mRecord->Flags() & mask) != 0;
}

// ---- enum items -------------------------------------------------------------------------------

int KVizProperty::AddEnumValue(const char* text) {
    // Text can be added to enum properties alone; anything else answers -1. On success the answer
    // is the index in this record's list, and a linked older property gets the same text.
    if (!mRecord || mRecord->GetValueType() != eVizValueEnum) return -1;
    if (mRecord->mLinked) mRecord->mLinked->GetEnumList()->Add(text);
    auto& items = mRecord->ToSet().enumItems;
    if (!items) items = std::make_unique<KStringList>();
    return items->Add(text);
}

int KVizProperty::GetEnumCount() const {
    return mRecord && mRecord->Rarely().enumItems ? mRecord->Rarely().enumItems->GetCount() : 0;
}

const char* KVizProperty::GetEnumValue(int index) const {
    if (!mRecord || mRecord->GetValueType() != eVizValueEnum) return nullptr;
    const KStringList* items = mRecord->Rarely().enumItems.get();
    if (!items || index < 0 || index >= items->GetCount()) return nullptr;
    return items->GetStringAt(index);
}

// ---- values -----------------------------------------------------------------------------------

void KVizProperty::WriteThrough() const {
    // Callers must have checked mRecord. Scalars and strings go through the older property's typed
    // setters, which leaves the conversion to it; vectors, matrices and times are copied as raw
    // bytes if the older kind fits, and are otherwise not passed on.
    KProperty* linked = mRecord->mLinked;
    void* value = mRecord->GetValue();
    if (!linked || !value) return;
    const int type = mRecord->GetValueType();
    switch (type) {
        case eVizValueBool:
            linked->SetAsInt(*static_cast<const bool*>(value) ? 1 : 0);
            return;
        case eVizValueInteger:
        case eVizValueEnum:
            linked->SetAsInt(*static_cast<const int*>(value));
            return;
        case eVizValueFloat:
            linked->SetAsDouble(*static_cast<const float*>(value));
            return;
        case eVizValueDouble:
            linked->SetAsDouble(*static_cast<const double*>(value));
            return;
        case eVizValueString:
            linked->SetValueFromString(static_cast<const KString*>(value)->Buffer());
            return;
        default:
            break;
    }
    const int olderSize = CompatibleOlderSize(type, linked);
    if (olderSize == 0) return;
    // The older value may be larger (a three-double vector is stored with a fourth component):
    // keep what lies beyond this value as the older property has it.
    OlderValueBuffer buffer;
    const int size = KVizValueSize(type);
    if (size < olderSize) linked->Get(buffer.mBytes);
    // For three doubles, Get has filled 32 bytes, the first 24 are replaced here, and Set then
    // writes all 32 back with the fourth component unchanged.
    std::memcpy(buffer.mBytes, value, static_cast<std::size_t>(std::min(size, olderSize)));
    linked->Set(buffer.mBytes);
}

// Overwrites the stored value even though the method is const: the record's copy follows the
// linked property. Without a link it does nothing and the stored value stands.
void KVizProperty::RefreshFromLinked() const {
    KVizReadOlderValue(mRecord->mLinked, mRecord->GetValue(), mRecord->GetValueType());
}

// The counterpart of WriteThrough, using the same pairs of types. A value whose older kind does
// not fit is left as it was.
void KVizReadOlderValue(KProperty* linked, void* value, int type) {
    if (!linked || !value) return;
    switch (type) {
        case eVizValueBool:
            *static_cast<bool*>(value) = linked->GetAsInt() != 0;
            return;
        case eVizValueInteger:
        case eVizValueEnum:
            *static_cast<int*>(value) = linked->GetAsInt();
            return;
        case eVizValueFloat:
            *static_cast<float*>(value) = static_cast<float>(linked->GetAsDouble());
            return;
        case eVizValueDouble:
            *static_cast<double*>(value) = linked->GetAsDouble();
            return;
        case eVizValueString: {
            KString text;
            linked->ToString(text);
            *static_cast<KString*>(value) = text;
            return;
        }
        default:
            break;
    }
    const int olderSize = CompatibleOlderSize(type, linked);
    if (olderSize == 0) return;
    OlderValueBuffer buffer;
    linked->Get(buffer.mBytes);
    // The smaller size protects the target: a three-double value takes the first 24 of the 32
    // bytes read.
    std::memcpy(value, buffer.mBytes,
                static_cast<std::size_t>(std::min(KVizValueSize(type), olderSize)));
}

bool KVizProperty::Set(const void* value, int valueType) {
    if (!mRecord) return false;
    // The value is converted to the property's own type, so 2.9 set on an integer property stores
    // 2. A pair that cannot convert stops here, before the older property or the takes hear of it.
    if (!CopyValueBytes(mRecord->GetValue(), mRecord->GetValueType(), value, valueType)) {
        return false;
    }
    WriteThrough();
    // Needed when the link is pending: WriteThrough has just done nothing, and SettleLink calls it
    // again on seeing this bit.
    mRecord->NotePending(KVizProperty_internal::kPendingValue);
    KVizObject* owner = mRecord->Object();
    // Takes are told only if the owner has its mirror. The result is true either way, as it speaks
    // for the stored value.
    if (owner && owner->GetInternalObjectImpl()) owner->AddPropertyToTakes(this);
    return true;
}

bool KVizProperty::Get(void* value, int valueType) const {
    if (!mRecord) return false;
    // Picks up values written directly to the older property since the last read. A pending link
    // is not settled by this; the stored value is then the current one.
    RefreshFromLinked();
    return CopyValueBytes(value, valueType, mRecord->GetValue(), mRecord->GetValueType());
}

bool KVizProperty::GetBool() const {
    // Stays as the answer when Get fails, so a caller cannot tell a false value from a missing
    // one. GetInt and GetDouble work likewise with 0.
    bool value = false;
    Get(&value, eVizValueBool);
    return value;
}

int KVizProperty::GetInt() const {
    int value = 0;
    Get(&value, eVizValueInteger);
    return value;
}

double KVizProperty::GetDouble() const {
    double value = 0.0;
    Get(&value, eVizValueDouble);
    return value;
}

bool KVizProperty::GetDouble4Raw(KVizColorRGBA& color) const {
    return Get(&color, eVizValueDouble4);
}

void KVizProperty::GetDouble3(double& x, double& y, double& z) const {
    // Also serves a four-double property, whose last component is dropped. On failure all three
    // results are 0.
    double value[3] = {0.0, 0.0, 0.0};
    Get(value, eVizValueDouble3);
    x = value[0];
    y = value[1];
    z = value[2];
}

KVizVec4 KVizProperty::GetVector4() const {
    KVizVec4 value;
    Get(&value, eVizValueDouble4);
    return value;
}

KgeMatrix KVizProperty::GetMatrix() const {
    KgeMatrix value;
    Get(&value, eVizValueDouble44);
    return value;
}

KString KVizProperty::GetString() const {
    KString value;
    Get(&value, eVizValueString);
    return value;
}

namespace {

// Compares as numbers and not as bytes: 0.0 equals -0.0, and a NaN makes the values differ, even
// from themselves. Copying into typed arrays avoids reading the raw bytes through a pointer of
// another type.
template <class T, int N>
bool ComponentsEqual(const unsigned char* a, const unsigned char* b) {
    T x[N];
    T y[N];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    for (int i = 0; i < N; ++i) {
        if (!(x[i] == y[i])) return false;
    }
    return true;
}

}  // namespace

// Compares in this property's type, so the other value is converted first. An integer 3 matches a
// double 3.5, which converts to 3, but asked from the double's side 3.5 and 3.0 differ.
bool KVizProperty::CompareValue(const KVizProperty& other) const {
    if (!mRecord || !other.mRecord) return false;
    const int type = mRecord->GetValueType();
    if (type == eVizValueString) {
        KString mine;
        KString theirs;
        return Get(&mine, type) && other.Get(&theirs, type) && mine == theirs;
    }
    // Strings were dealt with above because they need real KString storage. The types let through
    // here are plain bytes that fit the buffer, and Get refuses those that hold no value.
    if (type < eVizValueBool || type > eVizValueTime) return false;
    OlderValueBuffer mine;
    OlderValueBuffer theirs;
    if (!Get(mine.mBytes, type) || !other.Get(theirs.mBytes, type)) return false;
    switch (type) {
        case eVizValueBool:
            return (mine.mBytes[0] != 0) == (theirs.mBytes[0] != 0);
        case eVizValueInteger:
        case eVizValueEnum:
            return ComponentsEqual<int, 1>(mine.mBytes, theirs.mBytes);
        case eVizValueFloat:
            return ComponentsEqual<float, 1>(mine.mBytes, theirs.mBytes);
        case eVizValueDouble:
            return ComponentsEqual<double, 1>(mine.mBytes, theirs.mBytes);
        case eVizValueDouble3:
            return ComponentsEqual<double, 3>(mine.mBytes, theirs.mBytes);
        case eVizValueDouble4:
            return ComponentsEqual<double, 4>(mine.mBytes, theirs.mBytes);
        case eVizValueDouble44:
            return ComponentsEqual<double, 16>(mine.mBytes, theirs.mBytes);
        case eVizValueTime:
            return ComponentsEqual<long long, 1>(mine.mBytes, theirs.mBytes);
        default:
            return false;
    }
}

bool KVizProperty::CopyValue(const KVizProperty& other) {
    // The data types must match exactly, in contrast to Set, which converts. Going through Get and
    // Set refreshes the source from its link and passes the copy on to this property's link and
    // takes.
    if (!mRecord || !other.mRecord || mRecord->mType != other.mRecord->mType) return false;
    const int type = mRecord->GetValueType();
    if (type == eVizValueString) {
        KString text;
        return other.Get(&text, type) && Set(&text, type);
    }
    if (type < eVizValueBool || type > eVizValueTime) return false;
    OlderValueBuffer value;
    return other.Get(value.mBytes, type) && Set(value.mBytes, type);
}

// ---- the mirror -------------------------------------------------------------------------------

bool KVizProperty::LinkKProperty() {
    // A pending link is handed to SettleLink, which comes back here with the mark cleared and
    // makes it. The false returned means that this call did not make the link itself; mLinked
    // tells whether there is one.
    if (mRecord && mRecord->LinkPending()) {
        SettleLink();
        return false;
    }
    // A second link is refused, and so are stream properties and properties without a valid type.
    if (!mRecord || mRecord->mLinked || !mRecord->mType.IsValid() ||
        mRecord->GetValueType() == eVizValueStream) {
        return false;
    }
    KVizObject* owner = mRecord->Object();
    KVizObject_internal* mirror = owner ? owner->GetInternalObjectImpl() : nullptr;
    if (!mirror) return false;
    const char* typeName = mRecord->mType.GetName();
    // The older type is sought by name among the registered data types first, then among the
    // built-in type names. If neither knows it, the property stays unlinked.
    KDataType* dataType = KDataType::Find(typeName);
    int olderType = 0;
    if (dataType) {
        olderType = KDataType::GetPropertyTypeCode(dataType);
    } else {
        olderType = KPropertyTypeFromName(typeName);
        if (olderType == 0) return false;
    }
    // Character pointers are mirrored as the older string type, so both spellings end in one kind
    // of property.
    if (olderType == eKPropertyCharPtr) olderType = eKPropertyString;
    KProperty* older =
        mirror->NewProperty(mRecord->GetName(), olderType, dataType, false, false, nullptr);
    if (!older) return false;
    const int flags = mRecord->Flags();
    if (flags & eAnimatable) {
        older->ModifyInfoFlag(0x02, true);
        older->ModifyFlag(8, true);
    }
    if (flags & eUser) older->ModifyInfoFlag(0x40, true);
    if (flags & eMirroredFlag80) older->ModifyInfoFlag(0x80, true);
    const KString label = GetLabel();
    if (!label.IsEmpty()) older->SetLabel(label.Buffer());
    for (int i = 0; i < GetEnumCount(); ++i) {
        older->GetEnumList()->Add(mRecord->Rarely().enumItems->GetStringAt(i));
    }
    // Set once the older property has its flags, label and enum items; from here on setters write
    // to it directly.
    mRecord->mLinked = older;
    return true;
}

bool KVizProperty::LinkKPropertyWhenNeeded() {
    // Makes repeated calls harmless: a link made or already pending is left alone, and changes
    // noted so far are not lost.
    if (!mRecord || mRecord->mLinked || mRecord->LinkPending()) return false;
    KVizObject* owner = mRecord->Object();
    KVizObject_internal* mirror = owner ? owner->GetInternalObjectImpl() : nullptr;
    if (!mirror) return false;
    mRecord->SetLinkPending(true);
    // Starts the record of changes afresh. What was set earlier is not replayed one by one;
    // LinkKProperty reads flags, label and enum items from the record when the link is made.
    mRecord->ClearPendingChanges();
    mirror->MarkPropertiesPending();
    return true;
}

void KVizProperty::SettleLink() const {
    KVizProperty_internal* record = mRecord;
    if (!record || !record->LinkPending()) return;
    // The owner's mirror adds every pending property in the object's order.
    KVizObject* owner = record->Object();
    if (KVizObject_internal* mirror = owner ? owner->GetInternalObjectImpl() : nullptr) {
        mirror->SettlePendingProperties();
    }
    // The mirror may have settled this very property while working through the pending ones, and
    // doing it again would replay changes twice.
    if (!record->LinkPending()) return;
    // Cleared before LinkKProperty is called, which would otherwise see the mark and call back
    // here.
    record->SetLinkPending(false);
    // Copied before the notes are cleared, as the replay below works from them. If the link cannot
    // be made they are dropped, while the record keeps the values themselves.
    const unsigned char changes = record->PendingChanges();
    record->ClearPendingChanges();
    if (!const_cast<KVizProperty*>(this)->LinkKProperty()) return;
    KProperty* linked = record->mLinked;
    using Record = KVizProperty_internal;
    if (changes & Record::kPendingLabel) linked->SetLabel(record->Rarely().label.c_str());
    if (changes & Record::kPendingMin) linked->SetMin(record->Rarely().min);
    if (changes & Record::kPendingMax) linked->SetMax(record->Rarely().max);
    // The current flags are written, not the steps that led to them: a flag set and then cleared
    // while pending ends up cleared.
    if (changes & Record::kPendingFlags) {
        const int flags = record->Flags();
        linked->ModifyFlag(8, (flags & eAnimated) != 0);
        if (changes & Record::kPendingAnimatable) {
            linked->ModifyInfoFlag(0x02, (flags & eAnimatable) != 0);
        }
        if (changes & Record::kPendingUser) linked->ModifyInfoFlag(0x40, (flags & eUser) != 0);
        if (changes & Record::kPendingFlag80) {
            linked->ModifyInfoFlag(0x80, (flags & eMirroredFlag80) != 0);
        }
    }
    // Pushes the latest value once, however many times it was set while the link was pending.
    if (changes & Record::kPendingValue) WriteThrough();
}

bool KVizProperty::UnlinkKProperty() {
    // A removal outside teardown shows on the mirror as it would with the link made.
    if (mRecord && mRecord->LinkPending() && mRecord->Object() &&
        !mRecord->Object()->IsDestructing()) {
        SettleLink();
    }
    // Still pending, so no older property was made and there is nothing to take off the mirror.
    // Dropping the mark is enough and counts as success.
    if (mRecord && mRecord->LinkPending()) {
        mRecord->SetLinkPending(false);
        return true;
    }
    if (!mRecord || !mRecord->Object() || !mRecord->mLinked) return false;
    if (KVizObject_internal* mirror = mRecord->Object()->GetInternalObjectImpl()) {
        mirror->RemoveProperty(mRecord->mLinked);
    }
    // Cleared even when the owner has no mirror any more, so that later setters do not write to
    // the old property.
    mRecord->mLinked = nullptr;
    return true;
}

// ---- connections ------------------------------------------------------------------------------

bool KVizProperty::ConnectSrcObject(KVizObject* source) {
    return KVizConnectSrc(this, source);
}

bool KVizProperty::ConnectSrcObject(KVizObject* destination, KVizObject* source) {
    return destination ? destination->ConnectSrcObject(source) : false;
}

bool KVizProperty::DisconnectSrcObject(KVizObject* source) {
    return KVizDisconnectSrc(this, source);
}

bool KVizProperty::DisconnectAllSrcObject(KClassId classId) {
    // Counts down because a disconnected source leaves the list and moves up those after it. With
    // three sources the indices are 2, 1, 0; counting up would skip some.
    for (int i = GetSrcObjectCount(classId) - 1; i >= 0; --i) {
        DisconnectSrcObject(GetSrcObject(classId, i));
    }
    return true;
}

int KVizProperty::GetSrcObjectCount(KClassId classId) const {
    // An invalid class id stands for all scene objects. GetSrcObject makes the same substitution,
    // which keeps its indices in line with this count.
    return KVizObject::GetSrcObjectCountImpl(this,
                                             classId.IsValid() ? classId : KVizObject::ClassId);
}

KVizObject* KVizProperty::GetSrcObject(KClassId classId, int index) const {
    return KVizAsObject(KVizObject::GetSrcObjectImpl(
        this, classId.IsValid() ? classId : KVizObject::ClassId, index));
}

// ---- helpers ----------------------------------------------------------------------------------

KString KVizPropertyGetString(const KVizProperty& property) {
    return property.GetString();
}

const KVizProperty& KVizInvalidProperty() {
    // One empty handle for the whole process, made on first use. It is returned by const
    // reference, and functions such as Create hand out copies of it to report failure.
    static const KVizProperty invalid;
    return invalid;
}
