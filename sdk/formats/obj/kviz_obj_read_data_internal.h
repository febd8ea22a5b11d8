#pragma once
// Everything one read of an OBJ file gathers for the scene: the three element sequences, the face
// groups by name (names compared without regard to case, kept as first written), the state of
// the materials, and which kinds of faults were met, each reported once.

#include <map>
#include <string>
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/kstring.h"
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

struct ObjReadData {
    std::vector<KVizVec4> mPositions;
    std::vector<KVizVec2> mTextureCoordinates;
    std::vector<KVizVec4> mNormals;
    std::map<std::string, ObjGroup, ObjNoCaseLess> mGroups;
    bool mMaterialsOn = false;
    bool mTextured = false;
};
