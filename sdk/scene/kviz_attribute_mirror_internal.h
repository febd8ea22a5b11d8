#pragma once
// Helpers of the attribute mirrors (camera, light, null, marker) that build their properties from
// a table. For the SDK's own sources only.

#include <memory>
#include <new>
#include <vector>

#include "core/object/kviz_object_internal.h"
#include "core/plug/kdata_type.h"
#include "core/plug/kproperty_template.h"

// State flag of a property that the takes animate.
constexpr std::uint32_t kAttributeAnimatedFlag = 0x08;

// A template property bound to the mirror under the name (the text must outlive it), added to
// its property list and kept in embedded, in declaration order.
template <class T>
KPropertyTemplate<T>* AddEmbeddedProperty(KVizObject_internal& mirror, const char* name,
                                          std::vector<std::unique_ptr<KProperty>>& embedded) {
    auto property = std::make_unique<KPropertyTemplate<T>>();
    KPropertyTemplate<T>* raw = property.get();
    // Kept before the mirror lists it: a list that cannot grow leaves the mirror without it.
    embedded.push_back(std::move(property));
    raw->Init(name, &mirror, nullptr, nullptr);
    mirror.AddProperty(raw);
    return raw;
}

// The same for an enumeration: a 32-bit value of type code 6 whose texts come from the callback.
inline KPropertyTemplate<int>* AddEnumProperty(KVizObject_internal& mirror, const char* name,
                                               KPropertyEnumNameCallback callback,
                                               std::vector<std::unique_ptr<KProperty>>& embedded) {
    KPropertyTemplate<int>* property = AddEmbeddedProperty<int>(mirror, name, embedded);
    property->SetType(eKPropertyEnum);
    property->SetEnumCallback(callback);
    return property;
}

// An animatable property of the named data type, owned by the mirror's property list. An object
// short of one of its made properties is not made: std::bad_alloc when it cannot be stored.
inline KProperty* AddAnimatableProperty(KVizObject_internal& mirror, const char* name,
                                        const char* dataType) {
    KDataType* type = KDataType::Find(dataType);
    KProperty* property =
        mirror.NewProperty(name, KDataType::GetPropertyTypeCode(type), type, true, false);
    if (!property) throw std::bad_alloc();
    property->ModifyFlag(kAttributeAnimatedFlag, true);
    return property;
}

// Drops the embedded properties, last first; the mirror is closed already.
inline void DropEmbeddedProperties(std::vector<std::unique_ptr<KProperty>>& embedded) {
    while (!embedded.empty()) embedded.pop_back();
}
