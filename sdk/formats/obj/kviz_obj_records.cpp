/*
 * Reads face vertex tokens into position, texture and normal numbers, and keeps the polygon and
 * surface records that the scene is built from. The token functions give the file's own numbers,
 * with 0 for none, and the face loop resolves them to indices afterwards. ObjGroup gathers its
 * flags as polygons are added and is sorted before its smoothing groups are walked, while
 * ObjGroupRuns holds no polygons, only where they lie in the file-wide lists.
 */
#include "formats/obj/kviz_obj_records_internal.h"

#include <algorithm>

#include "formats/obj/kviz_obj_read_data_internal.h"
#include "formats/obj/kviz_obj_text_internal.h"

namespace {

bool ParseAnyVertexRef(std::string_view token, ObjVertexRef& ref) {
    // Clears whatever a plain pass that gave up halfway has left in ref.
    ref = ObjVertexRef{0, 0, 0};
    // A token of the forms above has at most three pieces; the rest are ignored.
    std::string_view pieces[3];
    int count = 0;
    std::size_t position = 0;
    while (position < token.size() && count < 3) {
        while (position < token.size() && token[position] == '/') ++position;
        const std::size_t start = position;
        while (position < token.size() && token[position] != '/') ++position;
        if (position > start) pieces[count++] = token.substr(start, position - start);
    }
    if (count > 0) ObjScanInt(pieces[0], ref.mPosition);
    // Empty pieces are skipped above, so "7//3" and "7/3" both split into 7 and 3; only the double
    // slash tells that 3 is a normal and not a texture coordinate.
    if (token.find("//") == std::string_view::npos) {
        if (count > 1) ObjScanInt(pieces[1], ref.mTexture);
        if (count > 2) ObjScanInt(pieces[2], ref.mNormal);
    } else if (count > 1) {
        ObjScanInt(pieces[1], ref.mNormal);
    }
    return ref.mPosition != 0;
}

}  // namespace

bool ObjParseVertexRef(std::string_view token, ObjVertexRef& ref) {
    std::size_t at = 0;
    ref = ObjVertexRef{0, 0, 0};
    if (ObjParsePlainVertexRef(token, at, ref) && at == token.size()) return ref.mPosition != 0;
    return ParseAnyVertexRef(token, ref);
}

bool ObjScanOtherVertexRef(std::string_view text, std::size_t& at, ObjVertexRef& ref) {
    const std::size_t first = at;
    while (at < text.size() && text[at] != ' ') ++at;
    return ParseAnyVertexRef(text.substr(first, at - first), ref);
}

void ObjGroup::Reset(const std::string& name) {
    mName = name;
    mPolygons.clear();
    mVertices.clear();
    // The "all" flags start true and one polygon clears them, so a group without polygons still
    // reports true.
    mAllHaveNormals = true;
    mAllTextured = true;
    mAnyTextured = false;
    mAnyUVs = false;
    mUnordered = false;
}

void ObjGroup::AddPolygon(ObjPolygon polygon, int smoothingGroup) {
    polygon.mSmoothing = smoothingGroup;
    // Comparing with the last polygon is enough: if no neighbours differ, the whole list has one
    // number and needs no sort.
    if (!mPolygons.empty() && mPolygons.back().mSmoothing != smoothingGroup) mUnordered = true;
    mPolygons.push_back(polygon);
    if (!polygon.mHasNormals) mAllHaveNormals = false;
    if (polygon.mHasUVs) mAnyUVs = true;
    if (polygon.mHasTexture) {
        mAnyTextured = true;
    } else {
        mAllTextured = false;
    }
}

void ObjGroup::OrderBySmoothingGroup() {
    if (!mUnordered) return;
    mUnordered = false;
    // Sign extension makes -1 the largest 64-bit key, so numbers 2, -1, 0 are walked as 0, 2, -1.
    const auto key = [](const ObjPolygon& polygon) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(polygon.mSmoothing));
    };
    // The sort must be stable to keep file order within a smoothing group.
    std::stable_sort(mPolygons.begin(), mPolygons.end(),
                     [&key](const ObjPolygon& a, const ObjPolygon& b) { return key(a) < key(b); });
}

bool ObjSurface::ParseParm(std::string_view rest) {
    std::vector<std::string_view> tokens;
    ObjSplit(rest, ' ', tokens);
    if (tokens.size() < 2) return false;
    const std::string_view word = ObjFirstWord(rest);
    std::vector<double>* values = nullptr;
    if (!word.empty() && word[0] == 'u') values = &mU;
    if (!word.empty() && word[0] == 'v') values = &mV;
    double previous = 0.0;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        double value = previous;
        ObjScanReals(tokens[i], &value, 1);
        if (values) values->push_back(value);
        previous = value;
    }
    return true;
}

// ---- runs ---------------------------------------------------------------------------------------

namespace {

// A run's vertices are counted from its first in an int (a polygon's mFirst): a run this long
// ends and the next polygon starts another.
constexpr std::size_t kMostRunVertices = std::size_t(1) << 30;

}  // namespace

ObjGroupRun& ObjGroupRuns::RunEndingAt(std::size_t polygons, std::size_t vertices) {
    ObjGroupRun& last = Last();
    // Both ends must match: a run of 3 polygons from 10 and 12 vertices from 40 goes on only at
    // polygon 13 and vertex 52. The caller adds to the run's counts after each polygon, or the
    // next call would not find its end.
    if (last.mPolygons != 0 && last.mFirstPolygon + last.mPolygons == polygons &&
        last.mFirstVertex + last.mVertices == vertices && last.mVertices < kMostRunVertices) {
        return last;
    }
    ObjGroupRun run;
    run.mFirstPolygon = polygons;
    run.mFirstVertex = vertices;
    // A first run without polygons is still free. A reference into mMore lasts only until another
    // run is pushed.
    if (mFirst.mPolygons == 0) {
        mFirst = run;
        return mFirst;
    }
    mMore.push_back(run);
    return mMore.back();
}
