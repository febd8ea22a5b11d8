#pragma once
// KVizCharacterPose: a reference posture of a character kept apart from the scene. The pose owns
// a scene of its own, with its own node tree and one character, "PoseCharacter", whose links
// point at nodes of that tree. Copying a pose clones the tree and rebuilds the character's links,
// parameters and control set on the clones, matching nodes by name.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

class KVizCharacter;
class KVizCharacterPose_internal;
class KVizNode;
class KVizScene;

class KVizCharacterPose : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizCharacterPose, 9);

    ~KVizCharacterPose() override;

    // The root of the pose's own tree.
    KVizNode* GetRootNode() const;
    // The pose's character, the first of its scene.
    KVizCharacter* GetCharacter() const;
    // The pose's own scene; null once it is gone.
    KVizScene* GetPoseScene() const;

    // The name, the other's tree cloned under this pose's root, then its character rebuilt on
    // the clones.
    KVizCharacterPose& CopyFrom(const KVizCharacterPose& other);
    // Clones every child of source, in child order, under target, recursively.
    static void CopyNodeHierarchy(const KVizNode* source, KVizNode* target);
    // The source's input, links, parameters and control set given to target, each node replaced
    // by its image: the first node of that name under root, depth first. Links whose node has no
    // image are left as they were; FK links lose their node.
    static void CopyCharacter(const KVizCharacter& source, KVizCharacter& target, KVizNode* root);

    // ---- object operations ----
    void Destruct(bool recursive, bool dependents) override;
    // For clone type 2 a new pose copied from this one; null otherwise.
    KVizObject* Clone(int cloneType) override;
    KVizObject_internal* GetInternalPlugImpl() const override;
    KVizObject_internal* GetInternalObjectImpl() const override;
    // The pose's scene is its own.
    bool OwnsSource(const KVizObject* source, bool recursive) const override;

protected:
    KVizCharacterPose(KVizSdkManagerBase* manager, const char* name);

private:
    // The scene emptied, then its one character made.
    void InitPoseCharacter();

    KVizCharacterPose_internal* mBlock = nullptr;  // destroyed by Destruct
    // The scene is held as a connected source rather than a pointer, so that a manager tearing
    // down all its objects in any order leaves the pose nothing dangling.
};
