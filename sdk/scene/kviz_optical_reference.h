#pragma once
// KVizOpticalReference: the node attribute that marks a node as the reference of a set of optical
// markers. It holds no data; only its type answers are its own.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

class KVizOpticalReference_internal;

class KVizOpticalReference : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS_DECLARE(KVizOpticalReference, 14);

    ~KVizOpticalReference() override;

    void Destruct(bool recursive, bool dependents) override;
    // Type 2: a new optical reference with an empty name; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    // "Optical".
    KString GetTypeName() const override;
    // ("Marker").
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eOpticalReference; }

protected:
    KVizOpticalReference(KVizSdkManagerBase* manager, const char* name);

private:
    KVizOpticalReference_internal* mInternal = nullptr;
};
