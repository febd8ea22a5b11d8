// Built-in properties of a read object, left unmade: those the file leaves as they are on a new
// object, and those whose new value the object can store without them. A file lists every
// property of every object, and a node has dozens: making each one would cost a node several
// times its own size.
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "core/object/kviz_object.h"
#include "core/object/kviz_object_internal.h"
#include "core/plug/kproperty.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/object/kviz_property_internal.h"
#include "core/object/kviz_property_view.h"
#include "file/kviz.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_reader_viz6.h"

namespace {
// What a property made now over a built-in's stand-in would start with: its value type (-1 for
// one a field does not give as one to three numbers), its flags among those a field sets, and
// its value as numbers.
struct MadeStart {
    KVizSdkManagerBase* manager;
    int valueType = -1;
    int flags = 0;
    double values[4] = {};
};

void ReadMadeStart(KProperty& standIn, void* context) {
    auto& out = *static_cast<MadeStart*>(context);
    const KVizPropertyView view(out.manager, &standIn);
    // The flags as the view gives each, taken from the stand-in at once.
    out.flags = KVizFlagsOfOlder(standIn) &
                (KVizProperty::eAnimatable | KVizProperty::eUser | KVizProperty::eAnimated);
    const KVizPropertyDataType type = view.GetPropertyDataType();
    const int valueType = type.IsValid() ? type.GetType() : -1;
    switch (valueType) {
        case eVizValueBool: {
            bool value = false;
            if (!view.Get(&value, valueType)) return;
            out.values[0] = value ? 1.0 : 0.0;
            break;
        }
        case eVizValueInteger:
        case eVizValueEnum: {
            int value = 0;
            if (!view.Get(&value, valueType)) return;
            out.values[0] = value;
            break;
        }
        case eVizValueDouble:
        case eVizValueDouble3:
            if (!view.Get(out.values, valueType)) return;
            break;
        default:
            return;
    }
    out.valueType = valueType;
}

bool SameBits(const double (&a)[4], const double (&b)[4], int count) {
    for (int i = 0; i < count; ++i) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, &a[i], sizeof x);
        std::memcpy(&y, &b[i], sizeof y);
        if (x != y) return false;
    }
    return true;
}
}  // namespace

bool KVizReaderViz6::ReadUnmadePropertyValue(KVizObject& object, int index, int slot,
                                             int typeCode) {
    double held[4] = {};
    const int valueType =
        slot >= 0 ? object.PeekUnmadeBuiltIn(slot, held) : object.PeekUnmadeProperty(index, held);
    // A field of another type is read as the made property reads it.
    if (valueType < 0 || typeCode != valueType) return false;
    KViz& viz = Viz();
    // Each type read straight: a file has a node's worth of these for every node.
    int count = 1;
    double read[4] = {};
    switch (valueType) {
        case eVizValueDouble3:
            count = 3;
            read[0] = viz.FieldReadDouble();
            read[1] = viz.FieldReadDouble();
            read[2] = viz.FieldReadDouble();
            break;
        case eVizValueDouble:
            read[0] = viz.FieldReadDouble();
            break;
        case eVizValueBool:
            read[0] = viz.FieldReadInt() != 0 ? 1.0 : 0.0;
            break;
        default:
            read[0] = viz.FieldReadInt();
            break;
    }
    const bool numbers = valueType == eVizValueDouble || valueType == eVizValueDouble3;
    // Bit for bit: a negative zero is a change that a later write would show. Compared inline:
    // a library call costs more than the compare for the one or three numbers of an entry.
    if (SameBits(read, held, count)) return true;
    // A changed value goes to the object's own store where it can: the handle would only hold it.
    if (object.WriteUnmadeProperty(index, read)) return true;
    KVizProperty property = object.GetProperty(index);
    if (!property.IsValid()) return true;
    // The file gave no flags.
    for (const auto flag : {KVizProperty::eAnimatable, KVizProperty::eUser, KVizProperty::eAnimated}) {
        property.ModifyFlag(flag, false);
    }
    if (valueType == eVizValueBool) {
        const bool value = read[0] != 0.0;
        property.Set(&value, valueType);
    } else if (!numbers) {
        const int value = static_cast<int>(read[0]);
        property.Set(&value, valueType);
    } else {
        property.Set(read, valueType);
    }
    return true;
}

bool KVizReaderViz6::LeavesUnmadeLinkAsIs(const KVizObject& object, int slot, EntryAnswer* kept) {
    const KVizObject_internal* mirror = object.GetInternalObjectImpl();
    if (!mirror || slot < 0 || mirror->PeekDeferredProperty(slot)) return false;
    // A stand-in is built for the question (a link's holds a list of its own), while its answer
    // is the class's: a slot still to be made holds no target, and its stand-in's type and flags
    // are those its class gives every object's. Only a value, which a link does not answer by,
    // is the object's own.
    const std::type_info& mirrorClass = typeid(*mirror);
    if (kept && kept->linkClass == &mirrorClass) return kept->linkAsIs;
    bool asIs = false;
    const bool read = mirror->ReadDeferredProperty(
        slot,
        [](KProperty& standIn, void* context) {
            const int type = standIn.GetType();
            // The flags a field without any would clear (HasFlag(8): animated).
            *static_cast<bool*>(context) =
                (type == eKPropertyObject || type == eKPropertyReference) &&
                !standIn.IsAnimatable() && !standIn.IsUser() && !standIn.HasFlag(8);
        },
        &asIs);
    if (kept && read) {
        kept->linkClass = &mirrorClass;
        kept->linkAsIs = asIs;
    }
    return asIs;
}

bool KVizReaderViz6::LeavesUnmadeFlaggedAsIs(const KVizObject& object, int slot, int flags) {
    const KVizObject_internal* mirror = object.GetInternalObjectImpl();
    if (!mirror || slot < 0 || mirror->PeekDeferredProperty(slot)) return false;
    MadeStart made{GetSdkManager()};
    if (!mirror->ReadDeferredProperty(slot, &ReadMadeStart, &made) || made.valueType < 0 ||
        made.flags != flags) {
        return false;
    }
    // Read as the made property would read it; put back for it when the value differs.
    KViz& viz = Viz();
    KVizFieldValues* values = viz.FieldReadGetValues();
    const int start = values ? values->GetValuePosition() : 0;
    double read[4] = {};
    int count = 1;
    switch (made.valueType) {
        case eVizValueBool:
            read[0] = viz.FieldReadInt() != 0 ? 1.0 : 0.0;
            break;
        case eVizValueInteger:
        case eVizValueEnum:
            read[0] = viz.FieldReadInt();
            break;
        default:
            count = made.valueType == eVizValueDouble3 ? 3 : 1;
            for (int i = 0; i < count; ++i) read[i] = viz.FieldReadDouble();
            break;
    }
    if (SameBits(read, made.values, count)) return true;
    if (values) values->SetValuePosition(start);
    return false;
}
