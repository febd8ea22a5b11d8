#pragma once
// The character's property block: the solver settings as typed properties, most of them
// mirroring a parameter of the character's parameter table, and the object lists through which
// the input is connected. For the SDK's own sources only.

#include <memory>
#include <utility>
#include <vector>

#include "rigging/kviz_constraint_internal.h"

class KVizCharacter;

class KVizCharacter_Internal : public KVizConstraint_internal {
public:
    // What a property holds.
    enum EType { eBool, eDouble, eEnum, eVector };
    // The enumeration of an enumeration property, with its naming.
    enum EEnum {
        eNoEnum,
        ePosture,
        eRollExtractionMode,
        eFloorPivotFoot,
        eFloorPivotHand,
        eFloorContactTypeFoot,
        eFloorContactTypeHand,
        eFingerContactMode,
        eHipsTranslationMode,
        eAutoUser,
        eOffAutoUser,
        eContactBehaviour,
    };
    // Which half of its parameter a property mirrors.
    enum EHalf { eValueHalf, eModeHalf };
    // What writing the property does beyond storing the value.
    enum EWrite {
        eNoSetter,   // no setter bound: the property stores written values itself
        eStore,      // stored only
        eWriteBack,  // stored, then written to the parameter
        eClamp,      // clamped, stored, then written to the parameter
    };

    // One value property, in registration order.
    struct Row {
        const char* mName;
        EType mType;
        EEnum mEnum;
        bool mAnimatable;
        int mParameter;  // -1: mirrors none; a vector mirrors this one and the next two
        EHalf mHalf;
        EWrite mWrite;
        double mLow, mHigh;  // eClamp's bounds
    };

    static constexpr int kValueCount = 191;
    static constexpr int kListCount = 5;

    static TypeInfo& GetTypeRecord();
    static const Row& GetRow(int index);  // 0..kValueCount-1
    // The texts of an enumeration; null past the last.
    static const char* GetEnumText(EEnum type, int index);

    explicit KVizCharacter_Internal(KVizCharacter* owner);
    ~KVizCharacter_Internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    // Every mirrored property from the owner's table, nothing written back.
    void LoadParameterTable();
    // The "%sLink" properties on the owner, one per named node id.
    void CreateLinkProperties();

    KVizCharacter* GetCharacter() const { return mCharacter; }
    // The value property of the row; null outside 0..kValueCount-1.
    KProperty* GetValueProperty(int index) const;

    // A connection made or undone straight on a "%sLink" property of the older layer (not
    // through the character's own handles) moves the link as the newer layer's events do; a
    // control-set plug connected to "ControlSet" loads the control set. Everything else goes to
    // the older layer's default handling.
    bool OnConnectionNotify(KPlug* emitter, int kind, KObject* other, int index) override;
    bool OnConnectionRequest(KPlug* emitter, int kind, KObject* other, int index);

private:
    template <std::size_t I>
    void RegisterRow();
    template <std::size_t... I>
    void RegisterRows(std::index_sequence<I...>);
    template <std::size_t I>
    void LoadRow();
    template <std::size_t... I>
    void LoadRows(std::index_sequence<I...>);
    template <std::size_t I, class T>
    static T GetRowValue(KPlug* owner);
    template <std::size_t I, class T>
    static void SetRowValue(KPlug* owner, const T& value);
    // The parameter side of a write: a mode for mode rows, a value for the others.
    void WriteBack(int index, double value);

    KVizCharacter* mCharacter;
    std::vector<std::unique_ptr<KProperty>> mValues;  // in registration order
    KVizConstraintObjectList mLists[kListCount];
};
