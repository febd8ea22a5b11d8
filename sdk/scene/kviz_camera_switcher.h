#pragma once
// KVizCameraSwitcher: the node attribute of the scene's "Camera Switcher" node. It keeps the names
// of the cameras in switching order and the animatable "Camera Index" that says, per take and over
// time, which of them views the scene.

#include <memory>
#include <vector>

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_property.h"
#include "core/support/kstring.h"
#include "scene/kviz_node_attribute.h"

class KFCurve;
class KVizCameraSwitcher_internal;

class KVizCameraSwitcher : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS_DECLARE(KVizCameraSwitcher, 14);

    int GetCameraNameCount() const { return static_cast<int>(mCameraNames.size()); }
    // Null outside 0..count-1 (the index may come from a file).
    const char* GetCameraName(int index) const;
    // Appends a copy of the text (null as empty) and answers its index.
    int AddCameraName(const char* name);
    // Deletes every name, the last first; readers empty the list before reading a file's names.
    void ClearCameraNames();

    // The default of the "Camera Index" curve of the node's default take, truncated; 0 while the
    // switcher is detached or the take has no such curve.
    int GetDefaultCameraIndex() const;
    // Sets that default; nothing while detached or without the curve.
    void SetDefaultCameraIndex(int index);

    // The "Camera Index" property (value 100 after construction).
    KVizTypedProperty<int>& GetCameraIndexProperty() { return mCameraIndex; }

    // ---- KVizObject and attribute operations ----
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: an unnamed switcher with the same camera names; null for any other type.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    int GetAttributeType() const override { return eCameraSwitcher; }
    // "Camera Index" with a curve whose default is 1.
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;
    void RemoveTakeNodeCurves(KVizTakeNode* takeNode) override;

protected:
    KVizCameraSwitcher(KVizSdkManagerBase* manager, const char* name);
    ~KVizCameraSwitcher() override;

private:
    KFCurve* DefaultCameraIndexCurve() const;

    KVizTypedProperty<int> mCameraIndex;
    std::vector<std::unique_ptr<KString>> mCameraNames;
    KVizCameraSwitcher_internal* mInternal = nullptr;
};
