#pragma once
// Bind poses and rest poses. The classes carry their identity here; the rest of each
// belongs to its own part of the SDK.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

// One matrix per node for a set of nodes; a bind pose or a rest pose.
class KVizPose : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizPose, 11);

    // A new pose is a rest pose.
    void SetIsBindPose(bool isBindPose) { mType = isBindPose ? 'b' : 'r'; }
    bool IsBindPose() const { return mType == 'b'; }
    bool IsRestPose() const { return mType == 'r'; }

protected:
    KVizPose(KVizSdkManagerBase* manager, const char* name);

private:
    char mType = 'r';
};
