#pragma once
// The records the Collada reader's tables hold, and small helpers its parts share.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/math/kviz_affine_matrix.h"
#include "core/support/kstring.h"
#include "formats/collada/kviz_collada_dae_internal.h"
#include "formats/collada/kviz_reader_collada.h"

class KVizCluster;
class KVizNode;
class KVizPose;
class KVizTexture;

// A "visual_scene": its node tree, under a root that belongs to no scene, and the bind poses
// made so far, which go with it into the scene it is merged into.
struct ColladaVisualScene {
    KVizNode* mRoot = nullptr;
    // Its top nodes, with their "name" attributes, while they are not yet under the root: a
    // scene instanced once gives them straight to the scene it is merged into, sparing each a
    // connection to the root and its undoing.
    std::vector<std::pair<KVizNode*, std::string>> mTopNodes;
    std::vector<KVizPose*> mPoses;
};

// The lists a mesh's vertices and primitive groups are read with. A read of many small meshes
// reuses them instead of making them again for each; a list grown past kMostKept items by a large
// mesh goes once the mesh is read, so that it is not held for the rest of the read.
struct ColladaMeshScratch {
    static constexpr std::size_t kMostKept = 4096;

    std::vector<KVizVec4> mPositions;
    std::vector<xmlNode*> mGroups;
    std::vector<xmlNode*> mLists;
    std::vector<int> mGroupMaterial;
    std::vector<int> mGroupEnd;

    // Each list emptied, or freed when it grew past the bound.
    void Done() {
        Reset(mPositions);
        Reset(mGroups);
        Reset(mLists);
        Reset(mGroupMaterial);
        Reset(mGroupEnd);
    }

private:
    template <class T>
    static void Reset(std::vector<T>& list) {
        if (list.capacity() > kMostKept) {
            std::vector<T>().swap(list);
        } else {
            list.clear();
        }
    }
};

// One "controller": a skin (clusters, bind shape matrix, bind pose) or a morph (target ids and
// weights), or both, and the url of the geometry it controls.
struct ColladaController {
    KString mId;
    KString mSource;
    KVizAffineMatrix mBindShapeMatrix;
    std::vector<KVizCluster*> mClusters;
    KVizPose* mBindPose = nullptr;
    std::vector<KString> mMorphTargetIds;
    KString mWeightSourceId;
    std::vector<double> mMorphWeights;
    // RELATIVE: the targets are offsets from the base; NORMALIZED (COLLADA's default): whole
    // shapes.
    bool mRelative = false;
};

// A texture of an effect parameter and the layer element kind of its channel (3 diffuse, 10
// emissive, 12 ambient, 15 specular, 20 transparent, 22 reflection).
struct ColladaTextureBinding {
    KVizTexture* mTexture;
    int mChannel;
};

class KVizLayer;
class KVizLayerElementFactory;
class KVizLayerElementTexture;

// Layer 0's texture element of the binding's channel, made by polygon when the layer has none,
// and the binding's texture among its direct textures (added when missing) in `index`. Null when
// the element cannot be made.
KVizLayerElementTexture* ColladaTextureElement(KVizLayer* layer0, KVizLayerElementFactory* factory,
                                               const ColladaTextureBinding& binding, int& index);

struct ColladaTextureBindingList {
    std::vector<ColladaTextureBinding> mBindings;
};

// A shape made from a morph target: the weight source that drives it, the node whose mesh got
// it, the target geometry (also the shape's name) and the shape's index.
struct ColladaMorphTarget {
    KString mWeightSourceId;
    KString mNodeName;
    KString mTargetId;
    int mShapeIndex;
};

// A node element being read (KVizReaderCollada::ReadNode): its node, the next child to read, and
// the rotation its children's local matrices must end with when the node's matrix is sheared.
struct ColladaNodeFrame {
    xmlNode* mElement = nullptr;
    KVizNode* mNode = nullptr;
    xmlNode* mNext = nullptr;
    // The node element has a "lookat" child.
    bool mLookAt = false;
    bool mCarries = false;
    KVizAffineMatrix mCarry;
};

// A node with a matrix element, for the keys of its animation: the node element (whose other
// transforms each key is composed with), the rotation its sheared parent left it and the
// geometric rotation its own sheared matrix gave it at rest.
struct ColladaMatrixNode {
    xmlNode* mElement = nullptr;
    bool mCarriedIn = false;
    KVizAffineMatrix mCarried;
    bool mSheared = false;
    KVizAffineMatrix mGeometric;
    bool mWarned = false;
};

// The translation, Euler rotation (XYZ, degrees) and scaling of a node's local matrix; the
// node's geometric rotation, when given, is taken out of it first. False when the matrix holds
// a shear the node cannot: the values are then the nearest it can hold, its translation exact.
bool ColladaKeyTransform(const KVizAffineMatrix& local, const KVizAffineMatrix* geometric,
                         KVizVec4& translation, KVizVec4& rotation, KVizVec4& scaling);
// The Euler angles (XYZ, degrees) of the same rotation nearest to the previous ones: a turn of
// 360 degrees, or the other triple of the same rotation, keeps keys from spinning between them.
KVizVec4 ColladaNearestEuler(const KVizVec4& angles, const KVizVec4& previous);
// The local matrix of the node element's transforms in document order with the one element
// replaced by the matrix given; false, as DocumentLocalMatrix, without transforms or with a
// lookat.
bool ColladaLocalMatrixWith(xmlNode* element, const xmlNode* replaced,
                            const KVizAffineMatrix& with, KVizAffineMatrix& local);

// An id reference without the character that starts it (the '#').
inline KString ColladaReference(const KString& text) {
    return text.IsEmpty() ? KString() : text.Mid(1);
}

// The element's content as a C text, for the scanners.
inline KString ColladaText(const xmlNode* element) {
    return DaeGetContent(element);
}

// A node's local matrix whose axes are not at right angles (a shear) is kept whole: the node
// takes a scaling between two rotations, the first as its geometric rotation, and gives `carry`
// that first rotation, which its children's local matrices must end with (their parent's
// evaluated matrix lacks it). False, the node untouched, for a matrix without shear or one that
// collapses an axis.
bool ColladaPlaceSheared(KVizNode* node, const KVizAffineMatrix& local, KVizAffineMatrix& carry);
// No pivots, offsets, pre- or post-rotation and the XYZ order: a node about to take a matrix whole.
void ColladaClearPivots(KVizNode* node);
// The row-vector matrix of `first` followed by `then` (whose translation is none).
KVizAffineMatrix ColladaThen(const KVizAffineMatrix& first, const KVizAffineMatrix& then);

// The first number of the element's content.
inline double ColladaNumber(const xmlNode* element) {
    const KString text = DaeGetContent(element);
    const char* cursor = text.Buffer();
    return DaeNextDouble(cursor);
}

// Walks the element children: for (xmlNode* c : ColladaChildren(parent)).
class ColladaChildren {
public:
    explicit ColladaChildren(const xmlNode* parent) : mParent(parent) {}
    class Iterator {
    public:
        explicit Iterator(xmlNode* node) : mNode(node) {}
        xmlNode* operator*() const { return mNode; }
        Iterator& operator++() {
            mNode = DaeNextElement(mNode);
            return *this;
        }
        bool operator!=(const Iterator& other) const { return mNode != other.mNode; }

    private:
        xmlNode* mNode;
    };
    Iterator begin() const { return Iterator(DaeFirstElement(mParent)); }
    Iterator end() const { return Iterator(nullptr); }

private:
    const xmlNode* mParent;
};
