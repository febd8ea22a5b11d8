#pragma once
// Helpers of the scene classes' own mirrors: binding embedded template properties to getter and
// setter callbacks that read and write the property's own stored value (as the older layer
// expects of registered properties), copying those values, naming enumeration values, and the
// channels of the mirror's animatable properties. For the SDK's own sources only.

#include <cstddef>

#include "animation/kviz_take_node_container.h"
#include "core/plug/kobject.h"
#include "core/plug/kproperty_template.h"

template <class Member>
struct KBoundMemberTraits;
template <class Mirror, class T>
struct KBoundMemberTraits<KPropertyTemplate<T> Mirror::*> {
    using MirrorType = Mirror;
    using ValueType = T;
};

template <auto Member>
struct KBoundStoredValue {
    using Traits = KBoundMemberTraits<decltype(Member)>;
    using Mirror = typename Traits::MirrorType;
    using T = typename Traits::ValueType;

    static T Get(KPlug* owner) { return (static_cast<Mirror*>(owner)->*Member).GetStoredValue(); }
    static void Set(KPlug* owner, const T& value) {
        (static_cast<Mirror*>(owner)->*Member).GetStoredValue() = value;
    }
};

// Binds the member under the name (the caller's text, which must outlive the mirror) with the
// stored-value callbacks and adds it to the mirror's properties.
template <auto Member>
void KBindStoredProperty(typename KBoundStoredValue<Member>::Mirror* mirror, const char* name) {
    auto& property = mirror->*Member;
    property.Init(name, mirror, &KBoundStoredValue<Member>::Get, &KBoundStoredValue<Member>::Set);
    mirror->AddProperty(&property);
}

// The same for an enumeration stored as an int: type code 6, its values named by the callback.
template <auto Member>
void KBindStoredEnum(typename KBoundStoredValue<Member>::Mirror* mirror, const char* name,
                     KPropertyEnumNameCallback names) {
    KBindStoredProperty<Member>(mirror, name);
    auto& property = mirror->*Member;
    property.SetType(eKPropertyEnum);
    property.SetEnumCallback(names);
}

// The name of an enumeration value from a table of names; null outside the table.
template <std::size_t N>
const char* KEnumValueName(const char* const (&names)[N], int value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : nullptr;
}

// Copies the stored values of the listed members, without callbacks or events.
template <class Mirror, class... Members>
void KCopyStoredValues(Mirror& to, Mirror& from, Members... members) {
    (((to.*members).GetStoredValue() = (from.*members).GetStoredValue()), ...);
}

// The channels, in the take node, of every animatable property of the mirror, in property order.
inline void KCreateMirrorPropertyChannels(KVizTakeNodeContainer& container, KObject* mirror,
                                          KVizTakeNode* takeNode) {
    if (!mirror) return;
    for (int i = 0; i < mirror->GetPropertyCount(); ++i) {
        KProperty* property = mirror->GetPropertyAt(i);
        if (property && property->IsAnimatable())
            container.CreatePropertyChannels(property, takeNode);
    }
}
