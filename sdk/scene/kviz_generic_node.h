#pragma once
// KVizGenericNode: an animatable object outside the node hierarchy; a take-node container with
// properties, a type name and nothing else of its own. Readers make one for every generic node of
// a file.

#include "animation/kviz_take_node_container.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kerror_state.h"

class KVizGenericNode : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizGenericNode, 10);

    // ---- KVizObject operations ----
    // The container's teardown; the mirror goes with it.
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a generic node of the same name with copies of the take nodes and the error
    // state; its mirror is its own. Null for any other type.
    KVizObject* Clone(int cloneType) override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;
    // The channels of every animatable property of the mirror.
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;

    const char* GetLastErrorString() const { return mError.GetLastErrorString(); }
    int GetLastErrorID() const { return mError.GetLastErrorID(); }

protected:
    KVizGenericNode(KVizSdkManagerBase* manager, const char* name);

private:
    KErrorState mError;
};
