#pragma once
// Everything one read of an OBJ file gathers for the scene: the three element sequences, the face
// groups by name (names compared without regard to case, kept as first written), the state of
// the materials, and which kinds of faults were met, each reported once.

#include <cstddef>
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

// The file's positions ("v"), in chunks. The meshes are made group by group after the whole file
// is read; a chunk that no group still to be made uses goes as soon as the last one using it is
// made, so that the positions do not all stay while the scene reaches its full size.
class ObjPositions {
public:
    // Throws std::bad_alloc when there is no room for it.
    void emplace_back(double x, double y, double z, double w) {
        if (mSize == mChunks.size() * kChunkSize) AddChunk();
        mChunks.back().emplace_back(x, y, z, w);
        ++mSize;
    }
    std::size_t size() const { return mSize; }
    const KVizVec4& operator[](std::size_t index) const {
        return mChunks[index >> kChunkShift][index & (kChunkSize - 1)];
    }

    // Counts one more group among the users of each chunk its vertices name. Every group whose
    // mesh is still to be made is counted before the first ReleaseUses.
    void CountUses(const std::vector<ObjVertexRef>& vertices);
    // The group's mesh is made: the chunks it was the last user of go.
    void ReleaseUses(const std::vector<ObjVertexRef>& vertices);

private:
    static constexpr std::size_t kChunkShift = 10;
    static constexpr std::size_t kChunkSize = std::size_t(1) << kChunkShift;

    void AddChunk();
    // Marks each chunk the vertices name once, answering it to the visitor.
    template <class Visit>
    void EachChunkOnce(const std::vector<ObjVertexRef>& vertices, Visit visit);

    std::vector<std::vector<KVizVec4>> mChunks;
    std::size_t mSize = 0;
    // Per chunk: the groups still to be made that use it, and the last visit that met it.
    std::vector<int> mUses;
    std::vector<unsigned> mVisit;
    unsigned mVisits = 0;
};

struct ObjReadData {
    ObjPositions mPositions;
    std::vector<KVizVec2> mTextureCoordinates;
    std::vector<KVizVec4> mNormals;
    std::map<std::string, ObjGroup, ObjNoCaseLess> mGroups;
    bool mMaterialsOn = false;
    bool mTextured = false;
};
