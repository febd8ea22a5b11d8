// The scene passes around the file readers and writers: layer materials and textures between
// direct references and node positions (a write then read keeps every polygon's material), the
// texture channel order, videos for textures and gobos, the geometry passes of the writer and the
// skeleton inherit fix, over hostile indices, deep chains and loops.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "scene/kviz_geometry.h"
#include "scene/kviz_geometry_converter.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

using Names = std::vector<std::string>;
using Ints = std::vector<int>;

// In direct mode item i reads entry i of the direct array, and in index-to-direct mode it reads
// the direct entry that index i names. Index mode has no direct array to resolve it: the passes
// that run after reading take its numbers as positions among the node's sources.
constexpr auto kDirect = KVizLayerElement::eDirect;
constexpr auto kIndex = KVizLayerElement::eIndex;
constexpr auto kIndexToDirect = KVizLayerElement::eIndexToDirect;

// The texture channels in the order the passes must visit them.
const Ints kChannelOrder = {10, 11, 12, 13, 3, 14, 15, 17, 18, 19, 16, 20, 21, 22, 23};

// Holds one scene per test and builds layer elements from plain names, so that a case can be
// written as lists of strings and numbers. A name stands for one object throughout a test, which
// makes comparing names as good as comparing pointers.
class KVizScenePassesTest : public KVizGeometryTestBase {
protected:
    // The base goes first because the scene is made in the inherited mManager, and the assertion
    // stops a test from running its passes on a null scene.
    void SetUp() override {
        KVizGeometryTestBase::SetUp();
        mScene = KVizScene::Create(mManager.get(), "scene");
        ASSERT_NE(mScene, nullptr);
    }

    // A node under the scene's root carrying a new mesh.
    KVizMesh* MeshNode(const char* name) {
        // The node is under the root before the mesh is attached, so the attachment itself must
        // bring the mesh into the scene, which the last check confirms. The checks are EXPECT
        // because a fatal assertion cannot be used in a function that returns a value.
        KVizNode* node = Node(name);
        EXPECT_TRUE(mScene->GetRootNode()->AddChild(node));
        KVizMesh* mesh = Mesh(name);
        node->SetNodeAttribute(mesh);
        EXPECT_EQ(mesh->GetNode(), node);
        EXPECT_EQ(mesh->GetScene(), mScene);
        return mesh;
    }

    // Materials and textures by name, each made once per test.
    KVizSurfaceMaterial* Material(const std::string& name) {
        // The reference is to the map's own slot, which operator[] creates as null on first use,
        // so the assignment below stores the new object for later calls. Repeated names such as A,
        // B, A therefore give the same pointer twice, and meshes of different cases share their
        // materials.
        KVizSurfaceMaterial*& material = mMaterials[name];
        if (!material) material = KVizSurfaceLambert::Create(mManager.get(), name.c_str());
        EXPECT_NE(material, nullptr);
        return material;
    }
    KVizTexture* Texture(const std::string& name) {
        KVizTexture*& texture = mTextures[name];
        if (!texture) texture = KVizTexture::Create(mManager.get(), name.c_str());
        EXPECT_NE(texture, nullptr);
        return texture;
    }
    // Overloads that let the helpers below take either kind of object by name.
    KVizSurfaceMaterial* Named(const std::string& name, KVizSurfaceMaterial*) {
        // The second parameter is never read; its type alone picks the overload, so Fill can pass
        // a null pointer of the kind it wants.
        return Material(name);
    }
    KVizTexture* Named(const std::string& name, KVizTexture*) { return Texture(name); }

    // Object appears in no parameter and cannot be deduced, so callers name both template
    // arguments. Old contents are dropped first, and the indices go in unchecked, which is how
    // negative and huge values reach the passes.
    template <class Element, class Object>
    void Fill(Element* element, KVizLayerElement::EReferenceMode mode, const Names& direct,
              const Ints& indices) {
        element->SetReferenceMode(mode);
        element->GetDirectArray().Empty();
        for (const std::string& name : direct) {
            element->AddDirect(Named(name, static_cast<Object*>(nullptr)));
        }
        element->GetIndexArray().Clear();
        for (int index : indices) element->GetIndexArray().Add(index);
    }
    // Each call adds a layer of its own, so a second call on the same mesh gives it a second
    // material layer instead of replacing the first element.
    KVizLayerElementMaterial* MaterialElement(KVizMesh* mesh, KVizLayerElement::EReferenceMode mode,
                                              const Names& direct, const Ints& indices) {
        KVizLayerElementMaterial* element = mManager->CreateLayerElementMaterial("");
        mesh->GetLayer(mesh->CreateLayer())->SetMaterials(element);
        Fill<KVizLayerElementMaterial, KVizSurfaceMaterial>(element, mode, direct, indices);
        return element;
    }
    KVizLayerElementTexture* TextureElement(KVizMesh* mesh, int channel,
                                            KVizLayerElement::EReferenceMode mode,
                                            const Names& direct, const Ints& indices) {
        KVizLayerElementTexture* element = mManager->CreateLayerElementTexture("");
        // Texture elements share layer 0, one per channel, so a layer is made only when the mesh
        // has none. A second call for the same channel would take the place of the first element.
        if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
        mesh->GetLayer(0)->SetTextures(channel, element);
        Fill<KVizLayerElementTexture, KVizTexture>(element, mode, direct, indices);
        return element;
    }
    // The order of the names matters: it becomes the order of the node's sources, and the passes
    // use positions in that order as indices. A failed assertion leaves only this helper, not the
    // test that called it.
    void ConnectToNode(KVizNode* node, const Names& materials) {
        for (const std::string& name : materials)
            ASSERT_TRUE(node->ConnectSrcObject(Material(name)));
    }
    void ConnectTexturesToNode(KVizNode* node, const Names& textures) {
        for (const std::string& name : textures) ASSERT_TRUE(node->ConnectSrcObject(Texture(name)));
    }

    template <class Element>
    static Names DirectNames(const Element* element) {
        Names names;
        for (int i = 0; i < element->GetDirectCount(); ++i) {
            // A null entry is written out as a word so that it differs from an entry that is
            // absent, which would shorten the list.
            names.push_back(element->GetDirectAt(i) ? element->GetDirectAt(i)->GetName() : "null");
        }
        return names;
    }
    static Ints Indices(const KVizLayerElement* element) {
        const KArrayTemplate<int>& array = element->GetIndexArray();
        return Ints(array.GetArray(), array.GetArray() + array.GetCount());
    }
    // Positions count within one class: a node with materials and textures numbers each kind from
    // 0, and these are the numbers that the layer indices hold after the connect passes.
    static Names SourceNames(const KVizNode* node, KClassId classId) {
        Names names;
        for (int i = 0; i < node->GetSrcObjectCount(classId); ++i) {
            names.push_back(node->GetSrcObject(classId, i)->GetName());
        }
        return names;
    }
    // What each mapped item reads, "-" where it reads nothing.
    template <class Element>
    static Names MappedNames(const Element* element, int items) {
        Names names;
        for (int i = 0; i < items; ++i) {
            // The type is taken from the element, a material or a texture pointer, because
            // GetMappedValue fills in a variable of that type. Reading through mode and indices
            // makes the result independent of how the arrays are ordered, so it can be compared
            // before and after a pass that rewrites them.
            decltype(element->GetDirectAt(0)) value = nullptr;
            names.push_back(element->GetMappedValue(i, value) && value ? value->GetName() : "-");
        }
        return names;
    }

    KVizScene* mScene = nullptr;
    // Filled on demand by Material(). The test framework builds a new object of this class for
    // each test, so no pointer outlives the manager it came from by way of this map.
    std::map<std::string, KVizSurfaceMaterial*> mMaterials;
    std::map<std::string, KVizTexture*> mTextures;
};

// ---- before writing: materials and textures connected, indices as node positions ----

struct ConnectCase {
    // Used both for the trace and as the name of the mesh and its node.
    const char* what;
    Names connectedBefore;  // the node's materials before the pass
    KVizLayerElement::EReferenceMode mode;
    Names direct;
    Ints indices;
    // What was connected before keeps its place; materials the node lacked follow in the order of
    // the direct array.
    Names expectedSources;
    KVizLayerElement::EReferenceMode expectedMode;
    Names expectedDirect;
    // Positions among the node's materials after the pass, with -1 for an index that named no
    // entry of the element's direct array.
    Ints expectedIndices;
};

// The pass connects missing materials to the node, makes the direct array a copy of the node's
// list and translates the indices. With the node at C, B and direct A, B, C, material A is
// appended as position 2, so A, B, C become 2, 1, 0 and the indices 0 1 2 2 0 become 2 1 0 0 2. A
// direct element gets its index array here: A, B, A on a node holding B gives 1 0 1.
TEST_F(KVizScenePassesTest, ConnectLayerMaterialsToNodesCases) {
    const ConnectCase cases[] = {
        {"direct, three materials, fresh node",
         {},
         kDirect,
         {"A", "B", "C"},
         {},
         {"A", "B", "C"},
         kIndexToDirect,
         {"A", "B", "C"},
         {0, 1, 2}},
        {"an index past two materials",
         {},
         kIndexToDirect,
         {"A", "B"},
         {0, 5, 1},
         {"A", "B"},
         kIndexToDirect,
         {"A", "B"},
         {0, -1, 1}},
        {"negative and huge indices",
         {},
         kIndexToDirect,
         {"A", "B"},
         {-1, INT_MIN, INT_MAX, 2, 1, -7},
         {"A", "B"},
         kIndexToDirect,
         {"A", "B"},
         {-1, -1, -1, -1, 1, -1}},
        {"node connected in another order: indices follow the node",
         {"C", "B"},
         kIndexToDirect,
         {"A", "B", "C"},
         {0, 1, 2, 2, 0},
         {"C", "B", "A"},
         kIndexToDirect,
         {"C", "B", "A"},
         {2, 1, 0, 0, 2}},
        {"direct with a repeated material",
         {"B"},
         kDirect,
         {"A", "B", "A"},
         {},
         {"B", "A"},
         kIndexToDirect,
         {"B", "A"},
         {1, 0, 1}},
        {"index mode is left alone", {}, kIndex, {"A"}, {3, -2, 0}, {}, kIndex, {"A"}, {3, -2, 0}},
        {"already the node's materials in its order",
         {"A", "B"},
         kIndexToDirect,
         {"A", "B"},
         {1, 0, 2, -3, 1},
         {"A", "B"},
         kIndexToDirect,
         {"A", "B"},
         {1, 0, -1, -1, 1}},
        {"the node has a material more than the element lists",
         {"A", "B", "C"},
         kIndexToDirect,
         {"A", "B"},
         {1, 0},
         {"A", "B", "C"},
         kIndexToDirect,
         {"A", "B", "C"},
         {1, 0}},
    };
    // Meshes of earlier cases stay in the scene, so each run of the pass also visits them again.
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.what);
        KVizMesh* mesh = MeshNode(c.what);
        KVizNode* node = mesh->GetNode();
        ConnectToNode(node, c.connectedBefore);
        KVizLayerElementMaterial* element = MaterialElement(mesh, c.mode, c.direct, c.indices);
        mScene->ConnectLayerMaterialsToNodes();
        EXPECT_EQ(SourceNames(node, KVizSurfaceMaterial::ClassId), c.expectedSources);
        EXPECT_EQ(element->GetReferenceMode(), c.expectedMode);
        EXPECT_EQ(DirectNames(element), c.expectedDirect);
        EXPECT_EQ(Indices(element), c.expectedIndices);
        // A second run (or the same element shared by another layer) changes nothing more.
        mScene->ConnectLayerMaterialsToNodes();
        EXPECT_EQ(DirectNames(element), c.expectedDirect);
        EXPECT_EQ(Indices(element), c.expectedIndices);
    }
}

TEST_F(KVizScenePassesTest, ConnectKeepsWhatEachItemReadsAndSkipsUnattachedGeometry) {
    KVizMesh* mesh = MeshNode("mesh");
    ConnectToNode(mesh->GetNode(), {"C", "A"});
    // The node starts as C, A and gains B as position 2, so A, B, C translate to 1, 2, 0. The
    // indices 2 1 0 1 9 thus become 0 2 1 2 -1, the 9 being past the three direct entries.
    KVizLayerElementMaterial* element =
        MaterialElement(mesh, kIndexToDirect, {"A", "B", "C"}, {2, 1, 0, 1, 9});
    // A layer sharing the element and a second material layer.
    mesh->GetLayer(mesh->CreateLayer())->SetMaterials(element);
    // D must come after the first layer's materials: C, A and B hold positions 0 to 2, so its
    // single item gets index 3.
    KVizLayerElementMaterial* second = MaterialElement(mesh, kDirect, {"D"}, {});
    // Reads C, B, A, B and a dash for the index 9. The numbers may change in the pass but these
    // readings may not.
    const Names before = MappedNames(element, 5);
    mScene->ConnectLayerMaterialsToNodes();
    EXPECT_EQ(MappedNames(element, 5), before);
    EXPECT_EQ(SourceNames(mesh->GetNode(), KVizSurfaceMaterial::ClassId),
              (Names{"C", "A", "B", "D"}));
    EXPECT_EQ(Indices(element), (Ints{0, 2, 1, 2, -1}));
    EXPECT_EQ(Indices(second), (Ints{3}));
    EXPECT_EQ(MappedNames(second, 1), (Names{"D"}));

    // A geometry of the scene that no node carries is not touched.
    KVizMesh* loose = Mesh("loose");
    // Connected to the scene directly, the mesh is a member that the passes can meet, but it has
    // no node whose sources could give its indices a meaning.
    ASSERT_TRUE(mScene->ConnectSrcObject(loose));
    KVizLayerElementMaterial* looseElement = MaterialElement(loose, kDirect, {"A"}, {});
    mScene->ConnectLayerMaterialsToNodes();
    mScene->ConnectLayerTexturesToNodes();
    EXPECT_EQ(looseElement->GetReferenceMode(), kDirect);
    EXPECT_TRUE(Indices(looseElement).empty());
}

TEST_F(KVizScenePassesTest, TexturesAreConnectedInChannelOrder) {
    KVizMesh* mesh = MeshNode("mesh");
    // Elements added in the reverse of the order the pass must follow, one texture each, all
    // with an index 0 and one with an index past its single texture.
    for (auto channel = kChannelOrder.rbegin(); channel != kChannelOrder.rend(); ++channel) {
        const std::string name = "t" + std::to_string(*channel);
        TextureElement(mesh, *channel, kIndexToDirect, {name}, {0, *channel == 3 ? 4 : 0});
    }
    mScene->ConnectLayerTexturesToNodes();
    Names expected;
    for (int channel : kChannelOrder) expected.push_back("t" + std::to_string(channel));
    EXPECT_EQ(SourceNames(mesh->GetNode(), KVizTexture::ClassId), expected);
    for (std::size_t i = 0; i < kChannelOrder.size(); ++i) {
        const int channel = kChannelOrder[i];
        SCOPED_TRACE(channel);
        const KVizLayerElementTexture* element = mesh->GetLayer(0)->GetTextures(channel);
        // The texture of the i-th visited channel is the i-th one connected, so its index 0
        // becomes i. Channel 3 is visited fifth and gets 4. Its second index was already 4, but
        // that counts against its one-entry direct array, so it must turn into -1 and not survive
        // as a node position that happens to be valid.
        EXPECT_EQ(Indices(element),
                  (Ints{static_cast<int>(i), channel == 3 ? -1 : static_cast<int>(i)}));
        EXPECT_EQ(MappedNames(element, 1), (Names{expected[i]}));
    }
}

// ---- after reading: node positions back into direct references ----

struct FillCase {
    // One table serves materials and textures: the names are made into whichever kind the test at
    // hand connects.
    const char* what;
    Names nodeSources;
    KVizLayerElement::EReferenceMode mode;
    Names direct;
    Ints indices;
    KVizLayerElement::EReferenceMode expectedMode;
    Names expectedDirect;
    Ints expectedIndices;
};

// Indices are read as node positions even in index-to-direct mode, and each source is added to the
// direct array when first named. Over A, B the indices 1 0 meet B first, giving direct B, A and
// indices 0 1. Sources that no index names are left out, and positions outside the node's list
// become -1. In direct mode the count of entries present is the starting position: with B held and
// sources A, B, C, the sources from position 1 on are appended, giving B, B, C.
const FillCase kFillCases[] = {
    {"index mode, 1 0 over A B",
     {"A", "B"},
     kIndex,
     {},
     {1, 0},
     kIndexToDirect,
     {"B", "A"},
     {0, 1}},
    {"index-to-direct appends what the direct array lacks",
     {"A", "B"},
     kIndexToDirect,
     {"B"},
     {0, 1, 1, 0},
     kIndexToDirect,
     {"B", "A"},
     {1, 0, 0, 1}},
    {"entries naming no source of the node",
     {"A", "B"},
     kIndex,
     {},
     {2, -1, INT_MIN, INT_MAX, 1, 99},
     kIndexToDirect,
     {"B"},
     {-1, -1, -1, -1, 0, -1}},
    {"a node without sources", {}, kIndexToDirect, {}, {0, 0}, kIndexToDirect, {}, {-1, -1}},
    {"direct takes the node's sources from where it stands",
     {"A", "B", "C"},
     kDirect,
     {"B"},
     {},
     kDirect,
     {"B", "B", "C"},
     {}},
    {"direct and empty", {"A", "B"}, kDirect, {}, {}, kDirect, {"A", "B"}, {}},
};

// Each element is checked right after its first pass, because this pass, unlike the connecting
// one, does not settle: by the rule of the table's second case, direct B, A with indices 0 1 over
// the node's A, B would become 1 0 in another run.
TEST_F(KVizScenePassesTest, FillLayerMaterialsFromNodesCases) {
    for (const FillCase& c : kFillCases) {
        SCOPED_TRACE(c.what);
        KVizMesh* mesh = MeshNode(c.what);
        ConnectToNode(mesh->GetNode(), c.nodeSources);
        KVizLayerElementMaterial* element = MaterialElement(mesh, c.mode, c.direct, c.indices);
        mScene->FillLayerMaterialsFromNodes();
        EXPECT_EQ(element->GetReferenceMode(), c.expectedMode);
        EXPECT_EQ(DirectNames(element), c.expectedDirect);
        EXPECT_EQ(Indices(element), c.expectedIndices);
    }
}

TEST_F(KVizScenePassesTest, FillLayerTexturesFromNodesFillsDirectElementsOfDiffuseOnly) {
    for (const FillCase& c : kFillCases) {
        for (int channel : kChannelOrder) {
            SCOPED_TRACE(std::string(c.what) + ", channel " + std::to_string(channel));
            KVizMesh* mesh = MeshNode(c.what);
            ConnectTexturesToNode(mesh->GetNode(), c.nodeSources);
            KVizLayerElementTexture* element =
                TextureElement(mesh, channel, c.mode, c.direct, c.indices);
            mScene->FillLayerTexturesFromNodes();
            // Only direct mode depends on the channel. On channel 3 the node's textures are
            // appended, elsewhere the direct array stays as it was; the two indexed modes are
            // resolved alike on the whole list of channels.
            const bool unchanged = c.mode == kDirect && channel != 3;
            EXPECT_EQ(element->GetReferenceMode(), c.expectedMode);
            EXPECT_EQ(DirectNames(element), unchanged ? c.direct : c.expectedDirect);
            EXPECT_EQ(Indices(element), c.expectedIndices);
        }
    }
}

// ---- a write and a read back keep every polygon's material and texture ----

TEST_F(KVizScenePassesTest, ConnectThenFillKeepsEachPolygonsMaterialAndTexture) {
    KVizMesh* mesh = MeshNode("mesh");
    KVizNode* node = mesh->GetNode();
    // The node lists its materials and textures in another order than the elements do.
    ConnectToNode(node, {"C", "A"});
    ConnectTexturesToNode(node, {"z", "x"});
    // The last two entries name nothing, one negative and one past the three direct entries. With
    // the node becoming C, A, B the written indices are 1 2 0 2 1 0 0 -1 -1, and filling from
    // those rebuilds direct A, B, C with 0 1 2 1 0 2 2 -1 -1.
    const Ints perPolygon = {0, 1, 2, 1, 0, 2, 2, -1, 7};
    const int polygons = static_cast<int>(perPolygon.size());
    KVizLayerElementMaterial* materials =
        MaterialElement(mesh, kIndexToDirect, {"A", "B", "C"}, perPolygon);
    materials->SetMappingMode(KVizLayerElement::eByPolygon);
    KVizLayerElementTexture* textures = TextureElement(mesh, KVizLayerElement::eDiffuseTexture,
                                                       kIndexToDirect, {"x", "y", "z"}, perPolygon);
    textures->SetMappingMode(KVizLayerElement::eByPolygon);
    const Names materialsBefore = MappedNames(materials, polygons);
    const Names texturesBefore = MappedNames(textures, polygons);
    // Pins the starting values, since the comparisons below would also hold if nothing could be
    // read at any time.
    ASSERT_EQ(materialsBefore, (Names{"A", "B", "C", "B", "A", "C", "C", "-", "-"}));

    mScene->ConnectLayerMaterialsToNodes();
    mScene->ConnectLayerTexturesToNodes();
    EXPECT_EQ(MappedNames(materials, polygons), materialsBefore);
    EXPECT_EQ(MappedNames(textures, polygons), texturesBefore);

    // What a file keeps: the indices and the node's sources, in order. A reader gives them back
    // with empty direct arrays.
    for (KVizLayerElement* element :
         {static_cast<KVizLayerElement*>(materials), static_cast<KVizLayerElement*>(textures)}) {
        // With the direct arrays gone, the node's source order is the only thing left that can
        // give the indices a meaning, so a wrong translation in the connect passes would show up
        // below.
        element->GetDirectArray().Empty();
        element->SetReferenceMode(kIndex);
    }
    mScene->FillLayerMaterialsFromNodes();
    mScene->FillLayerTexturesFromNodes();
    EXPECT_EQ(MappedNames(materials, polygons), materialsBefore);
    EXPECT_EQ(MappedNames(textures, polygons), texturesBefore);
}

// ---- videos ----

TEST_F(KVizScenePassesTest, EachTextureGetsOneVideoNamedAfterItsMedium) {
    // The three textures cover the choice of video: without a media name the texture's own name is
    // used, a media name takes precedence over it, and a video that is already connected is kept
    // unchanged.
    KVizTexture* plain = Texture("plain");
    plain->SetFileName("/maps/plain.png");
    plain->SetRelativeFileName("maps/plain.png");
    KVizTexture* media = Texture("withMedia");
    media->SetFileName("C:\\maps\\media.tga");
    media->SetMediaName("clip");
    KVizTexture* filmed = Texture("filmed");
    KVizVideo* existing = KVizVideo::Create(mManager.get(), "existing");
    ASSERT_TRUE(filmed->ConnectSrcObject(existing));
    for (KVizTexture* texture : {plain, media, filmed})
        ASSERT_TRUE(mScene->ConnectSrcObject(texture));
    // Counted after the textures join, so that the video already connected to one of them is not
    // mistaken for one the pass made.
    const int videosBefore = mScene->GetVideoCount();

    mScene->ConnectTextureVideos();
    struct Expected {
        KVizTexture* texture;
        const char* name;
        const char* fileName;
        const char* relativeName;
    };
    const Expected expected[] = {
        {plain, "plain", "/maps/plain.png", "maps/plain.png"},
        {media, "clip", "C:\\maps\\media.tga", ""},
        {filmed, "existing", nullptr, ""},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.texture->GetName());
        ASSERT_EQ(e.texture->GetSrcObjectCount(KVizVideo::ClassId), 1);
        auto* video = static_cast<KVizVideo*>(e.texture->GetSrcObject(KVizVideo::ClassId, 0));
        EXPECT_STREQ(video->GetName(), e.name);
        // A video that was never given a file reports null here, while its relative name is an
        // empty string, so the two need different expectations.
        if (e.fileName) {
            EXPECT_STREQ(video->GetFileName(), e.fileName);
        } else {
            EXPECT_EQ(video->GetFileName(), nullptr);
        }
        EXPECT_STREQ(video->GetRelativeFileName(), e.relativeName);
    }
    // Two videos made, and a second run makes none.
    EXPECT_EQ(mScene->GetVideoCount(), videosBefore + 2);
    mScene->ConnectTextureVideos();
    EXPECT_EQ(mScene->GetVideoCount(), videosBefore + 2);
}

// The video is named by what follows the last separator, with both kinds of slash recognised in
// one path: the mixed path ends in mixed.jpg, and a path without separators is used whole. The
// full path is kept as the file name, and the video is connected to the light's node, not to the
// light.
TEST_F(KVizScenePassesTest, LightGobosGetAVideoNamedAfterTheFile) {
    struct GoboCase {
        const char* path;
        const char* videoName;
    };
    const GoboCase cases[] = {
        {"C:\\maps\\gobo.tga", "gobo.tga"}, {"\\\\server\\share\\window.png", "window.png"},
        {"/abs/dir/spot.png", "spot.png"},  {"rel\\dir/mixed.jpg", "mixed.jpg"},
        {"plain.bmp", "plain.bmp"},
    };
    std::vector<KVizNode*> nodes;
    for (const GoboCase& c : cases) {
        KVizNode* node = Node(c.path);
        ASSERT_TRUE(mScene->GetRootNode()->AddChild(node));
        KVizLight* light = KVizLight::Create(mManager.get(), "");
        ASSERT_NE(light, nullptr);
        light->SetFileName(c.path);
        node->SetNodeAttribute(light);
        nodes.push_back(node);
    }
    KVizNode* noGobo = Node("noGobo");
    ASSERT_TRUE(mScene->GetRootNode()->AddChild(noGobo));
    // A light with no file name set must not get a video.
    noGobo->SetNodeAttribute(KVizLight::Create(mManager.get(), ""));

    mScene->ConnectTextureVideos();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        ASSERT_EQ(nodes[i]->GetSrcObjectCount(KVizVideo::ClassId), 1);
        auto* video = static_cast<KVizVideo*>(nodes[i]->GetSrcObject(KVizVideo::ClassId, 0));
        EXPECT_STREQ(video->GetName(), cases[i].videoName);
        EXPECT_STREQ(video->GetFileName(), cases[i].path);
        EXPECT_STREQ(video->GetRelativeFileName(), "");
    }
    EXPECT_EQ(noGobo->GetSrcObjectCount(KVizVideo::ClassId), 0);
    mScene->ConnectTextureVideos();
    for (KVizNode* node : nodes) EXPECT_EQ(node->GetSrcObjectCount(KVizVideo::ClassId), 1);
}

// ---- the writer's geometry passes ----

TEST_F(KVizScenePassesTest, ControlPointNormalsReplaceOnlyPolygonVertexNormals) {
    struct NormalsCase {
        const char* what;
        bool byPolygonVertex;
    };
    // Both cases must end with four normals by control point. Only the first is recomputed; the
    // second already has that mapping and must keep its values.
    for (const NormalsCase& c :
         {NormalsCase{"by polygon vertex", true}, NormalsCase{"by control point", false}}) {
        SCOPED_TRACE(c.what);
        KVizMesh* mesh = MeshNode(c.what);
        mesh->InitControlPoints(4);
        const double square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            mesh->GetControlPoints()[i] = KVizVec4(square[i][0], square[i][1], 0, 1);
        }
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
        // A normal count other than the point count maps the normals by polygon vertex.
        ASSERT_TRUE(mesh->InitNormals(c.byPolygonVertex ? 5 : 0));
        KVizVec4* normals = mesh->GetNormals();
        // Seven in each component is a marker that no unit normal can equal, so it shows whether
        // the pass wrote the normals. The bound is the mesh's own count, as the two cases allocate
        // differently.
        for (int i = 0; i < mesh->GetNormalsCount(); ++i) normals[i] = KVizVec4(7, 7, 7);
        mScene->ComputeMeshControlPointNormals();
        EXPECT_EQ(mesh->GetNormalsMappingMode(), KVizLayerElement::eByControlPoint);
        ASSERT_EQ(mesh->GetNormalsCount(), 4);
        // The square lies in the plane z = 0 and runs from (0,0) by (1,0) to (1,1). Its edges
        // (1,0,0) and (0,1,0) have the cross product (0,0,1), which is the normal at each corner.
        const KVizVec4 expected = c.byPolygonVertex ? KVizVec4(0, 0, 1) : KVizVec4(7, 7, 7);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh->GetNormals()[i], expected) << i;
    }
}

TEST_F(KVizScenePassesTest, NurbsSurfacesBecomeNurbsAndTheConverterGoes) {
    KVizMesh* mesh = MeshNode("mesh");
    std::vector<KVizNode*> surfaceNodes;
    for (const char* name : {"surface1", "surface2"}) {
        KVizNurbsSurface* surface = KVizNurbsSurface::Create(mManager.get(), name);
        ASSERT_TRUE(surface->SetOrder(2, 2));
        // Three points in one direction and two in the other make the six that are filled below
        // and counted again on the converted surface.
        ASSERT_TRUE(
            surface->InitControlPoints(3, KVizNurbsSurface::eOpen, 2, KVizNurbsSurface::eOpen));
        for (int k = 0; k < surface->GetUKnotCount(); ++k) surface->GetUKnotVector()[k] = k;
        for (int k = 0; k < surface->GetVKnotCount(); ++k) surface->GetVKnotVector()[k] = k;
        for (int i = 0; i < 6; ++i) surface->GetControlPoints()[i] = KVizVec4(i, i % 2, 0, 1);
        KVizNode* node = Node(name);
        ASSERT_TRUE(mScene->GetRootNode()->AddChild(node));
        node->SetNodeAttribute(surface);
        surfaceNodes.push_back(node);
    }
    mScene->ConvertNurbsSurfacesToNurbs();
    for (KVizNode* node : surfaceNodes) {
        SCOPED_TRACE(node->GetName());
        EXPECT_EQ(node->GetNurbsSurface(), nullptr);
        ASSERT_NE(node->GetNurb(), nullptr);
        // The converter's own tests check the exchange of directions; here the points arrive.
        EXPECT_EQ(node->GetNurb()->GetControlPointsCount(), 6);
        // The replacement is a new object, so it has to have joined the scene through its node.
        EXPECT_EQ(node->GetNurb()->GetScene(), mScene);
    }
    EXPECT_EQ(mesh->GetNode()->GetMesh(), mesh);
    // The pass works with a converter object registered in the manager; a count of zero shows that
    // none is left behind after two conversions.
    EXPECT_EQ(mManager->GetObjectCount(KVizGeometryConverter::ClassId), 0);
}

// Only the link between node and curve is examined: the nodes stay in the scene without an
// attribute and the mesh keeps its own. What becomes of the curve objects is not checked here.
TEST_F(KVizScenePassesTest, NurbsCurvesLeaveTheirNodes) {
    KVizMesh* mesh = MeshNode("mesh");
    std::vector<KVizNode*> curveNodes;
    for (const char* name : {"curve1", "curve2"}) {
        KVizNode* node = Node(name);
        ASSERT_TRUE(mScene->GetRootNode()->AddChild(node));
        node->SetNodeAttribute(KVizNurbsCurve::Create(mManager.get(), name));
        ASSERT_NE(node->GetNurbsCurve(), nullptr);
        curveNodes.push_back(node);
    }
    mScene->RemoveNurbsCurveAttributes();
    for (KVizNode* node : curveNodes) {
        EXPECT_EQ(node->GetNodeAttributeCount(), 0);
        EXPECT_EQ(node->GetNodeAttribute(), nullptr);
        EXPECT_EQ(node->GetScene(), mScene);
    }
    EXPECT_EQ(mesh->GetNode()->GetMesh(), mesh);
}

// ---- skeleton roots of old files ----

struct SkeletonCase {
    const char* name;
    const char* parent;  // null: the start node
    bool legacy;
    bool skeleton;
    int inheritType;
    int expected;
};

// The type changes from 2 to 1 only for a node below the start that is marked legacy, carries a
// skeleton, has type 2 and whose direct parent carries no skeleton. The parent alone decides:
// deepRoot changes because nullBetween has no skeleton, although oldChild above it has one.
TEST_F(KVizScenePassesTest, SkeletonRootsReadFromOldBlocksInheritRSrs) {
    const SkeletonCase cases[] = {
        {"start", nullptr, true, true, 2, 2},  // the start node itself is not examined
        {"root", "start", true, true, 2, 2},   // under a skeleton
        {"top", nullptr, true, false, 2, 2},   // no skeleton
        {"oldRoot", "top", true, true, 2, 1},
        {"oldChild", "oldRoot", true, true, 2, 2},
        {"newRoot", "top", false, true, 2, 2},
        {"otherInherit", "top", true, true, 0, 0},
        {"underNull", "otherInherit", true, true, 2, 2},
        {"nullBetween", "oldChild", true, false, 2, 2},
        {"deepRoot", "nullBetween", true, true, 2, 1},
    };
    std::map<std::string, KVizNode*> nodes;
    KVizNode* start = nullptr;
    for (const SkeletonCase& c : cases) {
        KVizNode* node = Node(c.name);
        nodes[c.name] = node;
        if (c.parent) {
            // Parents are looked up by name among the nodes made so far, so a row must come after
            // its parent's row; at() throws otherwise. The first row without a parent becomes the
            // start node, and later ones hang under it.
            ASSERT_TRUE(nodes.at(c.parent)->AddChild(node));
        } else if (!start) {
            start = node;
        } else {
            ASSERT_TRUE(start->AddChild(node));
        }
        node->SetLegacyModel(c.legacy);
        if (c.skeleton) node->SetNodeAttribute(Skeleton(c.name));
        node->SetTransformationInheritType(c.inheritType);
    }
    mScene->FixSkeletonRootInheritType(start);
    // A null start must be accepted and change nothing.
    mScene->FixSkeletonRootInheritType(nullptr);
    for (const SkeletonCase& c : cases) {
        // No row expects -1, so a getter that left the variable unset would fail the comparison.
        int type = -1;
        nodes.at(c.name)->GetTransformationInheritType(type);
        EXPECT_EQ(type, c.expected) << c.name;
    }
}

TEST_F(KVizScenePassesTest, SkeletonFixWalksDeepChainsAndLoopsWithoutRecursion) {
    // Deep enough that a walk recursing once per level overflows the small stack below.
    constexpr int kDepth = 20000;
    KVizNode* top = mScene->GetRootNode();
    KVizNode* parent = top;
    std::vector<KVizNode*> chain;
    // Linked by plain connections: AddChild's ancestor check would make the building quadratic.
    for (int i = 0; i < kDepth; ++i) {
        KVizNode* node = Node("n");
        ASSERT_TRUE(parent->ConnectSrcObject(node));
        // Each link is legacy with type 2, so the missing skeleton is the only thing that keeps
        // the nodes above the bottom unchanged.
        node->SetLegacyModel(true);
        node->SetTransformationInheritType(2);
        chain.push_back(node);
        parent = node;
    }
    // Only the bottom carries a skeleton; its parent does not.
    chain.back()->SetNodeAttribute(Skeleton("bottom"));
    // A loop made below the object layer's rules: the bottom lists the top of the chain as a
    // child.
    ASSERT_TRUE(KVizConnectMirrors(chain.back(), chain.front()));
    // The loop leads from the bottom back to the first link, so the walk must also recognise nodes
    // it has visited or it would not end.
    RunOnSmallStack([&] { mScene->FixSkeletonRootInheritType(top); });
    int type = -1;
    chain.back()->GetTransformationInheritType(type);
    EXPECT_EQ(type, 1);
    // The extra link must not have altered the bottom's parent: it is still the node before it,
    // which has no skeleton, and that is why the bottom counts as a root and gets type 1.
    ASSERT_EQ(chain.back()->GetParent(), chain[kDepth - 2]);
    chain[kDepth / 2]->GetTransformationInheritType(type);
    EXPECT_EQ(type, 2);
}

}  // namespace
