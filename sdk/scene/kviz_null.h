#pragma once
// KVizNull: the node attribute of a plain locator, drawn as a symbol of a given size. The marker,
// the other attribute without geometry, is declared with it.

#include "core/object/kviz_class_declare.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_node_attribute.h"

class KVizNull_internal;

class KVizNull : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS_DECLARE(KVizNull, 14);

    enum ELook { eNONE = 0, eCROSS = 1 };

    // The size a null shows by default (also the default size of a skeleton).
    static double GetSizeDefaultValue() { return 100.0; }

    void SetLook(int look);
    int GetLook() const;
    // Also records that the size was set.
    void SetSize(double size);
    double GetSize() const;
    bool IsSizeSet() const { return mSizeSet; }

    // Size 100, look Cross, size not set.
    void Reset();
    // Reset, then the source's look and size, then its size-set flag.
    KVizNull& CopyFrom(const KVizNull& other);
    KVizNull& Copy(const KVizNull& other) { return CopyFrom(other); }

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a new null of the same name copied from this one; null for any other type.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eNull; }

protected:
    KVizNull(KVizSdkManagerBase* manager, const char* name);
    bool AddsNoChannels() const override { return true; }

private:
    bool mSizeSet = false;
    KVizNull_internal* mInternal = nullptr;
};
