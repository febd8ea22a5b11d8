// The layer container and the geometry base: layers found by kind, the materials and textures of
// a layer in every reference mode, scenes handed on to them, control points and normals, and
// counts and indexes from a hostile file refused without a crash.
#include <gtest/gtest.h>

#include <climits>

#include "scene/kviz_geometry.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

// The helpers create objects through the fixture's manager and check them at once, so a failed
// creation is reported where it happens.
class KVizLayerContainerTest : public KVizGeometryTestBase {
protected:
    KVizSurfaceMaterial* Material(const char* name) {
        // The material is made as a Lambert and handed out as its base type, which is what the
        // layer calls take.
        KVizSurfaceMaterial* material = KVizSurfaceLambert::Create(mManager.get(), name);
        EXPECT_NE(material, nullptr);
        return material;
    }
    KVizTexture* Texture(const char* name) {
        KVizTexture* texture = KVizTexture::Create(mManager.get(), name);
        EXPECT_NE(texture, nullptr);
        return texture;
    }
};

TEST_F(KVizLayerContainerTest, AddingToALaterLayerCreatesTheLayersBefore) {
    KVizMesh* mesh = Mesh();
    KVizSurfaceMaterial* red = Material("red");
    // AddMaterial returns the place within the layer, not the layer index, so the first material
    // of layer 2 gets 0. Layers 0 and 1 come into being on the way, which makes three.
    EXPECT_EQ(mesh->AddMaterial(red, 2), 0);
    EXPECT_EQ(mesh->GetLayerCount(), 3);
    // A material already in the layer is refused with -1. Textures differ: adding one again
    // returns the place it already has.
    EXPECT_EQ(mesh->AddMaterial(red, 2), -1);
    EXPECT_EQ(mesh->AddMaterial(Material("blue"), 2), 1);
    EXPECT_EQ(mesh->GetMaterialCount(2), 2);
    EXPECT_EQ(mesh->GetMaterialIndex("blue", 2), 1);
    // Names are matched with their case, and a null name matches nothing.
    EXPECT_EQ(mesh->GetMaterialIndex("Blue", 2), -1);
    EXPECT_EQ(mesh->GetMaterialIndex(nullptr, 2), -1);
    EXPECT_EQ(mesh->GetMaterial(0, 2), red);
    EXPECT_EQ(mesh->GetMaterial(2, 2), nullptr);
    // Layer 1 exists but has no material element, which reads as null just like a place past the
    // end.
    EXPECT_EQ(mesh->GetMaterial(0, 1), nullptr);
    // Layers are counted, not materials: layer 2 holds two materials and still counts once.
    EXPECT_EQ(mesh->GetLayerTypeCount(KVizLayerElement::eMaterial), 1);
    // The first argument is a rank among the layers that have the kind. Rank 0 is layer 2 here,
    // and rank 1 has no layer, so it gives -1.
    EXPECT_EQ(mesh->GetLayerIndexOfType(0, KVizLayerElement::eMaterial), 2);
    EXPECT_EQ(mesh->GetLayerIndexOfType(1, KVizLayerElement::eMaterial), -1);
    EXPECT_EQ(mesh->GetLayerOfType(0, KVizLayerElement::eMaterial), mesh->GetLayer(2));

    KVizTexture* wood = Texture("wood");
    EXPECT_EQ(mesh->AddTexture(wood, 0, KVizLayerElement::eBumpTexture), 0);
    EXPECT_EQ(mesh->AddTexture(Texture("stone"), 0, KVizLayerElement::eBumpTexture), 1);
    // The second add of the same texture finds it at 0 and leaves the count at 2.
    EXPECT_EQ(mesh->AddTexture(wood, 0, KVizLayerElement::eBumpTexture), 0);
    EXPECT_EQ(mesh->GetTextureCount(0, KVizLayerElement::eBumpTexture), 2);
    // Each channel has its own element, so bump textures do not show up as diffuse ones.
    EXPECT_EQ(mesh->GetTextureCount(0, KVizLayerElement::eDiffuseTexture), 0);
    EXPECT_EQ(mesh->GetTextureIndex("stone", 0, KVizLayerElement::eBumpTexture), 1);
    EXPECT_EQ(mesh->GetLayer(0)->GetBumpTextures()->GetChannelDataType(), DTBump);

    // With the UV flag the layers are counted by their UV element of the channel.
    EXPECT_EQ(mesh->GetLayerTypeCount(KVizLayerElement::eBumpTexture), 1);
    EXPECT_EQ(mesh->GetLayerTypeCount(KVizLayerElement::eBumpTexture, true), 0);
    // The UV element goes into layer 1 while the bump textures sit in layer 0, so an answer of 1
    // can only come from looking at UVs.
    mesh->GetLayer(1)->SetUVs(mManager->CreateLayerElementUV(""), KVizLayerElement::eBumpTexture);
    EXPECT_EQ(mesh->GetLayerTypeCount(KVizLayerElement::eBumpTexture, true), 1);
    EXPECT_EQ(mesh->GetLayerIndexOfType(0, KVizLayerElement::eBumpTexture, true), 1);
    EXPECT_EQ(mesh->GetLayerIndexOfType(-1, KVizLayerElement::eBumpTexture, true), -1);
}

TEST_F(KVizLayerContainerTest, HostileLayerIndexesAreRefused) {
    KVizMesh* mesh = Mesh();
    // The limit itself is refused too. An accepted index creates the layers before it, so a huge
    // one has to be turned down before anything is created.
    for (int layer : {-1, INT_MIN, INT_MAX, kVizMaxLayerCount}) {
        EXPECT_EQ(mesh->AddMaterial(Material("m"), layer), -1) << layer;
        EXPECT_EQ(mesh->AddTexture(Texture("t"), layer), -1) << layer;
        EXPECT_EQ(mesh->GetLayer(layer), nullptr);
        EXPECT_EQ(mesh->GetMaterialCount(layer), 0);
        EXPECT_EQ(mesh->GetMaterial(0, layer), nullptr);
        EXPECT_EQ(mesh->GetTextureIndex("t", layer), -1);
    }
    // The refused calls left no layers behind.
    EXPECT_EQ(mesh->GetLayerCount(), 0);
    // Layer 0 is fine here; 7 is refused as a texture channel.
    EXPECT_EQ(mesh->AddTexture(Texture("t"), 0, 7), -1);
    EXPECT_EQ(mesh->AddMaterial(nullptr, 0), -1);
}

// One run of the index mode test: how many materials the node has, and how many the mesh should
// then report.
struct IndexModeCase {
    int mNodeMaterials;
    int mExpectedCount;
};

TEST_F(KVizLayerContainerTest, IndexModeCountsDistinctIndicesUpToTheNodesMaterials) {
    // The index entries 2, 2, 0 hold two distinct values. With five node materials the count is 2;
    // with one node material the count is held down to 1.
    for (const IndexModeCase& c : {IndexModeCase{5, 2}, IndexModeCase{1, 1}}) {
        KVizMesh* mesh = Mesh();
        KVizNode* node = Node("n");
        for (int i = 0; i < c.mNodeMaterials; ++i) node->ConnectSrcObject(Material("m"));
        // Creates layer 0 and its material element. In index mode this direct material is not
        // counted and not returned.
        mesh->AddMaterial(Material("direct"), 0);
        KVizLayerElementMaterial* element = mesh->GetLayer(0)->GetMaterials();
        element->SetReferenceMode(KVizLayerElement::eIndex);
        for (int index : {2, 2, 0}) element->GetIndexArray().Add(index);
        // In index mode the materials are the node's, so a mesh without a node has none, whatever
        // its index array holds.
        EXPECT_EQ(mesh->GetMaterialCount(0), 0) << "no node yet";
        ASSERT_TRUE(node->ConnectSrcObject(mesh));
        ASSERT_EQ(mesh->GetNode(), node);
        EXPECT_EQ(mesh->GetMaterialCount(0), c.mExpectedCount);
        // The place is looked up directly in the node's materials. It does not go through the
        // index array, whose first entry is 2.
        EXPECT_EQ(mesh->GetMaterial(0, 0), node->GetSrcObject(KVizSurfaceMaterial::ClassId, 0));
        EXPECT_EQ(mesh->GetMaterial(c.mNodeMaterials, 0), nullptr);
    }
}

TEST_F(KVizLayerContainerTest, JoiningASceneBringsTheLayersMaterialsAndTextures) {
    KVizScene* first = KVizScene::Create(mManager.get(), "first");
    KVizScene* second = KVizScene::Create(mManager.get(), "second");
    KVizMesh* mesh = Mesh();
    KVizSurfaceMaterial* material = Material("m");
    KVizTexture* normalMap = Texture("nm");
    KVizTexture* indexed = Texture("indexed");
    mesh->AddMaterial(material, 1);
    mesh->AddTexture(normalMap, 0, KVizLayerElement::eNormalMapTexture);
    mesh->AddTexture(indexed, 0, KVizLayerElement::eSpecularTexture);
    // In index mode an element's own direct entries are not used, so this texture must not be
    // taken into the scene with the others.
    mesh->GetLayer(0)->GetSpecularTextures()->SetReferenceMode(KVizLayerElement::eIndex);

    mesh->SetScene(first);
    EXPECT_EQ(mesh->GetScene(), first);
    EXPECT_EQ(material->GetScene(), first);
    EXPECT_EQ(normalMap->GetScene(), first);
    EXPECT_EQ(indexed->GetScene(), nullptr);

    mesh->SetScene(second);
    // A mesh that is in a scene does not move straight to another. It has to leave with a null
    // scene first, and then it can join the next one.
    EXPECT_EQ(mesh->GetScene(), first);
    mesh->SetScene(nullptr);
    EXPECT_EQ(mesh->GetScene(), nullptr);
    // Leaving is not passed on: the material stays in the scene that the mesh brought it into.
    EXPECT_EQ(material->GetScene(), first);

    // A material added while in a scene joins it at once.
    mesh->SetScene(second);
    // Created after the mesh joined, so only AddMaterial itself can have brought it into the
    // scene.
    KVizSurfaceMaterial* late = Material("late");
    mesh->AddMaterial(late, 0);
    EXPECT_EQ(late->GetScene(), second);
}

TEST_F(KVizLayerContainerTest, NormalsFollowTheControlPointsOrTheGivenCount) {
    KVizMesh* mesh = Mesh();
    ASSERT_TRUE(mesh->InitControlPoints(4));
    // A count of 0 means one normal for each control point. Asking for 4 with four points comes to
    // the same: mapped by control point, with four direct values.
    for (int count : {0, 4}) {
        ASSERT_TRUE(mesh->InitNormals(count));
        const KVizLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
        EXPECT_EQ(normals->GetMappingMode(), KVizLayerElement::eByControlPoint);
        EXPECT_EQ(normals->GetReferenceMode(), KVizLayerElement::eDirect);
        EXPECT_EQ(mesh->GetNormalsCount(), 4);
    }
    // Six normals do not match the four points, so they are mapped by polygon vertex and the given
    // count is kept.
    ASSERT_TRUE(mesh->InitNormals(6));
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetMappingMode(),
              KVizLayerElement::eByPolygonVertex);
    EXPECT_EQ(mesh->GetNormalsCount(), 6);
    EXPECT_EQ(mesh->GetNormals()[5], KVizVec4());
}

TEST_F(KVizLayerContainerTest, SetControlPointAtGrowsBothArrays) {
    KVizMesh* mesh = Mesh();
    mesh->InitControlPoints(3);
    // The call sets a point and a normal together, so it fails until InitNormals has made the
    // element for the normals.
    EXPECT_FALSE(mesh->SetControlPointAt(KVizVec4(1, 1, 1), KVizVec4(0, 0, 1), 0))
        << "no normals element yet";
    mesh->InitNormals();
    // Writing at index 10 grows both arrays from 3 to 11 items.
    ASSERT_TRUE(mesh->SetControlPointAt(KVizVec4(1, 2, 3), KVizVec4(0, 1, 0), 10));
    EXPECT_EQ(mesh->GetControlPointsCount(), 11);
    EXPECT_EQ(mesh->GetNormalsCount(), 11);
    // Places 3 to 9 were skipped over by the growth and must hold default values, not leftover
    // memory.
    for (int i = 3; i < 10; ++i) EXPECT_EQ(mesh->GetControlPoints()[i], KVizVec4()) << i;
    EXPECT_EQ(mesh->GetControlPointAt(10), KVizVec4(1, 2, 3));
    EXPECT_EQ(mesh->GetNormals()[10], KVizVec4(0, 1, 0));
}

TEST_F(KVizLayerContainerTest, HostileCountsAndIndexesAskForNoMemory) {
    KVizMesh* mesh = Mesh();
    mesh->InitControlPoints(3);
    mesh->InitNormals();
    // With three points the first index refused for its size is 2 * 3 + 65536 = 65542. INT_MAX is
    // here because the count it needs, index + 1, would overflow an int.
    for (int index : {-1, INT_MIN, INT_MAX, INT_MAX - 1, 1 << 30, 2 * 3 + 65536}) {
        EXPECT_FALSE(mesh->SetControlPointAt(KVizVec4(), KVizVec4(), index)) << index;
    }
    // None of the refused calls changed the array.
    EXPECT_EQ(mesh->GetControlPointsCount(), 3);
    // Up to the points held again plus 65536 is still taken as meant.
    EXPECT_TRUE(mesh->SetControlPointAt(KVizVec4(), KVizVec4(), 2 * 3 + 65535));
    for (int count : {-1, INT_MIN, INT_MAX, kVizMaxGeometryItems + 1}) {
        // A refused count does not keep the old points: the mesh holds many from the step before,
        // and none after the first failure.
        EXPECT_FALSE(mesh->InitControlPoints(count)) << count;
        EXPECT_EQ(mesh->GetControlPointsCount(), 0);
    }
    // Reading outside the array gives a default vector.
    EXPECT_EQ(mesh->GetControlPointAt(-1), KVizVec4());
}

TEST_F(KVizLayerContainerTest, CopiedLayersShareNoElement) {
    KVizMesh* source = Mesh("source");
    source->InitControlPoints(2);
    source->InitNormals();
    // InitNormals already made layer 0, so the new layer is layer 1, and the material goes there.
    source->CreateLayer();
    source->AddMaterial(Material("m"), 1);
    KVizMesh* target = Mesh("target");
    // Gives the target something of its own in layer 0, which the copy must remove.
    target->AddMaterial(Material("old"), 0);
    ASSERT_TRUE(target->CopyLayers(*source));
    ASSERT_EQ(target->GetLayerCount(), 2);
    EXPECT_NE(target->GetLayer(0)->GetNormals(), source->GetLayer(0)->GetNormals());
    EXPECT_EQ(target->GetLayer(0)->GetMaterials(), nullptr);
    // Elements are duplicated, but the materials they refer to are shared by pointer.
    EXPECT_EQ(target->GetMaterial(0, 1), source->GetMaterial(0, 1));
    // A null entry counts as a place, so the copy goes to 2 while the source stays at 1.
    target->GetLayer(1)->GetMaterials()->AddDirect(nullptr);
    EXPECT_EQ(source->GetMaterialCount(1), 1);
    EXPECT_EQ(target->GetMaterialCount(1), 2);
}

// A destroyed material or texture leaves no pointer behind in any layer element: the place it
// had reads as empty, whether it was destroyed alone or along with the scene it belonged to, and
// in copied layers too.
TEST_F(KVizLayerContainerTest, DestroyedMaterialsAndTexturesLeaveNoPointerBehind) {
    // Both ways of destruction run through the same checks below.
    for (bool withTheScene : {false, true}) {
        SCOPED_TRACE(withTheScene);
        KVizScene* scene = KVizScene::Create(mManager.get(), "scene");
        KVizMesh* mesh = Mesh();
        KVizSurfaceMaterial* gone = Material("gone");
        KVizSurfaceMaterial* kept = Material("kept");
        KVizTexture* goneTexture = Texture("goneTexture");
        ASSERT_EQ(mesh->AddMaterial(gone, 0), 0);
        ASSERT_EQ(mesh->AddMaterial(kept, 0), 1);
        ASSERT_EQ(mesh->AddTexture(goneTexture, 0, KVizLayerElement::eDiffuseTexture), 0);
        // Copied before anything is destroyed, so the copy holds pointers of its own that must be
        // cleared as well.
        KVizMesh* copy = Mesh("copy");
        ASSERT_TRUE(copy->CopyLayers(*mesh));
        if (withTheScene) {
            // Members of the scene, while the meshes are not.
            ASSERT_TRUE(scene->ConnectSrcObject(gone));
            ASSERT_TRUE(scene->ConnectSrcObject(goneTexture));
            // Takes the connected material and texture down with the scene. The meshes are not
            // connected to it and live on to be checked.
            scene->Destroy(true, false);
        } else {
            gone->Destroy();
            goneTexture->Destroy();
            scene->Destroy();
        }
        // Joining a scene hands it to what the layers hold.
        KVizScene* next = KVizScene::Create(mManager.get(), "next");
        for (KVizMesh* holder : {mesh, copy}) {
            SCOPED_TRACE(holder->GetName());
            // The place is emptied, not removed. Otherwise "kept" would slide from 1 to 0 and
            // index entries that refer to it would point at the wrong material.
            EXPECT_EQ(holder->GetMaterialCount(0), 2);
            EXPECT_EQ(holder->GetMaterial(0, 0), nullptr);
            EXPECT_EQ(holder->GetMaterial(1, 0), kept);
            // The search by name has to step over the empty place and still find "kept" behind it.
            EXPECT_EQ(holder->GetMaterialIndex("gone", 0), -1);
            EXPECT_EQ(holder->GetMaterialIndex("kept", 0), 1);
            EXPECT_EQ(holder->GetTexture(0, 0, KVizLayerElement::eDiffuseTexture), nullptr);
            EXPECT_EQ(holder->GetTextureIndex("goneTexture", 0), -1);
            // SetScene visits the materials and textures in the layers, so a pointer left to a
            // destroyed object would be followed here.
            holder->SetScene(next);
            EXPECT_EQ(kept->GetScene(), next);
        }
        next->Destroy();
    }
}

}  // namespace
