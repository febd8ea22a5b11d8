#pragma once
// What the OBJ reader gathers before it builds the scene: face vertices, polygons filed by face
// group and smoothing group, and free-form surfaces. Indices are 0-based once resolved, -1 for
// none.

#include <cstddef>
#include <cstdint>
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

// An optional "-" and one to nine digits at text[at], taken; false when the text does not start
// so there (more digits are left for the full scan, which saturates).
inline bool ObjTakeShortInt(std::string_view text, std::size_t& at, int& out) {
    std::size_t i = at;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t digits = i;
    int value = 0;
    for (; i < text.size() && i - digits < 9; ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned('0');
        if (digit > 9) break;
        value = value * 10 + static_cast<int>(digit);
    }
    if (i == digits) return false;
    out = negative ? -value : value;
    at = i;
    return true;
}

// The plain forms nearly every file writes ("1", "1/2", "1/2/3", "1//3" with short numbers) at
// text[at], read in one pass up to the token's end (a blank or the end of the text); false when
// the token is of any other form, left to the full scan (ref may then hold pieces already read).
// Inline with the face loop that calls it for every face vertex of a file.
inline bool ObjParsePlainVertexRef(std::string_view text, std::size_t& at, ObjVertexRef& ref) {
    const auto ends = [&text](std::size_t i) { return i == text.size() || text[i] == ' '; };
    std::size_t i = at;
    if (!ObjTakeShortInt(text, i, ref.mPosition)) return false;
    if (!ends(i)) {
        if (text[i++] != '/') return false;
        if (i < text.size() && text[i] == '/') {
            ++i;
            if (!ObjTakeShortInt(text, i, ref.mNormal) || !ends(i)) return false;
        } else {
            if (!ObjTakeShortInt(text, i, ref.mTexture)) return false;
            if (!ends(i)) {
                if (text[i++] != '/' || !ObjTakeShortInt(text, i, ref.mNormal) || !ends(i))
                    return false;
            }
        }
    }
    at = i;
    return true;
}

// The token at text[at] when it is not of a plain form: read as ObjParseVertexRef reads it, at
// moved to its end.
bool ObjScanOtherVertexRef(std::string_view text, std::size_t& at, ObjVertexRef& ref);

// The same as ObjParseVertexRef for the token at text[at] (not a blank), tokens being separated
// by blanks; at moves to the token's end.
inline bool ObjScanVertexRef(std::string_view text, std::size_t& at, ObjVertexRef& ref) {
    ref = ObjVertexRef{0, 0, 0};
    if (ObjParsePlainVertexRef(text, at, ref)) return ref.mPosition != 0;
    // The out-of-line scan gets copies: the caller's token and place, never passed out of line,
    // may then stay in registers through the face loop.
    std::size_t otherAt = at;
    ObjVertexRef other;
    const bool parsed = ObjScanOtherVertexRef(text, otherAt, other);
    at = otherAt;
    ref = other;
    return parsed;
}
// A number of the file against the count of elements read so far: -1 is the last; 0, numbers
// past the count and negatives reaching before the first give -1.
inline int ObjResolveIndex(int index, int count) {
    const long long i = index;
    const long long n = count;
    if (i < 0) return n >= -i ? static_cast<int>(n + i) : -1;
    if (i == 0 || i > n) return -1;
    return static_cast<int>(i - 1);
}

// One polygon; its vertices are a run of the group's vertex list.
struct ObjPolygon {
    int mFirst = 0;
    int mCount = 0;
    KVizSurfaceMaterial* mMaterial = nullptr;
    KVizTexture* mTexture = nullptr;
    // The smoothing group the polygon was filed in.
    int mSmoothing = 0;
    bool mHasNormals = true;
    bool mHasTexture = false;
    // A vertex of the polygon has a texture coordinate.
    bool mHasUVs = false;
};

// A run of polygons to walk with a range for.
struct ObjPolygonRange {
    const ObjPolygon* mBegin;
    std::size_t mCount;
    const ObjPolygon* begin() const { return mBegin; }
    const ObjPolygon* end() const { return mBegin + mCount; }
};

// The polygons of one face group, by smoothing group, as its mesh is made from them. The smoothing
// groups are walked in the order of their numbers taken as unsigned 64-bit values after sign
// extension, so negative numbers come after all others; the polygons of one smoothing group in
// file order. One is filled for each group in turn, keeping its lists' room.
class ObjGroup {
public:
    // Empties the group for the next one, its lists keeping their room.
    void Reset(const std::string& name);
    // Files the polygon whose vertices are the last polygon.mCount entries of the vertex list.
    void AddPolygon(ObjPolygon polygon, int smoothingGroup);
    std::vector<ObjVertexRef>& Vertices() { return mVertices; }
    const std::vector<ObjVertexRef>& Vertices() const { return mVertices; }
    // In file order, or by smoothing group once OrderBySmoothingGroup has been called.
    const std::vector<ObjPolygon>& Polygons() const { return mPolygons; }

    // Puts the polygons in the order the smoothing groups are walked (once, before the walks).
    void OrderBySmoothingGroup();
    // Calls visit(number, polygons, count) for each smoothing group in turn; the polygons are
    // in order once OrderBySmoothingGroup has been called.
    template <class Visit>
    void EachSmoothingGroup(Visit visit) const {
        const ObjPolygon* polygons = mPolygons.data();
        const std::size_t size = mPolygons.size();
        for (std::size_t first = 0; first < size;) {
            std::size_t last = first + 1;
            while (last < size && polygons[last].mSmoothing == polygons[first].mSmoothing) ++last;
            visit(polygons[first].mSmoothing, polygons + first, last - first);
            first = last;
        }
    }

    const std::string& Name() const { return mName; }
    bool AllHaveNormals() const { return mAllHaveNormals; }
    bool AllTextured() const { return mAllTextured; }
    bool AnyTextured() const { return mAnyTextured; }
    // A vertex of some polygon has a texture coordinate.
    bool AnyUVs() const { return mAnyUVs; }
    int PolygonCount() const { return static_cast<int>(mPolygons.size()); }
    int VertexCount() const { return static_cast<int>(mVertices.size()); }

private:
    std::string mName;
    std::vector<ObjPolygon> mPolygons;
    std::vector<ObjVertexRef> mVertices;
    bool mAllHaveNormals = true;
    bool mAllTextured = true;
    bool mAnyTextured = false;
    bool mAnyUVs = false;
    // The polygons are in more than one smoothing group, not yet ordered.
    bool mUnordered = false;
};

// Where a face group's polygons lie in the file's lists of polygons and face vertices: runs of
// polygons that follow one another, one run for a group whose faces all follow its "g", one more
// each time the file comes back to it. A polygon's mFirst counts from its run's first vertex.
struct ObjGroupRun {
    std::size_t mFirstPolygon = 0;
    std::size_t mFirstVertex = 0;
    std::size_t mPolygons = 0;
    std::size_t mVertices = 0;
};

class ObjGroupRuns {
public:
    // The run the next polygon goes to, starting at the given ends of the file's lists: the last
    // run when it ends there, else a new one. Throws std::bad_alloc.
    ObjGroupRun& RunEndingAt(std::size_t polygons, std::size_t vertices);
    // The runs in file order.
    std::size_t RunCount() const { return mFirst.mPolygons == 0 ? 0 : 1 + mMore.size(); }
    const ObjGroupRun& Run(std::size_t index) const {
        return index == 0 ? mFirst : mMore[index - 1];
    }

private:
    ObjGroupRun& Last() { return mMore.empty() ? mFirst : mMore.back(); }

    // The first run in place: most groups have no other.
    ObjGroupRun mFirst;
    std::vector<ObjGroupRun> mMore;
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
