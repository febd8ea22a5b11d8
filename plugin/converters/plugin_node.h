#pragma once

// The plug-in's scene node: every node that the plug-in's SDK manager creates (by the export pass
// or by a file reader during import) is a PluginNode, bound to the host object it stands for and
// carrying the per-object converter that the passes attach to it.
#include <cstddef>
#include <memory>
#include <new>

#include "platform/halvex/halvex_host.h"
#include "scene/kviz_node.h"

class KVizSdkManager;
class KVizUserNotification;
class KinematicsConverter;
class ObjectConverter;

class PluginNode : public KVizNode {
public:
    // The allocator installed for the KVizNode class: every node of a plug-in manager is one.
    static KVizPlug* Allocate(KVizSdkManagerBase* manager, const char* name);
    // Swaps the allocator of the KVizNode class for the plug-in node's, for the whole process,
    // and keeps the class id that GetClassId answers.
    static KClassId InstallFactory(KVizSdkManagerBase& manager);
    // A node created by the node class through the manager: a PluginNode once the factory is in.
    static PluginNode* Create(KVizSdkManagerBase* manager, const char* name);

    KClassId GetClassId() const override;

    // A node's storage comes from KPieceStorage: an export makes one node per host object, and
    // their heap would be most of the fresh memory it touches.
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;

    // Binds the node to a host object; kept marks an existing object that the import updates.
    void SetHostRef(const Halvex::CRef& ref, bool kept);
    Halvex::CRef GetHostRef() const { return mHostRef; }
    bool HasHostObject() const { return mHasHostObject; }
    bool IsHostObjectKept() const { return mHostObjectKept; }
    // The typed host handle of the export pass (the host scene item the node stands for).
    void SetHostObject(const Halvex::CRef& object) { mHostObject = object; }
    Halvex::CRef GetHostObject() const { return mHostObject; }
    Halvex::Scene GetHostScene() const { return mHostScene; }
    void SetHostScene(const Halvex::Scene& scene) { mHostScene = scene; }

    ObjectConverter* GetConverter() const { return mConverter.get(); }

    bool IsZeroLengthBone() const { return mZeroLengthBone; }
    // The current take is the default one and has not been built: nothing in the file reached
    // it, so it holds no keys, and building it only to find none would weigh on large scenes.
    bool CurrentTakeUnbuilt() const { return IsDefaultTakePending() && GetCurrentTakeNodeIndex() == 0; }
    void SetZeroLengthBone(bool flag) { mZeroLengthBone = flag; }
    bool IsCreatedByPlugin() const { return mCreatedByPlugin; }
    void SetCreatedByPlugin(bool flag) { mCreatedByPlugin = flag; }
    bool IsEffector() const { return mIsEffector; }
    void SetEffector(bool flag) { mIsEffector = flag; }
    bool IsRemappedChainElement() const { return mRemappedChainElement; }
    void SetRemappedChainElement(bool flag) { mRemappedChainElement = flag; }
    PluginNode* GetFileParent() const { return mEffectorReference; }
    void SetFileParent(PluginNode* node) { mEffectorReference = node; }
    KVizUserNotification* GetUserNotification() const { return mUserNotification; }
    void SetUserNotification(KVizUserNotification* notification) { mUserNotification = notification; }

    // Renames the bound host object to the host form of the node's name.
    void RenameHostObject();

    // The host object's limits and rotation order onto the node, its pivots onto pivot set 0's
    // geometric transform; and the node's limits and rotation order back to the host object
    // (plugin_node_limits.cpp).
    void ExportLimits();
    void ExportPivots();
    // The same from the node's host object as read by kinematics: the export walk reads a node's
    // limits and pivots through one reading of its local state.
    void ExportLimits(const KinematicsConverter& kinematics);
    void ExportPivots(const KinematicsConverter& kinematics);
    void ImportLimits();

    // Raised by every SetHostRef of any node, so that host-object indexes know to catch up.
    static unsigned BindingGeneration();
    // The node bound at that generation (the one SetHostRef raised it to); null when it is no
    // longer recorded (the record keeps the latest bindings only).
    static PluginNode* BoundAt(unsigned generation);

    // Fields the passes read and write directly. The members go pointers first, then the
    // switches side by side: every exported object has a node, and a node that fits in 1 KB
    // leaves the export less fresh memory to touch.
    PluginNode* mEffectorReference = nullptr;
    // Null until the passes store the manager's notification; every use checks it.
    KVizUserNotification* mUserNotification = nullptr;
    bool mSkipEffectorHandling = false;
    bool mClosedInU = false;
    bool mClosedInV = false;

protected:
    PluginNode(KVizSdkManagerBase* manager, const char* name);
    ~PluginNode() override;

private:
    friend class ObjectConverter;

    Halvex::CRef mHostRef;
    Halvex::CRef mHostObject;
    Halvex::Scene mHostScene;
    // The converter attached to the node; the node owns it (an attached converter replaces the
    // one before, which is deleted).
    std::unique_ptr<ObjectConverter> mConverter;
    bool mHasHostObject = false;
    bool mHostObjectKept = false;
    bool mZeroLengthBone = false;
    bool mCreatedByPlugin = false;
    bool mIsEffector = false;
    bool mRemappedChainElement = false;
};

// Pivot set 0's geometric translation, rotation and scaling of any node (plugin_node_limits.cpp).
void SetGeometricTransform(KVizNode& node, const KVizVec4& translation, const KVizVec4& rotation,
                           const KVizVec4& scaling);
