#pragma once
// The statement loop of the OBJ reader: reads every statement of the geometry file (the last one
// too, with or without a line end), gathering elements, faces and materials into the read data,
// and turns free-form surfaces into NURBS nodes as they come.

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/kstring.h"
#include "formats/obj/kviz_obj_material_library_internal.h"
#include "formats/obj/kviz_obj_read_data_internal.h"
#include "formats/obj/kviz_obj_scene_builder_internal.h"

class KVizScene;
class KVizSdkManagerBase;

class ObjFileParser {
public:
    // folder: the geometry file's folder, where its material libraries and textures are looked
    // for. Warnings go to info.
    ObjFileParser(KVizSdkManagerBase* manager, KVizScene* scene, const KString& folder,
                  KString& info, ObjWarnings& warnings, ObjSceneBuilder& builder);

    // False when the file is not readable as an OBJ file: a position or normal with fewer than
    // three numbers, a texture coordinate or parameter point with none, a surface before any
    // curve type, or a read error.
    bool Parse(std::FILE* file, ObjReadData& data);

    // The face vertices of a face rest appended to the file's face vertices, their count set in
    // the polygon; false (nothing kept) for a face of fewer than three valid vertices or with a
    // position out of range.
    bool ParseFace(std::string_view rest, ObjPolygon& polygon);

private:
    using Handler = bool (ObjFileParser::*)(std::string_view rest);
    struct Keyword {
        std::string_view mName;
        Handler mHandler;
    };
    static const Keyword kKeywords[];

    bool Handle(std::string_view keyword, std::string_view rest);
    bool Nothing(std::string_view rest);
    bool MaterialLibrary(std::string_view rest);
    bool UseMaterial(std::string_view rest);
    bool Group(std::string_view rest);
    bool Smoothing(std::string_view rest);
    bool Position(std::string_view rest);
    bool Normal(std::string_view rest);
    bool TextureCoordinate(std::string_view rest);
    bool ParameterPoint(std::string_view rest);
    bool Face(std::string_view rest);
    // The group the faces go to, made on its first face.
    ObjGroupRuns& CurrentGroup();
    bool CurveType(std::string_view rest);
    bool Degree(std::string_view rest);
    // The body of a "curv" or "curv2" up to its "end", and of a "surf" with its "parm" lines.
    bool SkipCurve(ObjStatementReader& statements);
    bool Surface(ObjStatementReader& statements, std::string_view rest);
    // The elements read so far, as a face's numbers are resolved against them.
    struct ElementCounts {
        int mPositions;
        int mTextureCoordinates;
        int mNormals;
    };
    // Resolves the three numbers of a token; false when its position is out of range.
    // elementOutOfRange is set when a texture coordinate or normal number given is. Inline with
    // the face loop, which resolves every face vertex of a file.
    static bool ResolveVertex(ObjVertexRef& ref, const ElementCounts& counts,
                              bool& elementOutOfRange) {
        ref.mPosition = ObjResolveIndex(ref.mPosition, counts.mPositions);
        if (ref.mPosition < 0) return false;
        const int texture = ref.mTexture;
        const int normal = ref.mNormal;
        ref.mTexture = ObjResolveIndex(texture, counts.mTextureCoordinates);
        ref.mNormal = ObjResolveIndex(normal, counts.mNormals);
        if ((texture != 0 && ref.mTexture < 0) || (normal != 0 && ref.mNormal < 0)) {
            elementOutOfRange = true;
        }
        return true;
    }

    KVizScene* mScene;
    KString& mInfo;
    ObjWarnings& mWarnings;
    ObjSceneBuilder& mBuilder;
    ObjMaterialLibraries mLibraries;
    ObjReadData* mData = nullptr;

    // The current state the statements set.
    std::string mGroupName = "default";
    // The group of mGroupName once a face has found it; kNoGroup after every "g".
    static constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);
    std::size_t mCurrentGroup = kNoGroup;
    KVizSurfaceMaterial* mMaterial = nullptr;
    KVizTexture* mTexture = nullptr;
    int mSmoothingGroup = 0;
    int mCurveType = 0;
    bool mRational = false;
    int mDegreeU = 0;
    int mDegreeV = 0;
    std::map<std::string, ObjMaterialLibraries::Material, ObjNoCaseLess> mMaterialCache;
    std::vector<std::string_view> mTokens;
};
