#include "formats/obj/kviz_obj_parser_internal.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

namespace {

// The curve and surface types of "cstype", numbered from 1.
const char* const kCurveTypes[] = {"bmatrix", "bezier", "bspline", "cardinal", "taylor"};
// Group names are cut to this many bytes.
constexpr std::size_t kLongestGroupName = 1024;

int Count(std::size_t size) {
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

// The element statements come first: they are most of any file.
const ObjFileParser::Keyword ObjFileParser::kKeywords[] = {
    {"v", &ObjFileParser::Position},
    {"vt", &ObjFileParser::TextureCoordinate},
    {"vn", &ObjFileParser::Normal},
    {"f", &ObjFileParser::Face},
    {"g", &ObjFileParser::Group},
    {"s", &ObjFileParser::Smoothing},
    {"usemtl", &ObjFileParser::UseMaterial},
    {"mtllib", &ObjFileParser::MaterialLibrary},
    {"vp", &ObjFileParser::ParameterPoint},
    {"cstype", &ObjFileParser::CurveType},
    {"deg", &ObjFileParser::Degree},
    {"mg", &ObjFileParser::Nothing},
    {"o", &ObjFileParser::Nothing},
    {"bmat", &ObjFileParser::Nothing},
    {"step", &ObjFileParser::Nothing},
};

ObjFileParser::ObjFileParser(KVizSdkManagerBase* manager, KVizScene* scene, const KString& folder,
                             KString& info, ObjWarnings& warnings, ObjSceneBuilder& builder)
    : mScene(scene),
      mInfo(info),
      mWarnings(warnings),
      mBuilder(builder),
      mLibraries(manager, folder) {}

bool ObjFileParser::Parse(std::FILE* file, ObjReadData& data) {
    mData = &data;
    mCurrentGroup = kNoGroup;
    ObjLineReader lines(file);
    ObjStatementReader statements(lines, true);
    bool ok = true;
    std::string_view keyword;
    std::string_view rest;
    bool more = statements.Next(keyword, rest);
    while (more && ok) {
        // Positions and faces, most of any file, go straight to their handlers.
        const char first = keyword.size() == 1 ? keyword[0] : '\0';
        if (first == 'v') {
            ok = Position(rest);
        } else if (first == 'f') {
            ok = Face(rest);
        } else if (keyword == "curv" || keyword == "curv2") {
            ok = SkipCurve(statements);
        } else if (keyword == "surf") {
            ok = Surface(statements, rest);
        } else {
            ok = Handle(keyword, rest);
        }
        if (ok) more = statements.Next(keyword, rest);
    }
    mLibraries.Close();
    return ok && !lines.Failed();
}

namespace {

// A word of the file as a warning shows it: bytes outside printable ASCII are written as \xHH,
// so that a binary file read by mistake cannot put control bytes on the user's screen or log.
std::string Printable(std::string_view word) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : word) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

}  // namespace

bool ObjFileParser::Handle(std::string_view keyword, std::string_view rest) {
    if (!keyword.empty() && keyword[0] == '#') return true;
    // The element and face statements, most of any file, without a walk of the table.
    if (keyword.size() == 1) {
        if (keyword[0] == 'v') return Position(rest);
        if (keyword[0] == 'f') return Face(rest);
    } else if (keyword.size() == 2 && keyword[0] == 'v') {
        if (keyword[1] == 't') return TextureCoordinate(rest);
        if (keyword[1] == 'n') return Normal(rest);
    }
    for (const Keyword& entry : kKeywords) {
        if (keyword == entry.mName) return (this->*entry.mHandler)(rest);
    }
    mInfo += "Object not supported : ";
    mInfo += Printable(keyword).c_str();
    mInfo += "\n";
    return true;
}

bool ObjFileParser::Nothing(std::string_view) {
    return true;
}

// ---- materials --------------------------------------------------------------------------------

bool ObjFileParser::MaterialLibrary(std::string_view rest) {
    mData->mMaterialsOn = true;
    if (!mLibraries.Open(rest)) mInfo += "Unable to load material library\n";
    return true;
}

bool ObjFileParser::UseMaterial(std::string_view rest) {
    const std::string name(ObjFirstWord(rest));
    if (name.empty()) return true;
    auto found = mMaterialCache.find(name);
    if (found == mMaterialCache.end()) {
        ObjMaterialLibraries::Material material;
        // The faces under a name no library holds get no material; the others keep theirs.
        if (!mLibraries.Read(name, material, mInfo))
            mInfo += ("Unable to read material \"" + Printable(name) + "\" in .mtl file\n").c_str();
        if (material.mTexture) mData->mTextured = true;
        // A name that failed stays cached as none: it is neither retried nor reported again.
        found = mMaterialCache.emplace(name, material).first;
    }
    mMaterial = found->second.mMaterial;
    mTexture = found->second.mTexture;
    return true;
}

// ---- state ------------------------------------------------------------------------------------

bool ObjFileParser::Group(std::string_view rest) {
    mCurrentGroup = kNoGroup;
    if (rest.empty()) {
        mGroupName = "default";
        return true;
    }
    // A name is cut once, here: every copy made of it later (the group, the node, the renaming)
    // costs its length again. The cut does not split a UTF-8 character.
    if (rest.size() > kLongestGroupName) {
        std::size_t cut = kLongestGroupName;
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
        rest = rest.substr(0, cut);
        mWarnings.Report(ObjWarnings::eLongGroupName);
    }
    mGroupName.assign(rest);
    const std::size_t blank = mGroupName.find(' ');
    if (blank != std::string::npos) mGroupName[blank] = '_';
    return true;
}

bool ObjFileParser::Smoothing(std::string_view rest) {
    int number = 0;
    if (ObjScanInt(rest, number)) {
        mSmoothingGroup = number;
        return true;
    }
    std::size_t used = 0;
    if (ObjScanWord(rest, ObjStatementReader::kKeywordLength, used) == "off") mSmoothingGroup = 0;
    return true;
}

bool ObjFileParser::CurveType(std::string_view rest) {
    std::size_t used = 0;
    std::size_t usedSecond = 0;
    std::string_view word = ObjScanWord(rest, ObjStatementReader::kKeywordLength, used);
    if (word.empty()) return true;
    const std::string_view second =
        ObjScanWord(rest.substr(used), ObjStatementReader::kKeywordLength, usedSecond);
    if (word == "rat") {
        mRational = true;
        word = second;
    }
    for (int i = 0; i < static_cast<int>(std::size(kCurveTypes)); ++i) {
        if (word == kCurveTypes[i]) mCurveType = i + 1;
    }
    return true;
}

bool ObjFileParser::Degree(std::string_view rest) {
    int value = 0;
    const std::size_t used = ObjScanIntPrefix(rest, value);
    if (used == 0) return true;
    mDegreeU = value;
    if (ObjScanInt(rest.substr(used), value)) mDegreeV = value;
    return true;
}

// ---- elements ---------------------------------------------------------------------------------

bool ObjFileParser::Position(std::string_view rest) {
    double x[4];
    const int count = ObjScanReals(rest, x, 4);
    if (count < 3) return false;
    mData->mPositions.emplace_back(x[0], x[1], x[2], count == 4 ? x[3] : 1.0);
    return true;
}

bool ObjFileParser::Normal(std::string_view rest) {
    double x[3];
    if (ObjScanReals(rest, x, 3) < 3) return false;
    mData->mNormals.emplace_back(x[0], x[1], x[2], 0.0);
    return true;
}

bool ObjFileParser::TextureCoordinate(std::string_view rest) {
    double x[3];
    const int count = ObjScanReals(rest, x, 3);
    if (count < 1) return false;
    mData->mTextureCoordinates.emplace_back(x[0], count >= 2 ? x[1] : 0.0);
    return true;
}

bool ObjFileParser::ParameterPoint(std::string_view rest) {
    double x[3];
    return ObjScanReals(rest, x, 3) >= 1;
}

// ---- faces ------------------------------------------------------------------------------------

bool ObjFileParser::ParseFace(std::string_view rest, ObjPolygon& polygon) {
    ObjFaceVertices& vertices = mData->mFaceVertices;
    const std::size_t start = vertices.size();
    polygon.mCount = 0;
    const ElementCounts counts{Count(mData->mPositions.size()),
                               Count(mData->mTextureCoordinates.size()),
                               Count(mData->mNormals.size())};
    // The blank-separated tokens, each read as it is found; after a fault the rest are only
    // counted, a face of fewer than three tokens being short whatever they hold.
    bool elementOutOfRange = false;
    bool fault = false;
    ObjWarnings::EKind faultKind = ObjWarnings::eShortFace;
    std::size_t tokens = 0;
    std::size_t at = 0;
    const std::size_t size = rest.size();
    for (;;) {
        while (at < size && rest[at] == ' ') ++at;
        if (at == size) break;
        ++tokens;
        if (fault) {
            while (at < size && rest[at] != ' ') ++at;
            continue;
        }
        ObjVertexRef ref;
        const bool parsed = ObjScanVertexRef(rest, at, ref);
        if (!parsed || !ResolveVertex(ref, counts, elementOutOfRange)) {
            fault = true;
            faultKind = parsed ? ObjWarnings::eFaceIndexRange : ObjWarnings::eShortFace;
            continue;
        }
        if (ref.mNormal == -1) polygon.mHasNormals = false;
        if (ref.mTexture >= 0) polygon.mHasUVs = true;
        vertices.emplace_back(ref);
    }
    if (tokens < 3) {
        vertices.Truncate(start);
        mWarnings.Report(ObjWarnings::eShortFace);
        return false;
    }
    if (elementOutOfRange) mWarnings.Report(ObjWarnings::eElementIndexRange);
    if (fault) {
        vertices.Truncate(start);
        mWarnings.Report(faultKind);
        return false;
    }
    polygon.mCount = static_cast<int>(tokens);
    return true;
}

ObjGroupRuns& ObjFileParser::CurrentGroup() {
    // The faces of a group mostly follow its "g": the group is looked up by name once for them.
    if (mCurrentGroup == kNoGroup) mCurrentGroup = mData->mGroups.Find(mGroupName);
    return mData->mGroups.Runs(mCurrentGroup);
}

bool ObjFileParser::Face(std::string_view rest) {
    ObjGroupRuns& group = CurrentGroup();
    ObjPolygon polygon;
    polygon.mMaterial = mMaterial;
    polygon.mTexture = mTexture;
    polygon.mHasTexture = mTexture != nullptr;
    polygon.mSmoothing = mSmoothingGroup;
    const std::size_t start = mData->mFaceVertices.size();
    if (!ParseFace(rest, polygon)) return true;
    // The face joins its group's last run when nothing came between them.
    ObjGroupRun& run = group.RunEndingAt(mData->mPolygons.size(), start);
    polygon.mFirst = static_cast<int>(start - run.mFirstVertex);
    mData->mPolygons.emplace_back(polygon);
    ++run.mPolygons;
    run.mVertices += static_cast<std::size_t>(polygon.mCount);
    return true;
}

// ---- curves and surfaces ----------------------------------------------------------------------

bool ObjFileParser::SkipCurve(ObjStatementReader& statements) {
    std::string keyword;
    std::string rest;
    while (statements.Next(keyword, rest)) {
        if (keyword == "end") break;
    }
    return true;
}

bool ObjFileParser::Surface(ObjStatementReader& statements, std::string_view rest) {
    if (mCurveType == 0) return false;
    ObjSurface surface;
    surface.mType = mCurveType;
    surface.mRational = mRational;
    surface.mDegreeU = mDegreeU;
    surface.mDegreeV = mDegreeV;
    surface.mMaterial = mMaterial;
    surface.mTexture = mTexture;
    // Four parameter-range numbers, which are not used, then one control point per token.
    ObjSplit(rest, ' ', mTokens);
    for (std::size_t i = 4; i < mTokens.size(); ++i) {
        ObjVertexRef ref;
        if (!ObjParseVertexRef(mTokens[i], ref)) break;
        surface.AddControlPoint(ObjResolveIndex(ref.mPosition, Count(mData->mPositions.size())));
    }
    std::string keyword;
    std::string line;
    while (statements.Next(keyword, line)) {
        if (keyword == "end") break;
        if (keyword == "parm") surface.ParseParm(line);
    }
    mBuilder.AddSurface(mScene, mGroupName, surface, mData->mPositions);
    return true;
}
