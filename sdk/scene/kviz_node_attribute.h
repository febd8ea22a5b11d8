#pragma once
// KVizNodeAttribute: the base of everything a node can carry (camera, light, skeleton, mesh...).
// An attribute says what a node is; the node says where it is. An attribute belongs to at most one
// node at a time and learns of it through the connection events: connecting it as a source of a
// node attaches it (its channels appear in every take of the node), disconnecting detaches it.

#include "core/object/kviz_class_declare.h"
#include "core/object/kviz_object.h"

class KVizColorRGBA;
class KVizNode;
class KVizTakeNode;

class KVizNodeAttribute : public KVizObject {
    TREVANE_VIZ_CLASS_DECLARE(KVizNodeAttribute, 14);

    // Codes answered by GetAttributeType; 11 and 12 belong to no class.
    enum EAttributeType {
        eUnidentified = 0,
        eNull = 1,
        eMarker = 2,
        eSkeleton = 3,
        eMesh = 4,
        eNurb = 5,
        ePatch = 6,
        eCamera = 7,
        eCameraSwitcher = 8,
        eLight = 9,
        eOpticalReference = 10,
        eNurbsCurve = 13,
        eTrimNurbsSurface = 14,
        eBoundary = 15,
        eNurbsSurface = 16
    };

    // The node the attribute is attached to; null while detached.
    KVizNode* GetNode() const { return mNode; }
    // Red, green and blue into "Color" (alpha is ignored), without value events. Nothing when the
    // mirror has no "Color" (a plain attribute's generic mirror).
    void SetColor(const KVizColorRGBA& color);

    // ---- KVizObject operations ----
    // As the source of a node: attaches after a connection, detaches after a disconnection.
    bool OnConnectionEvent(const ConnectionEvent& event) override;
    // Removes the attribute's channels from every node it is connected to, then tears down.
    void Destruct(bool recursive, bool dependents) override;
    // The owning node (null when detached): the attribute's channels live in its takes.
    KVizTakeNodeContainer* GetTakeNodeContainer() override;
    KString GetTypeName() const override;
    KStringList GetTypeNameList() const override;

    // ---- attribute operations ----
    virtual int GetAttributeType() const;
    // Records the node and builds the attribute's channels in each of its takes; answers the
    // node's take count.
    virtual int AttachToNode(KVizNode* node);
    // Removes the attribute's channels from the node's takes and forgets the node.
    virtual void DetachFromNode();
    virtual void RemoveTakeNodeCurves(KVizTakeNode* takeNode);

private:
    // This attribute's channels out of every take of the node.
    void RemoveCurvesFrom(KVizNode* node);

protected:
    KVizNodeAttribute(KVizSdkManagerBase* manager, const char* name);
    // Whether the attribute builds no channel of its own in a take (its properties may still
    // reach the node's channels by name); attaching it to a node whose default take is still
    // to be built then leaves that take as it is. Unknown: no.
    virtual bool AddsNoChannels() const { return false; }
    // An attribute's properties reach the takes through the channels built when it attaches,
    // not when they are added: their handles are made on first need, as any other's.
    bool WrapsAnimatableWhenNeeded(const KProperty* /*older*/) const override { return true; }

private:
    KVizNode* mNode = nullptr;
};
