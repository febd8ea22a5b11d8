#pragma once
// Turns what the OBJ reader gathered into scene objects: one mesh node per face group (under the
// root or a reference node named after the file), one NURBS node per rational B-spline surface.
// Each distinct (position, texture coordinate, normal) triple of a group becomes one control
// point, numbered in the order the faces first use it; missing normals are computed from the
// faces, smoothed within each smoothing group other than 0.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "formats/obj/kviz_obj_read_data_internal.h"

class KNumberRenamingStrategy;
struct ObjMeshScratch;
class KVizMesh;
class KVizNurb;
class KVizScene;
class KVizSdkManagerBase;

class ObjSceneBuilder {
public:
    ObjSceneBuilder(KVizSdkManagerBase* manager, KNumberRenamingStrategy& renaming,
                    ObjWarnings& warnings);
    ~ObjSceneBuilder();
    ObjSceneBuilder(const ObjSceneBuilder&) = delete;
    ObjSceneBuilder& operator=(const ObjSceneBuilder&) = delete;

    // The group nodes (and their meshes) under the root, or under a reference node named after
    // the file when asked. False when a group is too big for a mesh; std::bad_alloc when a node
    // or a mesh cannot be made for memory.
    bool BuildScene(KVizScene* scene, ObjReadData& data, bool referenceNode,
                    const KString& filePath);
    // A node named after the group holding the surface's NURBS, under the scene's root. Only
    // rational B-splines become NURBS; the others and surfaces whose counts do not fit are
    // dropped. std::bad_alloc when the NURBS or its node cannot be made.
    void AddSurface(KVizScene* scene, const std::string& groupName, const ObjSurface& surface,
                    const ObjPositions& positions);

    // Null when the mesh cannot be made.
    KVizMesh* BuildMesh(ObjGroup& group, ObjReadData& data);
    // Null for a surface that is not a rational B-spline or whose counts do not fit;
    // std::bad_alloc when the NURBS cannot be made.
    KVizNurb* BuildNurb(const ObjSurface& surface, const ObjPositions& positions);

    // The unit normal of the polygon's first three positions.
    static KVizVec4 FaceNormal(const ObjGroup& group, const ObjPolygon& polygon,
                               const ObjPositions& positions);
    // Gives every face vertex without a normal one: the normalized sum over the faces sharing
    // its position in its smoothing group, or, in smoothing group 0, its face's own normal.
    static void ComputeMissingNormals(ObjGroup& group, ObjReadData& data);

private:
    KVizSdkManagerBase* mManager;
    KNumberRenamingStrategy& mRenaming;
    ObjWarnings& mWarnings;
    // Made with the first mesh, reused by the others.
    std::unique_ptr<ObjMeshScratch> mScratch;
};
