#pragma once
// KVizObject_internal: the older-layer mirror that every KVizObject owns. It carries the object's
// connections and template properties and points back to the KVizObject it mirrors. The scene
// classes' own mirrors (KVizNode_internal and the others) derive from it.

#include "core/plug/kobject.h"

class KDataType;
class KProperty;
class KVizObject;

class KVizObject_internal : public KObject {
public:
    static int sTypeId;
    static TypeInfo sTypeInfo;
    // Enters the class record in the type table once; later calls answer the same id.
    static int RegisterClassTypeInfo();

    // How a changed property reaches the takes of the object that owns the mirror. The newer
    // object layer installs it; without it NotifyPropertyChanged does nothing.
    using PropertyChangedHandler = void (*)(KVizObject* object, KProperty* property);
    static void SetPropertyChangedHandler(PropertyChangedHandler handler);
    static PropertyChangedHandler GetPropertyChangedHandler();

    explicit KVizObject_internal(KVizObject* owner);
    ~KVizObject_internal() override;

    // The plug as a mirror, null when it is not one.
    static KVizObject_internal* SafeCast(KPlug* plug);

    // ---- KPlug operations ----
    // Deletes the mirror only when plug flag 0x20 is set.
    void Destroy() override;
    TypeInfo* GetClassTypeInfo() const override;
    // The object this mirrors.
    KVizPlug* GetLayerPlug() override;
    KVizObject* GetLayerObject() override { return mVizObject; }

    // CreateProperty (never returning an existing one, not animatable at creation), then the
    // animatable descriptor flag when asked.
    virtual KProperty* NewProperty(const char* name, int typeCode, KDataType* dataType,
                                   bool animatable, bool user,
                                   KProperty* referenceTarget = nullptr);

    // The newer object this mirrors. (The owner plug of the older layer stays reachable as
    // KPlug::GetOwner.)
    KVizObject* GetOwner() const { return mVizObject; }
    KVizObject* GetVizObject() const { return mVizObject; }
    // Passes a property written through the newer layer to the object's takes.
    void NotifyPropertyChanged(KProperty* property);

protected:
    // The newer object's properties not yet mirrored here.
    void AddPendingProperties() override;

private:
    KVizObject* mVizObject;
};
