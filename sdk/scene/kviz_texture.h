#pragma once
// KVizTexture: one image used by materials and geometry layers: its file (absolute and relative
// name), the clip that holds the medium, how it is mapped (mapping type, planar axis, UV swap,
// wrap modes, model UV translation and scaling), how it is used and blended, its cropping
// rectangle and its animatable placement.
//
// The placement (translation, rotation, scaling and alpha) lives in two places kept equal by the
// setters: the default values of the texture curves of the default take ("Translation",
// "Rotation", "Scaling" with X, Y, Z, and "Alpha") and the mirror's properties "Translation",
// "Rotation", "Scaling" and "Texture alpha". The getters read the curves (single precision),
// the default alpha the property. File names are plain data: nothing here opens a file.

#include "animation/kviz_take_node_container.h"
#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kstring.h"

class KVizTexture_internal;

// Every texture reports its take-node errors into one shared error state. The enumerations take
// any int: the setters give meaning to values outside their lists.
class KVizTexture : public KVizTakeNodeContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizTexture, 2);

    enum EAlphaSource : int { eNone = 0, eRGBIntensity = 1, eBlack = 2 };
    enum EMappingType : int {
        eNull = 0,
        ePlanar = 1,
        eSpherical = 2,
        eCylindrical = 3,
        eBox = 4,
        eFace = 5,
        eUV = 6,
        eEnvironment = 7
    };
    enum EPlanarMappingNormal : int { ePlanarNormalX = 0, ePlanarNormalY = 1, ePlanarNormalZ = 2 };
    // The public texture uses; stored in "TextureTypeUse" as ETextureUse6.
    enum ETextureUse : int {
        eStandard = 0,
        eShadowMap = 1,
        eLightMap = 2,
        eSphericalReflectionMap = 3,
        eSphereMap = 4,
        eBumpNormalMap = 5
    };
    // The values of "TextureTypeUse".
    enum ETextureUse6 : int {
        eUse6Color = 0,
        eUse6SphericalReflectionMap = 1,
        eUse6SphereMap = 2,
        eUse6ShadowMap = 3,
        eUse6LightMap = 4,
        eUse6BumpNormalMap = 5
    };
    // 0 the model's material ("UseMaterial" true), anything else the default material.
    enum EMaterialUse : int { eModelMaterial = 0, eDefaultMaterial = 1 };
    enum EBlendMode : int { eTranslucent = 0, eAdditive = 1, eModulate = 2, eModulate2 = 3 };
    enum EWrapMode : int { eRepeat = 0, eClamp = 1 };
    // The values of "CurrentMappingType".
    enum EUnifiedMappingType : int {
        eUnifiedUV = 0,
        eUnifiedZ = 1,
        eUnifiedX = 2,
        eUnifiedY = 3,
        eUnifiedSpherical = 4,
        eUnifiedCylindrical = 5,
        eUnifiedEnvironment = 6,
        eUnifiedProjection = 7,
        eUnifiedBox = 8,
        eUnifiedFace = 9,
        eUnifiedNone = 10
    };

    ~KVizTexture() override;

    // Copies, in this order: the take nodes (with the name), the file name (when the other has
    // one), the media name, UV swap, alpha source, cropping, mapping type, planar normal,
    // material use, texture use, blend mode, wrap modes, type text, model UV scaling and
    // translation, and the placement properties that go with the copied curves. The relative
    // file name, "UseMipMap" and the pivots are not copied.
    KVizTexture& operator=(const KVizTexture& other);

    // Alpha source none, no cropping, placement (0, 0, 0), (0, 0, 0), (1, 1, 1) with alpha 1,
    // UV mapping on the X normal, material and texture use, UV swap, blend and wrap modes, type
    // text and model UV values to their defaults.
    void Reset();

    // ---- file names ----
    // False, nothing changed, for a null or empty text. Otherwise stored, and given to the first
    // source clip when that clip's own name differs.
    bool SetFileName(const char* name);
    bool SetRelativeFileName(const char* name);
    const char* GetFileName() const { return mFileName.Buffer(); }
    const char* GetRelativeFileName() const { return mRelativeFileName.Buffer(); }
    void SetMediaName(const char* name);
    const KString& GetMediaNameText() const { return mMediaName; }
    const KString& GetTextureTypeName() const { return mTypeText; }

    // ---- settings kept in fields ----
    void SetAlphaSource(EAlphaSource source) { mAlphaSource = source; }
    EAlphaSource GetAlphaSource() const { return mAlphaSource; }
    // a is the left, b the right, c the top and d the bottom edge.
    void SetCropping(int a, int b, int c, int d);
    int GetCroppingLeft() const { return mCropping[0]; }
    int GetCroppingTop() const { return mCropping[1]; }
    int GetCroppingRight() const { return mCropping[2]; }
    int GetCroppingBottom() const { return mCropping[3]; }
    EMappingType GetMappingType() const { return mMappingType; }
    EPlanarMappingNormal GetPlanarMappingNormal() const { return mPlanarMappingNormal; }
    void SetModelUVTranslation(const KVizVec2& translation) { mModelUVTranslation = translation; }
    KVizVec2 GetModelUVTranslation() const { return mModelUVTranslation; }
    void SetModelUVScaling(const KVizVec2& scaling) { mModelUVScaling = scaling; }
    KVizVec2 GetModelUVScaling() const { return mModelUVScaling; }

    // ---- settings kept in properties (written without property events) ----
    // Also sets "CurrentMappingType": a planar mapping by its normal, the others by their kind.
    void SetMappingType(EMappingType type);
    // Also sets "CurrentMappingType" while the mapping is planar.
    void SetPlanarMappingNormal(EPlanarMappingNormal normal);
    void SetSwapUV(bool swap);
    bool GetSwapUV() const;
    void SetMaterialUse(EMaterialUse use);
    EMaterialUse GetMaterialUse() const;
    void SetTextureUse(ETextureUse use);
    ETextureUse GetTextureUse() const;
    void SetWrapMode(EWrapMode u, EWrapMode v);
    EWrapMode GetWrapModeU() const;
    EWrapMode GetWrapModeV() const;
    void SetBlendMode(EBlendMode mode);
    // Read through the property's getter.
    EBlendMode GetBlendMode() const;

    // ---- placement ----
    void SetTranslation(double x, double y, double z);
    void SetRotation(double x, double y, double z);
    void SetScale(double x, double y, double z);
    KVizVec4 GetTranslation() const;
    KVizVec4 GetRotation() const;
    KVizVec4 GetScale() const;
    void SetDefaultAlpha(double alpha);
    double GetDefaultAlpha() const;
    void SetTranslationUV(double u, double v) { SetTranslation(u, v, 0.0); }
    double GetTranslationU() const { return GetTranslation()[0]; }
    double GetTranslationV() const { return GetTranslation()[1]; }
    void SetRotationXYZ(double x, double y, double z) { SetRotation(x, y, z); }
    double GetRotationW() const { return GetRotation()[2]; }
    void SetScaleUV(double u, double v) { SetScale(u, v, 1.0); }
    double GetScaleU() const { return GetScale()[0]; }
    double GetScaleV() const { return GetScale()[1]; }

    // Names equal once trailing digits and white space are dropped, equal placement (without
    // translation z and scaling z), cropping, alpha source, mapping, material and texture use,
    // UV swap, file and media names, type text and model UV values.
    bool IsEquivalentTo(const KVizTexture& other) const;

    // ---- KVizObject operations ----
    // The texture's mirror is built by the constructor.
    void CreateInternalObject() override {}
    void Destruct(bool recursive, bool dependents) override;
    // Clone type 2: a new texture of the same name assigned from this one; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    KString GetTypeName() const override { return mTypeText; }
    KStringList GetTypeNameList() const override { return KStringList(); }
    // "Translation", "Rotation" and "Scaling" with X, Y, Z curves, and "Alpha".
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;

protected:
    KVizTexture(KVizSdkManagerBase* manager, const char* name);

private:
    enum EPlacement { eTranslation, eRotation, eScaling };

    void SetPlacement(EPlacement channel, double x, double y, double z);
    KVizVec4 GetPlacement(EPlacement channel) const;
    // "CurrentMappingType" for a planar mapping on the normal; unchanged for an unknown normal.
    void SetPlanarUnifiedMapping(int normal);
    void SetUnifiedMapping(EUnifiedMappingType type);

    int mCropping[4] = {0, 0, 0, 0};
    EAlphaSource mAlphaSource = eNone;
    EMappingType mMappingType = eUV;
    EPlanarMappingNormal mPlanarMappingNormal = ePlanarNormalX;
    KString mFileName;
    KString mRelativeFileName;
    KString mMediaName;
    KString mTypeText;
    KVizVec2 mModelUVScaling{1.0, 1.0};
    KVizVec2 mModelUVTranslation;
    KVizTexture_internal* mInternal = nullptr;
};
