#pragma once
// KVizPropertyView: a property of an object as it reads, whether or not its handle has been made.
// An object makes most of its built-in properties' handles (and their older-layer properties) on
// first need; a writer that walks every property of a big scene through GetProperty would make
// them all and leave them behind. KVizObject::ReadProperty hands a view instead: the held handle
// when there is one, else the older property (or a stand-in for one still to be made) read in
// place, answering what the handle would answer once made.
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_data_type.h"
#include "core/support/kstring.h"

class KProperty;
class KVizSdkManagerBase;

class KVizPropertyView {
public:
    // A view of a made handle; it must outlive the view.
    KVizPropertyView(const KVizProperty& handle);  // NOLINT: every handle reads as a view
    // A view of an older property as a handle made now over it would read (its manager: the
    // owner's); the property must outlive the view.
    KVizPropertyView(KVizSdkManagerBase* manager, KProperty* older);
    KVizPropertyView(const KVizPropertyView&) = delete;
    KVizPropertyView& operator=(const KVizPropertyView&) = delete;

    // The handle when it is made; null while it is not (nothing can be connected to it then).
    const KVizProperty* GetHandle() const { return mHandle; }

    bool IsValid() const;
    KString GetName() const;
    KString GetLabel(bool nameWhenEmpty = true) const;
    KVizPropertyDataType GetPropertyDataType() const { return mType; }
    bool GetFlag(int mask) const;
    double GetMinLimit() const;
    double GetMaxLimit() const;
    int GetEnumCount() const;
    const char* GetEnumValue(int index) const;

    // As KVizProperty::Get: the value copied out as the asked value type.
    bool Get(void* value, int valueType) const;
    bool GetBool() const;
    int GetInt() const;
    double GetDouble() const;
    KgeMatrix GetMatrix() const;
    KString GetString() const;

private:
    const KVizProperty* mHandle = nullptr;
    KProperty* mOlder = nullptr;
    KVizPropertyDataType mType;
};
