#pragma once
// KVizSurfaceMaterial: the base of the surface materials: an animatable scene object carrying the
// name of its shading model ("ShadingModel") and a multi-layer flag ("MultiLayer"). The material
// values of every surface material are typed properties of the object, none of them animatable;
// the accessors hand out copies of the property handles, through which callers read and set them.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_property.h"
#include "core/support/kerror_state.h"
#include "core/support/kstring.h"

class KVizSurfaceMaterial : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizSurfaceMaterial, 3);

    ~KVizSurfaceMaterial() override;

    KVizTypedProperty<KString> GetShadingModel() const { return mShadingModel; }
    KVizTypedProperty<bool> GetMultiLayer() const { return mMultiLayer; }
    // Always true.
    bool SetShadingModel(const KString& model);

    // True when every property of this material has one of the same name and data type on the
    // other with an equal value. Properties only the other has are not looked at.
    bool IsEquivalentTo(const KVizSurfaceMaterial& other) const;
    // The name and copies of the source's takes, then the value of every property of the source,
    // made on this material when it has none of that name and data type.
    KVizSurfaceMaterial& CopyFrom(const KVizSurfaceMaterial& source);

    // ---- KVizObject operations ----
    // The material's mirror is built by the constructor.
    void CreateInternalObject() override {}
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a new material of the same name copied from this one; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override { return KString(); }
    KStringList GetTypeNameList() const override { return KStringList(); }
    // The channels of the mirror's animatable properties.
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;

protected:
    KVizSurfaceMaterial(KVizSdkManagerBase* manager, const char* name);

    // "ShadingModel" "unknown", "MultiLayer" false.
    void InitMaterialDefaults();
    // Binds the handle to the property of that name, made when missing; not animatable.
    void BindProperty(KVizProperty& handle, const char* name, KVizPropertyDataType type);

private:
    KErrorState mError;
    KVizObject_internal* mInternal = nullptr;
    KVizTypedProperty<KString> mShadingModel;
    KVizTypedProperty<bool> mMultiLayer;
};
