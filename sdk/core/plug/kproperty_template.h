#pragma once
// KPropertyTemplate<T>: an older-layer property that stores one value of type T. A bound property
// (Init with a getter and setter) shows its owner's live state: reads ask the getter and keep its
// answer, writes go to the setter and leave the stored value alone. Every write raises value
// event 20 before and 21 after it, whether or not the value changes.
#include <cstdint>
#include <type_traits>

#include "core/math/kviz_affine_matrix.h"
#include "core/plug/kproperty.h"
#include "core/support/kstring.h"
#include "core/support/ktime.h"

// Value of Vector3D properties: x, y, z and a fourth component that starts at 1.
struct KgeTVector {
    double mData[4] = {0.0, 0.0, 0.0, 1.0};
    double& operator[](int index) { return mData[index]; }
    const double& operator[](int index) const { return mData[index]; }
};

// Value of ColorRGB properties: red, green, blue and a fourth component that starts at 1.
struct KgeRGBVector {
    double mData[4] = {0.0, 0.0, 0.0, 1.0};
    double& operator[](int index) { return mData[index]; }
    const double& operator[](int index) const { return mData[index]; }
};

// Value of ColorRGBA properties: red, green, blue and alpha, all starting at 0.
struct KgeRGBAVector {
    double mData[4] = {0.0, 0.0, 0.0, 0.0};
    double& operator[](int index) { return mData[index]; }
    const double& operator[](int index) const { return mData[index]; }
};

// Type code, value kind and initial value of each stored type. Enumerations are stored as
// 32-bit integers; their owner gives them type code 6 after binding.
template <class T, class Enable = void>
struct KPropertyValueTraits;

#define TREVANE_PROPERTY_VALUE_TRAITS(Type, Code, Kind, ...)                  \
    template <>                                                               \
    struct KPropertyValueTraits<Type> {                                       \
        static constexpr int kTypeCode = Code;                                \
        static constexpr KPropertyValueKind kKind = KPropertyValueKind::Kind; \
        static Type Initial() { return __VA_ARGS__; }                         \
    }

TREVANE_PROPERTY_VALUE_TRAITS(int, eKPropertyInt, eInt, 0);
TREVANE_PROPERTY_VALUE_TRAITS(bool, eKPropertyBool, eBool, false);
TREVANE_PROPERTY_VALUE_TRAITS(double, eKPropertyDouble, eDouble, 0.0);
TREVANE_PROPERTY_VALUE_TRAITS(KTime, eKPropertyTime, eTime, KTime());
TREVANE_PROPERTY_VALUE_TRAITS(KString, eKPropertyString, eString, KString());
TREVANE_PROPERTY_VALUE_TRAITS(KObject*, eKPropertyObject, eObject, nullptr);
TREVANE_PROPERTY_VALUE_TRAITS(KgeTVector, eKPropertyVector3D, eVector4, KgeTVector());
TREVANE_PROPERTY_VALUE_TRAITS(KgeRGBVector, eKPropertyColorRGB, eVector4, KgeRGBVector());
TREVANE_PROPERTY_VALUE_TRAITS(KgeRGBAVector, eKPropertyColorRGBA, eVector4, KgeRGBAVector());
TREVANE_PROPERTY_VALUE_TRAITS(KProperty*, eKPropertyReference, eProperty, nullptr);
TREVANE_PROPERTY_VALUE_TRAITS(KgeMatrix, eKPropertyMatrix4x4, eMatrix,
                              KgeMatrix{{KVizVec4(1, 0, 0, 0), KVizVec4(0, 1, 0, 0),
                                         KVizVec4(0, 0, 1, 0), KVizVec4(0, 0, 0, 1)}});

#undef TREVANE_PROPERTY_VALUE_TRAITS

template <class T>
struct KPropertyValueTraits<T, std::enable_if_t<std::is_enum<T>::value>> {
    static_assert(sizeof(T) == sizeof(std::int32_t), "enumerations are stored as 32-bit ints");
    static constexpr int kTypeCode = eKPropertyUnknown;
    static constexpr KPropertyValueKind kKind = KPropertyValueKind::eInt;
    static T Initial() { return static_cast<T>(0); }
};

template <class T>
class KPropertyTemplate : public KProperty {
public:
    using Traits = KPropertyValueTraits<T>;
    // The getter answers the owner's current value; the setter receives the new one.
    using Getter = T (*)(KPlug* owner);
    using Setter = void (*)(KPlug* owner, const T& value);

    // An embedded property, bound later with Init.
    KPropertyTemplate() : mValue(Traits::Initial()) { SetType(Traits::kTypeCode); }

    // A property made by an object's CreateProperty: adopted by and added to the owner, named
    // with a copy of name (without '"'), connected to its reference target when one is given.
    KPropertyTemplate(KPlug* owner, const char* name, KDataType* dataType, bool user,
                      KProperty* referenceTarget, std::uint32_t stateFlags)
        : mValue(Traits::Initial()) {
        InitCreated(owner, name, dataType, user, referenceTarget, stateFlags);
        SetType(Traits::kTypeCode);
        AddToOwner(owner);
    }

    using KPlug::Init;
    // Binds an embedded property: the owner adopts it, the name is the caller's text.
    void Init(const char* name, KPlug* owner, Getter getter, Setter setter) {
        KProperty::Init(name, owner, reinterpret_cast<KPropertyCallback>(getter),
                        reinterpret_cast<KPropertyCallback>(setter));
    }

    void Get(void* out, int, int) override {
        if (!out) return;
        *static_cast<T*>(out) = GetValue();
    }

    bool Set(const void* value, int, int) override {
        if (!value) return false;
        return SetValue(*static_cast<const T*>(value));
    }

    KPropertyValueKind GetValueKind() const override { return Traits::kKind; }

    // The current value: the getter's answer when bound (and kept), else the stored one.
    T GetValue() {
        if (const Getter getter = reinterpret_cast<Getter>(GetInfo().mGetter)) {
            mValue = getter(GetOwner());
        }
        return mValue;
    }

    // Writes through the setter when bound, else stores; answers the answer to event 21.
    bool SetValue(const T& value) {
        // The events may reach code that reads or writes this property; keep the new value apart.
        const T newValue = value;
        NotifyBeforeSet(&newValue, &mValue);
        if (const Setter setter = reinterpret_cast<Setter>(GetInfo().mSetter)) {
            setter(GetOwner(), newValue);
        } else {
            mValue = newValue;
        }
        return NotifyAfterSet(&newValue);
    }

    // The stored value itself, without getter, setter or events.
    T& GetStoredValue() { return mValue; }

private:
    T mValue;
};
