#pragma once
// What the OBJ reader gathers before it builds the scene: face vertices, polygons filed by face
// group and smoothing group, and free-form surfaces. Indices are 0-based once resolved, -1 for
// none.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class KVizSurfaceMaterial;
class KVizTexture;

struct ObjVertexRef {
    int mPosition = -1;
    int mTexture = -1;
    int mNormal = -1;
};

// One face vertex token ("v", "v/vt", "v/vt/vn", "v//vn") with the file's own numbers, 0 where a
// piece is missing or does not scan. False when the token has no position number.
bool ObjParseVertexRef(std::string_view token, ObjVertexRef& ref);
// A number of the file against the count of elements read so far: -1 is the last; 0, numbers
// past the count and negatives reaching before the first give -1.
int ObjResolveIndex(int index, int count);

// One polygon; its vertices are a run of the group's vertex list.
struct ObjPolygon {
    int mFirst = 0;
    int mCount = 0;
    KVizSurfaceMaterial* mMaterial = nullptr;
    KVizTexture* mTexture = nullptr;
    bool mHasNormals = true;
    bool mHasTexture = false;
};

// The polygons of one face group, by smoothing group. The smoothing groups are walked in the
// order of their numbers taken as unsigned 64-bit values after sign extension, so negative
// numbers come after all others.
class ObjGroup {
public:
    using SmoothingMap = std::map<std::uint64_t, std::vector<ObjPolygon>>;

    explicit ObjGroup(std::string name) : mName(std::move(name)) {}

    // Files the polygon whose vertices are the last polygon.mCount entries of the vertex list.
    void AddPolygon(const ObjPolygon& polygon, int smoothingGroup);
    std::vector<ObjVertexRef>& Vertices() { return mVertices; }
    const std::vector<ObjVertexRef>& Vertices() const { return mVertices; }
    SmoothingMap& BySmoothingGroup() { return mBySmoothing; }
    const SmoothingMap& BySmoothingGroup() const { return mBySmoothing; }

    static int SmoothingNumber(std::uint64_t key) { return static_cast<int>(key); }

    const std::string& Name() const { return mName; }
    bool AllHaveNormals() const { return mAllHaveNormals; }
    bool AllTextured() const { return mAllTextured; }
    bool AnyTextured() const { return mAnyTextured; }
    int PolygonCount() const { return mPolygonCount; }
    int VertexCount() const { return static_cast<int>(mVertices.size()); }

private:
    std::string mName;
    SmoothingMap mBySmoothing;
    std::vector<ObjVertexRef> mVertices;
    bool mAllHaveNormals = true;
    bool mAllTextured = true;
    bool mAnyTextured = false;
    int mPolygonCount = 0;
};

// A free-form surface of the file ("surf" with its "parm" lines).
struct ObjSurface {
    int mType = 0;
    bool mRational = false;
    int mDegreeU = 0;
    int mDegreeV = 0;
    KVizSurfaceMaterial* mMaterial = nullptr;
    KVizTexture* mTexture = nullptr;
    std::vector<int> mControlPoints;
    std::vector<double> mU;
    std::vector<double> mV;

    // -1 adds nothing.
    void AddControlPoint(int index) {
        if (index != -1) mControlPoints.push_back(index);
    }
    // A "parm" rest: "u" or "v" and the values; a value that does not scan repeats the one
    // before it (0 for the first). False with fewer than two tokens.
    bool ParseParm(std::string_view rest);
};
