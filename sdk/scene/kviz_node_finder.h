#pragma once
// Node finders: KVizNodeFinder walks a node hierarchy depth first (a node before its children,
// children in index order) and collects the nodes its test accepts. KVizNodeFinderDuplicateName
// notices nodes whose name repeats a name met before, or a name of a reference scene; the file
// readers report duplicated node names with it.
//
// Hierarchies read from files can be far deeper than the call stack: the walk keeps its path on
// the heap, and the name tests look names up in hash sets, so a search costs time linear in the
// number of nodes.

#include <memory>
#include <string>
#include <unordered_set>

#include "core/support/kitem_array.h"

class KVizNode;
class KVizObject;
class KVizScene;

class KVizNodeFinder {
public:
    KVizNodeFinder() = default;
    virtual ~KVizNodeFinder() = default;
    KVizNodeFinder(const KVizNodeFinder&) = delete;
    KVizNodeFinder& operator=(const KVizNodeFinder&) = delete;

    // Stores the root, searches from it and answers the result list.
    KArrayTemplate<KVizNode*>& Find(KVizNode* root);
    KVizNode* GetRoot() const { return mRoot; }

    // Prepares the finder for another search.
    virtual void Reset() = 0;
    // Appends every node of the subtree that CheckNode accepts, in depth-first order. A node's
    // child count is read again before each of its children is visited.
    virtual void Search(KVizNode* node);
    virtual bool CheckNode(KVizNode* node) = 0;

protected:
    KArrayTemplate<KVizNode*>& Results() { return mResults; }

private:
    KVizNode* mRoot = nullptr;
    KArrayTemplate<KVizNode*> mResults{16};
};

class KVizNodeFinderDuplicateName : public KVizNodeFinder {
public:
    enum EOption { eCheckNodeName = 0, eCheckMaterialName, eCheckTextureName, eCheckVideoName,
                   eOptionCount };

    // Names already present below the reference scene's root node (may be null) count as
    // repeats too. Node names are tested; materials, textures and videos are not.
    explicit KVizNodeFinderDuplicateName(KVizScene* referenceScene);

    // Nothing for an index outside 0..3.
    void SetOption(int option, bool value);
    bool GetOption(int option) const;
    // The nodes whose name repeated an earlier one, in visiting order.
    KArrayTemplate<KVizNode*>& GetNodeArray() { return mDuplicateNodes; }
    // Every node tested, once.
    const KArrayTemplate<KVizNode*>& GetSeenNodeArray() const { return mSeenNodes; }

    void Reset() override;
    void Search(KVizNode* node) override;
    bool CheckNode(KVizNode* node) override;

    // The materials, textures and video clips whose name repeated an earlier one.
    KArrayTemplate<KVizObject*>& GetMaterialArray() { return mMaterials.mDuplicates; }
    KArrayTemplate<KVizObject*>& GetTextureArray() { return mTextures.mDuplicates; }
    KArrayTemplate<KVizObject*>& GetVideoArray() { return mVideos.mDuplicates; }

private:
    // The seen and duplicate lists of one kind of object named in geometry layers.
    struct NamedObjects {
        KArrayTemplate<KVizObject*> mSeen{16};
        KArrayTemplate<KVizObject*> mDuplicates{16};
        std::unordered_set<const KVizObject*> mSeenSet;
        std::unordered_set<std::string> mNames;
        void Clear();
    };
    // The scene's own objects of one kind, by name, gathered once per search.
    using SceneNames = std::unique_ptr<std::unordered_set<std::string>>;

    bool IsReferenceName(const char* name);
    bool TestGeometry(KVizNode* node);
    // One object met in a layer: a repeat when the option is on and its name is in the
    // reference scene or among the objects seen before.
    bool TestObject(KVizObject* object, int option, NamedObjects& objects, SceneNames& scene);

    bool mOptions[eOptionCount] = {true, false, false, false};
    KArrayTemplate<KVizNode*> mSeenNodes{16};
    KArrayTemplate<KVizNode*> mDuplicateNodes{16};
    KVizScene* mReferenceScene;
    std::unordered_set<const KVizNode*> mSeenNodeSet;
    std::unordered_set<std::string> mSeenNames;
    // The current names below the reference scene's root, gathered once per search.
    std::unique_ptr<std::unordered_set<std::string>> mReferenceNames;
    NamedObjects mMaterials;
    NamedObjects mTextures;
    NamedObjects mVideos;
    SceneNames mSceneMaterials;
    SceneNames mSceneTextures;
    SceneNames mSceneVideos;
};
