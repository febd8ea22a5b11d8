#pragma once
// Everything one read of an OBJ file gathers for the scene: the three element sequences, the face
// groups by name (names compared without regard to case, kept as first written), the state of
// the materials, and which kinds of faults were met, each reported once.

#include <cstddef>
#include <string>
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
#include "formats/obj/kviz_obj_chunked_list_internal.h"
#include "formats/obj/kviz_obj_group_table_internal.h"
#include "formats/obj/kviz_obj_records_internal.h"
#include "formats/obj/kviz_obj_text_internal.h"

class ObjWarnings {
public:
    enum EKind {
        eShortFace,
        eFaceIndexRange,
        eElementIndexRange,
        eBadSurface,
        eLongGroupName,
        eKindCount
    };

    explicit ObjWarnings(KString& info) : mInfo(info) {}

    // Appends the kind's text to the info text the first time the kind is met.
    void Report(EKind kind);

private:
    KString& mInfo;
    bool mReported[eKindCount] = {};
};

// The file's positions ("v"), in chunks of 1024. The meshes are made group by group after the
// whole file is read; a chunk that no group still to be made uses goes as soon as the last one
// using it is made, so that the positions do not all stay while the scene reaches its full size.
using ObjPositions = ObjChunkedList<KVizVec4, 10>;
// The face vertices and polygons of every group, in file order, each group's in runs
// (ObjGroupRuns), released the same way.
using ObjFaceVertices = ObjChunkedList<ObjVertexRef, 12>;
using ObjPolygons = ObjChunkedList<ObjPolygon, 11>;

struct ObjReadData {
    ObjPositions mPositions;
    ObjFaceVertices mFaceVertices;
    ObjPolygons mPolygons;
    std::vector<KVizVec2> mTextureCoordinates;
    std::vector<KVizVec4> mNormals;
    ObjGroupTable mGroups;
    bool mMaterialsOn = false;
    bool mTextured = false;
};
