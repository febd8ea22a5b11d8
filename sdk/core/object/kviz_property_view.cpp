/*
 * Answers a property's name, label, flags, limits, enum items and value from one of two sources
 * fixed at construction: a made handle or an older-layer property read in place. A query goes to
 * the handle when there is one, then to the older property, and gives an empty or invalid answer
 * when neither is set. The typed getters go through Get, which turns the property's own value type
 * into the asked one. ReadProperty picks the source for an index and passes the reader a temporary
 * view, so the reader must not keep its address after returning.
 */
#include "core/object/kviz_property_view.h"

#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property_internal.h"
#include "core/plug/kproperty.h"

// ---- the view ----------------------------------------------------------------------------------

KVizPropertyView::KVizPropertyView(const KVizProperty& handle)
    : mHandle(&handle), mType(handle.GetPropertyDataType()) {}

// The data type is worked out once here, since Get and GetEnumValue choose their path by it. A
// null older property gives a view that is not valid and has a default type.
KVizPropertyView::KVizPropertyView(KVizSdkManagerBase* manager, KProperty* older)
    : mOlder(older), mType(older ? KVizDataTypeOfOlder(manager, older) : KVizPropertyDataType()) {}

bool KVizPropertyView::IsValid() const {
    return mHandle ? mHandle->IsValid() : mOlder != nullptr;
}

KString KVizPropertyView::GetName() const {
    if (mHandle) return mHandle->GetName();
    return mOlder ? KString(mOlder->GetName()) : KString();
}

KString KVizPropertyView::GetLabel(bool nameWhenEmpty) const {
    if (mHandle) return mHandle->GetLabel(nameWhenEmpty);
    if (!mOlder) return KString();
    const char* label = mOlder->GetLabel();
    // The condition groups as (label not empty, or no fallback wanted): an empty label gives the
    // name when nameWhenEmpty is true and an empty string when it is false.
    return *label || !nameWhenEmpty ? KString(label) : GetName();
}

bool KVizPropertyView::GetFlag(int mask) const {
    if (mHandle) return mHandle->GetFlag(mask);
    // A mask of several bits answers true when at least one of them is set.
    return mOlder && (KVizFlagsOfOlder(*mOlder) & mask) != 0;
}

double KVizPropertyView::GetMinLimit() const {
    if (mHandle) return mHandle->GetMinLimit();
    return mOlder ? mOlder->GetMin() : KVizInvalidProperty().GetMinLimit();
}

double KVizPropertyView::GetMaxLimit() const {
    if (mHandle) return mHandle->GetMaxLimit();
    return mOlder ? mOlder->GetMax() : KVizInvalidProperty().GetMaxLimit();
}

int KVizPropertyView::GetEnumCount() const {
    if (mHandle) return mHandle->GetEnumCount();
    // Counts by probing until an item is null: with three items, indices 0 to 2 answer, 3 does
    // not, and the count is 3. Each call walks the items again.
    int count = 0;
    while (mOlder && mOlder->GetEnumItem(count)) ++count;
    return count;
}

const char* KVizPropertyView::GetEnumValue(int index) const {
    if (mHandle) return mHandle->GetEnumValue(index);
    if (!mOlder || mType.GetType() != eVizValueEnum || index < 0) return nullptr;
    return mOlder->GetEnumItem(index);
}

bool KVizPropertyView::Get(void* value, int valueType) const {
    if (mHandle) return mHandle->Get(value, valueType);
    if (!mOlder) return false;
    const int own = mType.GetType();
    // Laid out as a handle's record lays out its value, zero where the older one gives none.
    if (own == eVizValueString) {
        // A string needs a constructed KString to be read into; the raw bytes used below would not
        // be one.
        KString text;
        KVizReadOlderValue(mOlder, &text, own);
        return KVizCopyValue(value, valueType, &text, own);
    }
    // Room for sixteen doubles, enough for a 4x4 matrix, and aligned for them.
    alignas(double) unsigned char bytes[16 * sizeof(double)] = {};
    KVizReadOlderValue(mOlder, bytes, own);
    return KVizCopyValue(value, valueType, bytes, own);
}

// Get's result is dropped here, so false can also mean that nothing was read; call Get to tell the
// two apart.
bool KVizPropertyView::GetBool() const {
    bool value = false;
    Get(&value, eVizValueBool);
    return value;
}

int KVizPropertyView::GetInt() const {
    int value = 0;
    Get(&value, eVizValueInteger);
    return value;
}

double KVizPropertyView::GetDouble() const {
    double value = 0.0;
    Get(&value, eVizValueDouble);
    return value;
}

KgeMatrix KVizPropertyView::GetMatrix() const {
    KgeMatrix value;
    Get(&value, eVizValueDouble44);
    return value;
}

KString KVizPropertyView::GetString() const {
    KString value;
    Get(&value, eVizValueString);
    return value;
}

// ---- reading an object's properties -------------------------------------------------------------

namespace {

struct StandInRelay {
    KVizSdkManagerBase* manager;
    KVizObject::PropertyReader read;
    void* context;
};

void ReadStandIn(KProperty& standIn, void* context) {
    const auto& relay = *static_cast<StandInRelay*>(context);
    relay.read(KVizPropertyView(relay.manager, &standIn), relay.context);
}

}  // namespace

// Null means a bad index or a handle not made yet, so it does not prove that the property is
// absent.
const KVizProperty* KVizObject::PeekProperty(int index) const {
    if (index < 0 || index >= GetPropertyCount()) return nullptr;
    return HeldEntry(static_cast<std::size_t>(index)).Wrapper();
}

void KVizObject::ReadProperty(int index, PropertyReader read, void* context) const {
    if (!read || index < 0 || index >= GetPropertyCount()) return;
    const auto place = static_cast<std::size_t>(index);
    const HeldProperty held = HeldEntry(place);
    if (const KVizProperty* wrapper = held.Wrapper()) return read(KVizPropertyView(*wrapper), context);
    if (KProperty* older = DeferredOlder(held, false)) {
        return read(KVizPropertyView(mManager, older), context);
    }
    // The relay lives in this stack frame, so ReadStandIn has to run before ReadDeferredProperty
    // returns.
    StandInRelay relay{mManager, read, context};
    const KVizObject_internal* mirror = GetInternalObjectImpl();
    // True has to mean that the reader was already called; going on would hand it the property
    // twice.
    if (mirror && mirror->ReadDeferredProperty(held.Slot(), &ReadStandIn, &relay)) return;
    // A mirror that cannot stand in for it has it made, as GetProperty would.
    read(KVizPropertyView(*HeldAt(place)), context);
}
