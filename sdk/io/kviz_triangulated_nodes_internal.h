#pragma once
// KVizTriangulatedNodes: writers of formats that hold triangles or polygons only give a node a
// triangle mesh of its geometry (NURBS, patch, NURBS surface, or a mesh when asked to) for the
// time of the write. The node gets its own geometry back, and the meshes made are destroyed, when
// the object goes, so that the caller's scene is left as it was.
#include <utility>
#include <vector>

#include "io/kviz_scene_name_guard_internal.h"

class KVizMesh;
class KVizNode;
class KVizNodeAttribute;
class KVizSdkManagerBase;

class KVizTriangulatedNodes {
public:
    explicit KVizTriangulatedNodes(KVizSdkManagerBase* manager) : mManager(manager) {}
    ~KVizTriangulatedNodes();
    KVizTriangulatedNodes(const KVizTriangulatedNodes&) = delete;
    KVizTriangulatedNodes& operator=(const KVizTriangulatedNodes&) = delete;

    // Gives the node a triangle mesh of its geometry; false, changing nothing, when it has none
    // that can be triangulated.
    bool Triangulate(KVizNode* node);

private:
    KVizSdkManagerBase* mManager;
    std::vector<std::pair<KVizNode*, KVizNodeAttribute*>> mOwnGeometry;
};

// Runs a writer's write with the scene's names and geometry kept aside: while it runs, slot points
// at the nodes given triangle meshes; when it ends, names and geometry are given back.
template <typename Write>
bool KVizWriteKeepingScene(KVizSdkManagerBase* manager, KVizTriangulatedNodes*& slot,
                           Write write) {
    const KVizSceneNameGuard names(manager);
    KVizTriangulatedNodes triangulated(manager);
    // The slot is emptied however the write ends, an exception included.
    struct SlotReset {
        KVizTriangulatedNodes*& mSlot;
        ~SlotReset() { mSlot = nullptr; }
    } reset{slot};
    slot = &triangulated;
    return write();
}
