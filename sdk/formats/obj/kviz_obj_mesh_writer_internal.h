#pragma once
// One mesh node written as one group of an OBJ file: its points in world coordinates (posed by
// its shapes and skin when asked), its texture coordinates and normals, and its faces with the
// "usemtl" statements of their materials. The mesh itself is not changed.

#include "core/support/kstring.h"

class KVizMesh;
class KVizNode;
class KVizSurfaceMaterial;
class KVizTexture;
class ObjMaterialWriter;
class ObjTextOut;

// The number the next "v", "vt" and "vn" line of the file gets.
struct ObjElementNumbers {
    long long mPosition = 1;
    long long mTextureCoordinate = 1;
    long long mNormal = 1;
};

struct ObjMeshWriterSettings {
    // Null when no mesh of the file has materials: no "usemtl" is written then.
    ObjMaterialWriter* mMaterials = nullptr;
    KVizSurfaceMaterial* mDefaultMaterial = nullptr;
    bool mDeformation = true;
};

class ObjMeshWriter {
public:
    ObjMeshWriter(ObjTextOut& out, ObjElementNumbers& numbers,
                  const ObjMeshWriterSettings& settings, KString& info)
        : mOut(out), mNumbers(numbers), mSettings(settings), mInfo(info) {}

    void Write(KVizNode* node, KVizMesh* mesh);

private:
    struct Mesh;

    void WriteTextureCoordinates(Mesh& mesh);
    void WriteNormals(Mesh& mesh);
    void WriteMeshMaterial(Mesh& mesh);
    void WriteFaces(Mesh& mesh);
    void UseMaterial(KVizSurfaceMaterial* material, KVizTexture* texture, bool replaceBlank);

    ObjTextOut& mOut;
    ObjElementNumbers& mNumbers;
    ObjMeshWriterSettings mSettings;
    KString& mInfo;
    bool mReportedBadPolygons = false;
};
