#pragma once
// KVizLayerElement: one kind of per-component data of a geometry (normals, UVs, materials, user
// data...): a mapping mode, which says what each value belongs to, a reference mode, which says
// whether values are read straight from the direct array or through the index array, a name, the
// direct array of values and the index array.

#include <memory>
#include <type_traits>

#include "core/math/kviz_vector.h"
#include "core/object/kviz_property_data_type.h"
#include "core/support/kitem_array.h"
#include "core/support/kstring.h"

class KVizSurfaceMaterial;
class KVizTexture;

class KVizLayerElement {
public:
    // Element kinds; the same numbers name the texture channels.
    enum ELayerElementType {
        eNormal = 1,
        eMaterial = 2,
        eDiffuseTexture = 3,
        ePolygonGroup = 4,
        eUV = 5,
        eVertexColor = 6,
        eSmoothing = 7,
        eUserData = 8,
        eVisibility = 9,
        eEmissiveTexture = 10,
        eEmissiveFactorTexture = 11,
        eAmbientTexture = 12,
        eAmbientFactorTexture = 13,
        eDiffuseFactorTexture = 14,
        eSpecularTexture = 15,
        eNormalMapTexture = 16,
        eSpecularFactorTexture = 17,
        eShininessTexture = 18,
        eBumpTexture = 19,
        eTransparentTexture = 20,
        eTransparencyFactorTexture = 21,
        eReflectionTexture = 22,
        eReflectionFactorTexture = 23
    };
    // What each value belongs to.
    enum EMappingMode {
        eNoMapping = 0,
        eByControlPoint = 1,
        eByPolygonVertex = 2,
        eByPolygon = 3,
        eByEdge = 4,
        eAllSame = 5
    };
    // How the n-th mapped item finds its value: direct[n], index[n] itself, or direct[index[n]].
    enum EReferenceMode { eDirect = 0, eIndex = 1, eIndexToDirect = 2 };

    static constexpr int kArrayBlockSize = 16;

    // Mapping and reference mode 0, empty name, empty arrays (the direct one of that item size).
    explicit KVizLayerElement(int directItemSize);
    virtual ~KVizLayerElement();
    KVizLayerElement(const KVizLayerElement&) = delete;
    KVizLayerElement& operator=(const KVizLayerElement&) = delete;

    EMappingMode GetMappingMode() const { return static_cast<EMappingMode>(mMappingMode); }
    void SetMappingMode(EMappingMode mode) { mMappingMode = mode; }
    EReferenceMode GetReferenceMode() const { return static_cast<EReferenceMode>(mReferenceMode); }
    void SetReferenceMode(EReferenceMode mode) { mReferenceMode = mode; }
    const KString& GetName() const;
    void SetName(const char* name);

    // The direct-array position the n-th mapped item reads: n itself with direct reference,
    // index[n] with index-to-direct; -1 with index reference, for an n outside the arrays and for
    // an index entry that names no direct item (a file may hold any number there).
    int GetDirectIndexOf(int item) const;
    // The index entry of the n-th mapped item; -1 outside the index array.
    int GetIndexAt(int item) const;

    // "NoMappingInformation" ... "AllSame" and "Direct", "Index", "IndexToDirect", as VIZ files
    // name the modes; null for a code outside the tables.
    static const char* GetMappingModeName(int mode);
    static const char* GetReferenceModeName(int mode);

    KItemArray& GetDirectArray() { return mDirectArray; }
    const KItemArray& GetDirectArray() const { return mDirectArray; }
    KArrayTemplate<int>& GetIndexArray() { return mIndexArray; }
    const KArrayTemplate<int>& GetIndexArray() const { return mIndexArray; }

protected:
    // Takes the other's modes and name, then both arrays (CopyItems). False when an array could
    // not grow.
    bool CopyCommon(const KVizLayerElement& other);
    // Empties this array, takes the other's block size and appends its items in order. False,
    // with this array left empty, when it cannot grow.
    static bool CopyItems(KItemArray& to, const KItemArray& from);

private:
    int mMappingMode = eNoMapping;
    int mReferenceMode = eDirect;
    // Held only when not empty: most elements are never named, and a mesh of a big scene has
    // several.
    std::unique_ptr<KString> mName;
    KItemArray mDirectArray;
    KArrayTemplate<int> mIndexArray;
};

// An element whose direct array holds values of one plain type.
template <class T>
class KVizLayerElementTemplate : public KVizLayerElement {
    static_assert(std::is_trivially_copyable<T>::value, "direct values are copied byte-wise");

public:
    KVizLayerElementTemplate() : KVizLayerElement(static_cast<int>(sizeof(T))) {}

    int GetDirectCount() const { return GetDirectArray().GetCount(); }
    // Not range-checked.
    T GetDirectAt(int index) const { return Items()[index]; }
    void SetDirectAt(int index, const T& value) { Items()[index] = value; }
    // Its index, or -1 when the array cannot grow.
    int AddDirect(const T& value) { return GetDirectArray().InsertAt(GetDirectCount(), &value); }
    // The direct value the n-th mapped item reads (GetDirectIndexOf); false when it reads none.
    bool GetMappedValue(int item, T& value) const {
        const int index = GetDirectIndexOf(item);
        if (index < 0) return false;
        value = Items()[index];
        return true;
    }
    T* GetDirectBuffer() { return Items(); }
    const T* GetDirectBuffer() const { return Items(); }
    // Modes, name and both arrays of the other element of the same kind. False when an array
    // could not grow.
    bool CopyFrom(const KVizLayerElementTemplate& other) {
        return &other == this || CopyCommon(other);
    }

private:
    T* Items() { return static_cast<T*>(GetDirectArray().GetBuffer()); }
    const T* Items() const { return static_cast<const T*>(GetDirectArray().GetBuffer()); }
};

class KVizLayerElementNormal : public KVizLayerElementTemplate<KVizVec4> {};
class KVizLayerElementMaterial : public KVizLayerElementTemplate<KVizSurfaceMaterial*> {};
class KVizLayerElementPolygonGroup : public KVizLayerElementTemplate<int> {};
class KVizLayerElementUV : public KVizLayerElementTemplate<KVizVec2> {};
class KVizLayerElementVertexColor : public KVizLayerElementTemplate<KVizColorRGBA> {};
class KVizLayerElementSmoothing : public KVizLayerElementTemplate<bool> {};
class KVizLayerElementVisibility : public KVizLayerElementTemplate<bool> {};

// Texture elements start with index-to-direct reference, translucent blending and full alpha.
class KVizLayerElementTexture : public KVizLayerElementTemplate<KVizTexture*> {
public:
    enum EBlendMode { eTranslucent = 0, eAdd = 1, eModulate = 2, eModulate2 = 3, eMaxBlend = 4 };

    KVizLayerElementTexture() { SetReferenceMode(eIndexToDirect); }

    EBlendMode GetBlendMode() const { return static_cast<EBlendMode>(mBlendMode); }
    void SetBlendMode(EBlendMode mode) { mBlendMode = mode; }
    double GetAlpha() const { return mAlpha; }
    void SetAlpha(double alpha) { mAlpha = alpha; }
    // The data type of the layer channel the element is stored in; null until it is stored.
    KVizPropertyDataType GetChannelDataType() const { return mChannelDataType; }
    void SetChannelDataType(KVizPropertyDataType type) { mChannelDataType = type; }
    // The common copy, then the channel data type, blend mode and alpha.
    bool CopyFrom(const KVizLayerElementTexture& other);

private:
    KVizPropertyDataType mChannelDataType;
    int mBlendMode = eTranslucent;
    double mAlpha = 1.0;
};
