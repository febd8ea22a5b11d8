#pragma once
// The three steps between a node attribute and the concrete geometries:
// - KVizLayerContainer: an ordered list of layers (see KVizLayer), with the look-ups of layers by
//   the kind of element they hold and the materials and textures a layer refers to;
// - KVizGeometryBase: control points (four doubles each) and their normals in layer 0;
// - KVizGeometry: shapes with an animated channel each in every take of the owning node,
//   deformers (and the clusters of the first skin), a pivot that can be baked into the points,
//   and an error state.
// Layer 0 is the layer the single-layer operations use (normals, UVs, material and texture
// indices).

#include <memory>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/math/kviz_vector.h"
#include "core/object/kviz_class_declare.h"
#include "core/support/kerror_state.h"
#include "core/support/kfirst_in_place_list.h"
#include "core/support/kitem_array.h"
#include "core/support/kstring.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_node_attribute.h"

class KFCurve;
class KFCurveNode;
class KVizCluster;
class KVizDeformer;
class KVizSurfaceMaterial;
class KVizTexture;

// Counts and indexes that size geometry arrays may come from a file: none may ask for more items
// than this, whatever the memory at hand.
constexpr int kVizMaxGeometryItems = 1 << 26;
// Layers a container may be asked to grow to.
constexpr int kVizMaxLayerCount = 1024;

// A node attribute that holds layers of layer elements.
class KVizLayerContainer : public KVizNodeAttribute {
    TREVANE_VIZ_CLASS_DECLARE(KVizLayerContainer, 14);

    ~KVizLayerContainer() override;

    // ---- layers ----
    // Appends a new empty layer; its index, or -1 when there are kVizMaxLayerCount already.
    int CreateLayer();
    int GetLayerCount() const { return static_cast<int>(mLayers.size()); }
    // Null outside 0..count-1.
    KVizLayer* GetLayer(int index) const;
    // Layers holding an element of that kind (with isUV: a UV element of that channel).
    int GetLayerTypeCount(int kind, bool isUV = false) const;
    // The index of the n-th (from 0) layer holding such an element; -1 when fewer do.
    int GetLayerIndexOfType(int n, int kind, bool isUV = false) const;
    KVizLayer* GetLayerOfType(int n, int kind, bool isUV = false) const;
    // Deletes every layer, the last first; the elements stay with the manager.
    void ClearLayers();
    // Replaces the layers by copies of the other's (new elements of equal content). False when
    // an element could not be copied.
    bool CopyLayers(const KVizLayerContainer& other);
    KVizLayerContainer& operator=(const KVizLayerContainer& other);

    // ---- materials and textures of a layer ----
    // Creates the layers up to the index and the layer's material element when missing; the
    // material's index in the element, -1 when it is already there or nothing can be added.
    int AddMaterial(KVizSurfaceMaterial* material, int layerIndex = 0);
    // As AddMaterial on the texture element of the channel; a texture already there answers its
    // index.
    int AddTexture(KVizTexture* texture, int layerIndex = 0,
                   int channel = KVizLayerElement::eDiffuseTexture);
    int GetMaterialCount(int layerIndex = 0) const;
    int GetTextureCount(int layerIndex = 0, int channel = KVizLayerElement::eDiffuseTexture) const;
    KVizSurfaceMaterial* GetMaterial(int index, int layerIndex = 0) const;
    KVizTexture* GetTexture(int index, int layerIndex = 0,
                            int channel = KVizLayerElement::eDiffuseTexture) const;
    // The position of the first material (texture) of that current name; -1 when none.
    int GetMaterialIndex(const char* name, int layerIndex = 0) const;
    int GetTextureIndex(const char* name, int layerIndex = 0,
                        int channel = KVizLayerElement::eDiffuseTexture) const;

    // ---- KVizObject operations ----
    // Joining a scene brings along the materials and textures held directly by the layers;
    // leaving one does not take them out.
    void SetScene(KVizScene* scene) override;

protected:
    KVizLayerContainer(KVizSdkManagerBase* manager, const char* name);

    // Layer 0, created when missing; null only when it cannot be.
    KVizLayer* GetOrCreateLayer0();

private:
    // Most containers hold one layer all their life: it lives in the container's own block.
    KFirstInPlaceList<KVizLayer> mLayers;
};

// A layer container with control points.
class KVizGeometryBase : public KVizLayerContainer {
    TREVANE_VIZ_CLASS_DECLARE(KVizGeometryBase, 14);

    ~KVizGeometryBase() override;

    // count zero points. False, with no point left, for a negative count or one beyond
    // kVizMaxGeometryItems.
    virtual bool InitControlPoints(int count);
    // Stores the point and the normal at the index, growing both arrays as needed. False when
    // layer 0 has no normals element, for a negative index, or for one so far beyond the current
    // count (more than that count again plus 65536, or kVizMaxGeometryItems) that only a corrupt
    // input can mean it.
    virtual bool SetControlPointAt(const KVizVec4& point, const KVizVec4& normal, int index);
    virtual int GetControlPointsCount() const;
    // Null while there is no point.
    virtual KVizVec4* GetControlPoints();
    const KVizVec4* GetControlPoints() const { return mControlPoints.GetArray(); }
    // The point at the index; the zero vector outside 0..count-1.
    KVizVec4 GetControlPointAt(int index) const;

    // Layer 0 (created when missing) gets a normals element (created when missing), direct, one
    // zero normal per control point; a positive count other than the control-point count maps
    // by polygon vertex with that many normals instead. False when nothing could be made.
    bool InitNormals(int count = 0);
    // The direct array of layer 0's normals; null without layer 0 or normals.
    KVizVec4* GetNormals();
    int GetNormalsCount() const;

    // The layers, then every control point.
    KVizGeometryBase& operator=(const KVizGeometryBase& other);

protected:
    KVizGeometryBase(KVizSdkManagerBase* manager, const char* name);

    KArrayTemplate<KVizVec4>& ControlPointArray() { return mControlPoints; }

private:
    KArrayTemplate<KVizVec4> mControlPoints;
};

// The base of the geometries that carry shapes and deformers.
class KVizGeometry : public KVizGeometryBase {
    TREVANE_VIZ_CLASS_DECLARE(KVizGeometry, 14);

    // Codes of the error state.
    enum EError {
        eParameterOutOfRange = 0,
        eParameterIsNull = 1,
        eMaterialNotFound = 2,
        eMaterialAlreadyAdded = 3,
        eTextureNotFound = 4,
        eTextureAlreadyAdded = 5,
        eShapeAlreadyAdded = 6,
        eShapeInvalidName = 7,
        eShapeNameClash = 8,
        eShapeNoCurveFound = 9,
        eUnknownError = 10,
        eErrorCount = 11
    };

    ~KVizGeometry() override;

    // ---- shapes ----
    // Adds the shape under its name trimmed of blanks; its index, or -1 (error 1 null shape, 6
    // shape already there, 7 empty name, 8 name already used). With an owning node the shape's
    // channel property and a channel in every take are made.
    virtual int AddShape(KVizGeometryBase* shape, const char* name);
    // Removes every shape and its channels; the channel properties stay.
    virtual void ClearShape();
    virtual int GetShapeCount() const;
    // Null (error 0) outside 0..count-1.
    virtual KVizGeometryBase* GetShape(int index);
    virtual const char* GetShapeName(int index);
    // The curve of the shape's channel in the take; null with error 9 when there is none.
    virtual KFCurve* GetShapeChannel(KVizTakeNode* takeNode, int index);
    // The channel of the shape under the take's root; null (error 0 bad index, 1 null take)
    // when none.
    KFCurveNode* FindShapeChannelNode(KVizTakeNode* takeNode, int index);
    // The default value of the shape's curve in the default take of the owning node; 0 without.
    double GetShapeChannelDefault(int index);
    // Destroys the own shapes and takes copies of the other's, under the other's names.
    void CopyShapes(const KVizGeometry& other);

    // ---- shape channel names in files ----
    // The name trimmed at its right end, with " (Shape)" appended unless it ends so already.
    static KString MakeShapeChannelName(const char* name);
    // "Shape %02d (Shape)" of index + 1; empty for a negative index.
    static KString GetDefaultShapeChannelName(int index);
    // Before writing a take in the older file form: shapes and their channels take the file
    // names; the own names are saved the first time a shape is renamed after
    // ClearSavedShapeChannelNames, so every take of the node is renamed from them.
    void RenameShapeChannelsForWrite(KVizTakeNode* takeNode);
    void RenameShapeChannelForWrite(KVizTakeNode* takeNode, int index);
    // After writing: the own names back on the shapes and on the take's channels.
    void RestoreShapeChannelNames(KVizTakeNode* takeNode);
    void RestoreShapeChannelName(KVizTakeNode* takeNode, int index);
    void ClearSavedShapeChannelNames();
    // After reading a take in the older file form (not for meshes): the channel read under the
    // file name moves into the channel named after the shape.
    void RenameShapeChannelsAfterRead(KVizTakeNode* takeNode);
    void RenameShapeChannelAfterRead(KVizTakeNode* takeNode, int index);

    // ---- deformers ----
    // The deformer's index among the deformers, or -1 (null, or the connection refused).
    int AddDeformer(KVizDeformer* deformer);
    int GetDeformerCount() const;
    KVizDeformer* GetDeformer(int index) const;
    // Type 0 counts every deformer.
    int GetDeformerCountOfType(int type) const;
    // The index-th deformer of the type (0: any); null (error 0) when there is none.
    KVizDeformer* GetDeformerOfType(int index, int type);
    // Disconnects the deformer and answers it (not destroyed); null (error 0) out of range.
    KVizDeformer* RemoveDeformer(int index);
    // Connects the cluster to the first skin, made when there is none; its index in the skin,
    // or -1.
    int AddCluster(KVizCluster* cluster);
    int GetClusterCount() const;
    KVizCluster* GetCluster(int index) const;
    // Destroys the own deformers and adds type-2 clones of the other's.
    void CopyDeformers(const KVizGeometry& other);

    // ---- pivot ----
    void ResetPivot() { mPivot.reset(); }
    // The affine part of the pivot into out (its fourth column kept); answers out.
    KVizAffineMatrix& GetPivot(KVizAffineMatrix& out) const;
    void SetPivot(const KVizAffineMatrix& matrix);
    void CopyPivot(const KVizGeometry& other);
    // Transforms the control points and the shapes' points by the pivot and rotates layer 0's
    // normals by its rotation. A shape is transformed only as far as both it and this geometry
    // have points.
    void ApplyPivot();
    // Takes pivot as the new pivot and moves the points, shapes and normals by delta only: the
    // step from the old pivot to the new one.
    void ApplyPivot(const KVizAffineMatrix& pivot, const KVizAffineMatrix& delta);

    // ---- copy and errors ----
    // The geometry base, then deformers, shapes and pivot.
    KVizGeometry& operator=(const KVizGeometry& other);
    const char* GetLastErrorString() const { return mError ? mError->GetLastErrorString() : ""; }
    // Made on first need: most geometries never set an error.
    KErrorState& GetError();

    // ---- KVizObject and attribute operations ----
    // Forgets the shapes and their names; the shapes are not destroyed.
    void Destruct(bool recursive, bool dependents) override;
    void CreateTakeNodeCurves(KVizTakeNode* takeNode) override;
    void RemoveTakeNodeCurves(KVizTakeNode* takeNode) override;
    int AttachToNode(KVizNode* node) override;
    // A geometry in no scene joins it with its shapes; leaving a scene leaves the shapes where
    // they are.
    void SetScene(KVizScene* scene) override;
    // A geometry owns its deformers and weighted maps.
    bool OwnsSource(const KVizObject* source, bool recursive) const override;

protected:
    KVizGeometry(KVizSdkManagerBase* manager, const char* name);
    // Its channels are those of its shapes.
    bool AddsNoChannels() const override { return GetShapeCount() == 0; }

    // The shape's channel property on the owning node's attribute, and its curve in the take;
    // both go through the (possibly forwarded) shape operations.
    void CreateShapeChannelProperty(const char* name);
    bool CreateShapeChannelCurve(KVizTakeNode* takeNode, int index);

private:
    struct SavedNames {
        bool mSaved = false;
        KString mOwn;
        KString mFileShape;
        KString mFileChannel;
    };

    bool RemoveShapeChannelCurve(KVizTakeNode* takeNode, int index);
    // The shapes, their names and the names saved for a write; made with the first shape, so
    // that the many geometries without shapes do not each carry three empty lists.
    struct ShapeList {
        std::vector<KVizGeometryBase*> mShapes;  // not owned: the manager owns every object
        std::vector<KString> mNames;
        std::vector<SavedNames> mSavedNames;
    };
    // The list, empty while no shape was ever added.
    const ShapeList& Shapes() const;
    // The list, made when missing (std::bad_alloc when it cannot be).
    ShapeList& ShapesToSet();
    void ClearShapeList();

    bool IsShapeIndex(int index) const {
        return index >= 0 && index < static_cast<int>(Shapes().mShapes.size());
    }

    std::unique_ptr<ShapeList> mShapeList;
    void TransformByMatrix(const KVizAffineMatrix& matrix);

    // The pivot as stored; null while it is the identity, as on nearly every geometry.
    void StorePivot(const KVizAffineMatrix& matrix);
    const KVizAffineMatrix& PivotToRead() const;

    std::unique_ptr<KVizAffineMatrix> mPivot;
    std::unique_ptr<KErrorState> mError;
};
