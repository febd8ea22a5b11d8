#pragma once
// KVizMarker: the node attribute of a motion-capture or rigging locator: a plain marker, an
// optical marker, an IK effector or an FK effector. An optical marker has an "Occlusion" channel
// in every take of its node, an IK effector "IK Reach Translation" and "IK Reach Rotation".

#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "scene/kviz_node_attribute.h"

class KFCurve;
class KVizMarker_internal;

class KVizMarker : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS_DECLARE(KVizMarker, 14);

    enum EType { eSTANDARD = 0, eOPTICAL = 1, eIK_EFFECTOR = 2, eFK_EFFECTOR = 3 };
    enum ELook { eCUBE = 0, eHARD_CROSS = 1, eLIGHT_CROSS = 2, eSPHERE = 3 };

    // A new type rebuilds the channels of an attached marker: those of the new type are made in
    // every take, those of the previous type stay where they are.
    void SetType(int type);
    int GetType() const { return mType; }

    void SetLook(int look);
    int GetLook() const;
    void SetSize(double size);
    double GetSize() const;
    void SetShowLabel(bool show);
    bool GetShowLabel() const;
    // x, y and z; the fourth component stays 1.
    void SetIKPivot(const KVizVec4& pivot);
    // Red, green and blue into "Color"; alpha is ignored.
    void SetColorRGBA(KVizColorRGBA color) { SetColor(color); }
    // Alpha 1.
    KVizColorRGBA GetColor() const;

    // An IK effector's reach defaults, kept by the curves of its node's default take; 0 (and
    // nothing set) for the other types, and while those curves are missing.
    double GetDefaultIKReachTranslation() const;
    double GetDefaultIKReachRotation() const;
    void SetDefaultIKReachTranslation(double reach);
    void SetDefaultIKReachRotation(double reach);

    // Type 0, look Cube, size 100, red, no label, pivot at the origin.
    void Reset();
    // The type as it is, then look, size, colour and label; not the IK pivot.
    KVizMarker& CopyFrom(const KVizMarker& other);
    KVizMarker& Copy(const KVizMarker& other) { return CopyFrom(other); }

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a new unnamed marker copied from this one; null for any other type.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;
    int GetAttributeType() const override { return eMarker; }
    void RemoveTakeNodeCurves(KVizTakeNode* takeNode) override;

protected:
    KVizMarker(KVizSdkManagerBase* manager, const char* name);

private:
    KFCurve* ReachCurve(const char* dataType) const;

    int mType = eSTANDARD;
    KVizMarker_internal* mInternal = nullptr;
};
