#pragma once
// KVizLayerElementFactory: what the scene classes need of the SDK manager to make layer elements.
// The manager lives above this library: it implements the interface, and scene code reaches it
// from any KVizSdkManagerBase through KVizGetLayerElementFactory. Elements made this way belong
// to the manager until it is destroyed.

class KVizLayerElementMaterial;
class KVizLayerElementNormal;
class KVizLayerElementPolygonGroup;
class KVizLayerElementSmoothing;
class KVizLayerElementTexture;
class KVizLayerElementUV;
class KVizLayerElementUserData;
class KVizLayerElementVertexColor;
class KVizLayerElementVisibility;
class KVizSdkManagerBase;

class KVizLayerElementFactory {
public:
    // Each: a new element with the name; null when it cannot be made.
    virtual KVizLayerElementNormal* CreateLayerElementNormal(const char* name) = 0;
    virtual KVizLayerElementMaterial* CreateLayerElementMaterial(const char* name) = 0;
    virtual KVizLayerElementPolygonGroup* CreateLayerElementPolygonGroup(const char* name) = 0;
    virtual KVizLayerElementUV* CreateLayerElementUV(const char* name) = 0;
    virtual KVizLayerElementVertexColor* CreateLayerElementVertexColor(const char* name) = 0;
    virtual KVizLayerElementSmoothing* CreateLayerElementSmoothing(const char* name) = 0;
    virtual KVizLayerElementVisibility* CreateLayerElementVisibility(const char* name) = 0;
    virtual KVizLayerElementTexture* CreateLayerElementTexture(const char* name) = 0;
    // A copy of the source's columns, id and index array; null for a null source.
    virtual KVizLayerElementUserData* CopyLayerElementUserData(
        const char* name, const KVizLayerElementUserData* source) = 0;

protected:
    KVizLayerElementFactory() = default;
    ~KVizLayerElementFactory() = default;
};

// The manager's factory; null for a null manager or one that makes no layer elements.
KVizLayerElementFactory* KVizGetLayerElementFactory(KVizSdkManagerBase* manager);
