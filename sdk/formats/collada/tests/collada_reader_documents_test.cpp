// Documents as other tools write them: polygon lists, elements the reader skips (each named in a
// warning), large texts, composed transforms, texture samplers, morph weights and targets, and
// documents that ask for more memory than there is.
#include <cmath>
#include <new>

#include "core/support/kmemory.h"
#include "formats/collada/tests/collada_test_support.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

// The program's allocations go through the SDK's memory hooks, so that a test can make them fail.
// These replace the global operators: this file only, of the whole test program, defines them.
void* operator new(std::size_t size) {
    // A request for zero bytes is raised to one, because operator new has to return a usable,
    // non-null pointer for size 0 as well. Null from the hooks then means failure and becomes the
    // bad_alloc that standard containers and new expressions expect.
    if (void* block = KMemoryMalloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
// Forwarding to the single-object form gives arrays the same zero-size handling and the same
// exception on failure.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The nothrow forms report failure by returning null. They call the hook directly rather than
// through the throwing form, so there is no exception to catch under noexcept.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return KMemoryMalloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return KMemoryMalloc(size ? size : 1);
}
// Every delete form has to end in KMemoryFree, since every new form above takes its block from
// KMemoryMalloc. Replacing only some of them would hand a block to an allocator that did not make
// it.
void operator delete(void* block) noexcept {
    KMemoryFree(block);
}
void operator delete[](void* block) noexcept {
    KMemoryFree(block);
}
// Compilers may call the sized forms instead of the plain ones, so they are replaced too. The size
// is not needed to release the block.
void operator delete(void* block, std::size_t) noexcept {
    KMemoryFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    KMemoryFree(block);
}

namespace {

class ColladaReaderDocuments : public ColladaTest {
protected:
    // Wraps one primitive group in the quad geometry g, instances it under node n and returns that
    // node's mesh. The group can refer to the geometry's sources by id, as the cases do with #v
    // and #p. The extra text lands inside the node, after the instance. The result can be null, so
    // callers that use the mesh assert on it first.
    KVizMesh* ReadMesh(const std::string& group, const std::string& extra = "") {
        KVizScene* scene = ReadOk(Document("<library_geometries>" + QuadGeometry("g", group) +
                                           "</library_geometries>" +
                                           VisualScene("<node id=\"n\"><instance_geometry "
                                                       "url=\"#g\"/>" +
                                                       extra + "</node>")));
        KVizNode* node = Find(scene, "n");
        return node ? node->GetMesh() : nullptr;
    }
    // Copies the mesh's polygons into nested lists of control point indices, so that one EXPECT_EQ
    // compares the number of polygons, their sizes and their winding order together.
    static std::vector<std::vector<int>> Polygons(KVizMesh* mesh) {
        std::vector<std::vector<int>> polygons;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            // The list is added before its vertices are read, so a polygon of size zero would
            // still show up as an empty entry instead of vanishing from the comparison.
            polygons.emplace_back();
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
                polygons.back().push_back(mesh->GetPolygonVertex(p, k));
            }
        }
        return polygons;
    }
};

// In the first case vcount 4 3 cuts the seven indices into 0 1 2 3 and 0 2 3. With two inputs the
// indices come in pairs, so 3 0 2 1 1 2 gives the vertices 3, 2, 1 and the normals 0, 1, 2. In the
// third case size 3 uses up 0 1 2 and leaves one index, too few for a size of 5, and -1 is no size
// at all, so one polygon remains. The last case expects a second group to append to the polygons
// of the first.
TEST_F(ColladaReaderDocuments, PolylistsHoldPolygonsOfTheSizesTheirVcountLists) {
    const struct {
        const char* what;
        std::string group;
        std::vector<std::vector<int>> polygons;
        // Compared in both directions below: a faulty list has to produce a message with the word
        // "dropped", and a sound one must not.
        bool warns;
    } cases[] = {
        {"a quad and a triangle",
         "<polylist count=\"2\" material=\"m\"><input semantic=\"VERTEX\" source=\"#v\" "
         "offset=\"0\"/><vcount>4 3</vcount><p>0 1 2 3 0 2 3</p></polylist>",
         {{0, 1, 2, 3}, {0, 2, 3}},
         false},
        {"two inputs per vertex",
         "<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input "
         "semantic=\"NORMAL\" source=\"#p\" offset=\"1\"/><vcount>3</vcount><p>3 0 2 1 1 2</p>"
         "</polylist>",
         {{3, 2, 1}},
         false},
        {"sizes beyond the list", 
         "<polylist count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<vcount>3 5 -1</vcount><p>0 1 2 3</p></polylist>",
         {{0, 1, 2}},
         true},
        {"polylist after triangles",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2"
         "</p></triangles><polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" "
         "offset=\"0\"/><vcount>4</vcount><p>3 2 1 0</p></polylist>",
         {{0, 1, 2}, {3, 2, 1, 0}},
         false},
    };
    for (const auto& c : cases) {
        // GoogleTest already runs SetUp before the body and TearDown after it, so these calls come
        // on top and both functions have to tolerate being run twice in a row. Messages must not
        // carry over between cases: the last case expects no "dropped" right after one that does.
        SetUp();
        KVizMesh* mesh = ReadMesh(c.group);
        ASSERT_NE(mesh, nullptr) << c.what;
        EXPECT_EQ(Polygons(mesh), c.polygons) << c.what;
        EXPECT_EQ(Messages().find("dropped") != std::string::npos, c.warns)
            << c.what << "\n" << Messages();
        TearDown();
    }
}

TEST_F(ColladaReaderDocuments, EverySkippedElementIsNamedInAWarning) {
    const std::string lines =
        "<lines count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1</p>"
        "</lines>";
    // The returned mesh is ignored, because here the warning is the result under test.
    ReadMesh(lines);
    EXPECT_TRUE(HasMessage(
        "Warning: Primitive element not supported: <lines> in mesh g, which is left without "
        "polygons"))
        << Messages();

    // Polygons with holes are left out and said so, as the other primitives are; the group's
    // plain polygons are read.
    SetUp();
    // The group holds one plain polygon and two with holes. The second <ph> has two <h> elements
    // but still counts as one polygon, hence "2 polygons left out" and not 3.
    KVizMesh* holed = ReadMesh(
        "<polygons count=\"3\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p>"
        "<ph><p>0 1 2 3</p><h>0 1 2</h></ph><ph><p>3 2 1 0</p><h>1 2 3</h><h>0 1 3</h></ph>"
        "</polygons>");
    ASSERT_NE(holed, nullptr);
    EXPECT_EQ(Polygons(holed), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_TRUE(HasMessage("Warning: Primitive element not supported: <ph> (a polygon with holes) "
                           "in mesh g, 2 polygons left out"))
        << Messages();

    SetUp();
    const std::string libraries =
        "<library_nodes><node id=\"shared\"/></library_nodes><library_lights><light id=\"l\">"
        "<technique_common><point/></technique_common></light></library_lights>"
        "<library_geometries>" +
        QuadGeometry("g") + "</library_geometries>";
    // One node carries three instances, and each is treated differently: the geometry becomes the
    // node's own attribute, the light moves to a child node, and the <instance_node> leaves just a
    // warning.
    KVizScene* scene = ReadOk(Document(
        libraries + VisualScene("<node id=\"n\"><instance_geometry url=\"#g\"/><instance_light "
                                "url=\"#l\"/><instance_node url=\"#shared\"/></node>")));
    ASSERT_NE(Find(scene, "n"), nullptr);
    EXPECT_NE(Find(scene, "n")->GetMesh(), nullptr) << "the first instance is read";
    EXPECT_TRUE(HasMessage("Warning: library type not supported: library_nodes"));
    // The child is looked up under the node's id and the light's id joined by an underscore.
    ASSERT_NE(Find(scene, "n_l"), nullptr) << "a further instance is a child of its own";
    EXPECT_NE(Find(scene, "n_l")->GetLight(), nullptr);
    EXPECT_TRUE(HasMessage("Warning: <instance_node> #shared in node n is not read"))
        << Messages();
    // The single child is the light's node n_l. A second one would mean that the unread
    // <instance_node> had left a placeholder behind.
    EXPECT_EQ(Find(scene, "n")->GetChildCount(), 1) << "no empty node stands for it";
}

TEST_F(ColladaReaderDocuments, SkinJointsThatNameNoNodeAreReported) {
    // The skin is complete apart from its joint name: one joint with an identity bind matrix, and
    // one vertex entry, 0 0, that pairs joint 0 with weight 0, whose value is 1. The name jointSid
    // matches the sid of the node below but not its id, which is bone, so the lookup by id finds
    // nothing.
    const std::string controller =
        "<library_controllers><controller id=\"c\"><skin source=\"#g\"><joints><input "
        "semantic=\"JOINT\" source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/>"
        "</joints><vertex_weights count=\"1\"><input semantic=\"JOINT\" source=\"#j\" "
        "offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#w\" offset=\"1\"/><vcount>1</vcount>"
        "<v>0 0</v></vertex_weights><source id=\"j\"><Name_array id=\"ja\">jointSid</Name_array>"
        "<technique_common><accessor source=\"#ja\" count=\"1\"/></technique_common></source>"
        "<source id=\"m\"><float_array id=\"ma\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array>"
        "<technique_common><accessor source=\"#ma\" count=\"1\" stride=\"16\"/>"
        "</technique_common></source><source id=\"w\"><float_array id=\"wa\">1</float_array>"
        "<technique_common><accessor source=\"#wa\" count=\"1\"/></technique_common></source>"
        "</skin></controller></library_controllers>";
    ReadOk(Document("<library_geometries>" + QuadGeometry("g") + "</library_geometries>" +
                    controller +
                    VisualScene("<node id=\"bone\" sid=\"jointSid\" type=\"JOINT\"/><node "
                                "id=\"n\"><instance_controller url=\"#c\"/></node>")));
    EXPECT_TRUE(HasMessage("Warning: Skin joint jointSid names no node id (joints named by sid "
                           "are not read): its vertices follow no node"))
        << Messages();
}

// Several translates, and a scale before a rotate, compose in document order.
TEST_F(ColladaReaderDocuments, TransformElementsComposeInDocumentOrder) {
    const struct {
        const char* what;
        const char* elements;
        // Row 3 is the translation, and the fourth column is not compared. With row vectors the
        // last element in the document acts on a point first. For the scale before a rotate, local
        // Y is turned to -X and then doubled, giving -2 0 0, while X turns to Y and stays 0 1 0.
        // The opposite order would give 0 2 0 and -1 0 0, which is why the scale is not uniform.
        double expected[4][3];  // rows of the node's matrix (row vectors)
    } cases[] = {
        {"two translates", "<translate>1 2 3</translate><translate>10 20 30</translate>",
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {11, 22, 33}}},
        {"a translate after a rotate",
         "<rotate>0 0 1 90</rotate><translate>1 0 0</translate>",
         {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {"a scale before a rotate", "<scale>2 1 1</scale><rotate>0 0 1 90</rotate>",
         {{0, 1, 0}, {-2, 0, 0}, {0, 0, 1}, {0, 0, 0}}},
        {"the usual order keeps its values",
         "<translate sid=\"translate\">1 2 3</translate><rotate sid=\"rotateZ\">0 0 1 90"
         "</rotate><scale sid=\"scale\">2 2 2</scale>",
         {{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {1, 2, 3}}},
    };
    for (const auto& c : cases) {
        SetUp();
        KVizScene* scene =
            ReadOk(Document(VisualScene(std::string("<node id=\"n\">") + c.elements + "</node>")));
        KVizNode* node = Find(scene, "n");
        ASSERT_NE(node, nullptr);
        const KVizAffineMatrix& m = node->EvaluateGlobalTransform();
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 3; ++k) {
                // The tolerance is needed because the cosine of 90 degrees does not come out as
                // exactly zero in floating point.
                EXPECT_NEAR(m[r][k], c.expected[r][k], 1e-5) << c.what << " " << r << k;
            }
        }
        TearDown();
    }
    // The loop's last TearDown has already run, so the fixture has to be set up again before
    // another document is read.
    SetUp();
    KVizNode* usual = Find(ReadOk(Document(VisualScene(
                               "<node id=\"n\"><translate sid=\"translate\">1 2 3</translate>"
                               "<rotate sid=\"rotateZ\">0 0 1 90</rotate></node>"))),
                           "n");
    KVizVec4 translation;
    // The local translation is checked rather than the global matrix. A reader that folded all
    // elements into one matrix could pass the cases above and still lose the separate value that
    // an animation of the translate element drives.
    usual->GetLclTranslation(translation);
    EXPECT_EQ(translation, KVizVec4(1, 2, 3)) << "animation targets keep their values";
}

// A camera's document post-rotation stays, the turn to the scene's axes comes on top of it.
TEST_F(ColladaReaderDocuments, CamerasKeepTheDocumentsPostRotation) {
    const std::string camera =
        "<library_cameras><camera id=\"cam\"><optics><technique_common><perspective><yfov>45"
        "</yfov></perspective></technique_common></optics></camera></library_cameras>";
    KVizScene* scene = ReadOk(Document(
        camera + VisualScene("<node id=\"plain\"><instance_camera url=\"#cam\"/></node>"
                             "<node id=\"turned\"><rotate sid=\"post-rotationY\">0 1 0 -90"
                             "</rotate><instance_camera url=\"#cam\"/></node>")));
    // The scene's camera looks down +X: the first row of its global matrix.
    const KVizAffineMatrix& plain = Find(scene, "plain")->EvaluateGlobalTransform();
    // Row 0 is where the local X axis ends up, so -1 in its Z column means that the view runs
    // along -Z.
    EXPECT_NEAR(plain[0][2], -1.0, 1e-6) << "COLLADA's camera looks down -Z";
    const KVizAffineMatrix& turned = Find(scene, "turned")->EvaluateGlobalTransform();
    // The document turned its camera by -90 degrees about Y: it looks down +X.
    EXPECT_NEAR(turned[0][0], 1.0, 1e-6);
    // Row 1 is where local Y ends up. That it stays on Y shows the camera was turned without being
    // rolled about its view direction.
    EXPECT_NEAR(turned[1][1], 1.0, 1e-6);
}

TEST_F(ColladaReaderDocuments, TexturesBoundThroughSamplersFindTheirImage) {
    // The texture element names samp, which is not an image id. The reader has to follow samp to
    // its sampler2D, from there to the surface surf, and from surf to the image img, whose file is
    // ./wood.png.
    const std::string document = Document(
        "<library_images><image id=\"img\"><init_from>./wood.png</init_from></image>"
        "</library_images><library_effects><effect id=\"fx\"><profile_COMMON><newparam "
        "sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
        "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
        "<technique sid=\"common\"><phong><diffuse><texture texture=\"samp\" texcoord=\"uv\"/>"
        "</diffuse></phong></technique></profile_COMMON></effect></library_effects>"
        "<library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material>"
        "</library_materials><library_geometries>" +
        QuadGeometry("g") + "</library_geometries>" +
        VisualScene("<node id=\"n\"><instance_geometry url=\"#g\"><bind_material>"
                    "<technique_common><instance_material symbol=\"m\" target=\"#m\"/>"
                    "</technique_common></bind_material></instance_geometry></node>"));
    KVizScene* scene = ReadOk(document);
    EXPECT_FALSE(HasErrors()) << Messages();
    KVizMesh* mesh = Find(scene, "n")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    const KVizLayerElementTexture* textures =
        mesh->GetLayer(0)->GetTextures(KVizLayerElement::eDiffuseTexture);
    ASSERT_NE(textures, nullptr);
    ASSERT_EQ(textures->GetDirectCount(), 1);
    const std::string file = textures->GetDirectAt(0)->GetFileName();
    // Only the last nine characters, the length of "/wood.png", are compared, so the directory in
    // front of the file name may be anything.
    EXPECT_EQ(file.substr(file.size() - 9), "/wood.png");
}

TEST_F(ColladaReaderDocuments, MorphWeightsAreFractionsAndTargetsNoNodes) {
    // The target's id, smile-lib, and its name, smile, differ on purpose: the controller refers to
    // the id, while the shape is expected to carry the name.
    const std::string target =
        "<geometry id=\"smile-lib\" name=\"smile\"><mesh><source id=\"tp\"><float_array "
        "id=\"tpa\" count=\"12\">0 0 1 1 0 1 1 1 1 0 1 1</float_array><technique_common><accessor"
        " source=\"#tpa\" count=\"4\" stride=\"3\"/></technique_common></source><vertices "
        "id=\"tv\"><input semantic=\"POSITION\" source=\"#tp\"/></vertices><triangles count=\"2\">"
        "<input semantic=\"VERTEX\" source=\"#tv\" offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>"
        "</mesh></geometry>";
    const std::string controller =
        "<library_controllers><controller id=\"morph\"><morph source=\"#g\" method=\"RELATIVE\">"
        "<source id=\"t\"><IDREF_array id=\"ta\" count=\"1\">smile-lib</IDREF_array>"
        "<technique_common><accessor source=\"#ta\" count=\"1\"/></technique_common></source>"
        "<source id=\"w\"><float_array id=\"wa\" count=\"1\">0.25</float_array><technique_common>"
        "<accessor source=\"#wa\" count=\"1\"/></technique_common></source><targets><input "
        "semantic=\"MORPH_TARGET\" source=\"#t\"/><input semantic=\"MORPH_WEIGHT\" "
        "source=\"#w\"/></targets></morph></controller></library_controllers>";
    // The target geometry is also instanced by a node of its own, smileNode. Without that instance
    // the final check for a missing node would prove nothing.
    KVizScene* scene = ReadOk(Document(
        "<library_geometries>" + QuadGeometry("g") + target + "</library_geometries>" +
        controller +
        VisualScene("<node id=\"n\"><instance_controller url=\"#morph\"/></node><node "
                    "id=\"smileNode\"><instance_geometry url=\"#smile-lib\"/></node>")));
    KVizMesh* mesh = Find(scene, "n")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    EXPECT_STREQ(mesh->GetShapeName(0), "smile");
    EXPECT_NEAR(mesh->GetShapeChannelDefault(0), 25.0, 1e-4) << "0.25 is 25 percent";
    EXPECT_EQ(Find(scene, "smileNode"), nullptr) << "a morph target is no object of the scene";
}

// A float_array beyond libxml2's usual 10 MB text limit: the size a mesh of ~200k triangles has.
TEST_F(ColladaReaderDocuments, TextsOfMoreThanTenMegabytesRead) {
    const int points = 800000;
    std::string values;
    values.reserve(static_cast<std::size_t>(points) * 3 * 5);
    // Each value ends in a space, so joining two copies below cannot fuse two numbers into one.
    // Every seventh value takes six characters and the others four, which makes 10,285,716
    // characters for 2,400,000 values, within the 12,000,000 reserved.
    for (int i = 0; i < points * 3; ++i) values += i % 7 == 0 ? "0.125 " : "1.5 ";
    ASSERT_GT(values.size(), 10u * 1024 * 1024 / 2);
    // One copy stays just below 10,485,760 characters, so it takes the second to pass the limit.
    // Doubling the text also doubles the points to 1,600,000, which is why the accessor's count
    // and the final check use points * 2.
    std::string big = values + values;  // past 10 MB
    const std::string geometry =
        "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\">" + big +
        "</float_array><technique_common><accessor source=\"#pa\" count=\"" +
        std::to_string(points * 2) +
        "\" stride=\"3\"/></technique_common></source><vertices id=\"v\"><input "
        "semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\"><input "
        "semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles></mesh>"
        "</geometry>";
    ASSERT_GT(big.size(), 10u * 1024 * 1024);
    KVizScene* scene = ReadOk(Document("<library_geometries>" + geometry +
                                       "</library_geometries>" +
                                       VisualScene("<node id=\"n\"><instance_geometry "
                                                   "url=\"#g\"/></node>")));
    ASSERT_NE(Find(scene, "n"), nullptr);
    ASSERT_NE(Find(scene, "n")->GetMesh(), nullptr);
    EXPECT_EQ(Find(scene, "n")->GetMesh()->GetControlPointsCount(), points * 2);
}

TEST_F(ColladaReaderDocuments, NestingIsRefusedOnlyPastTheLimit) {
    // Builds a chain of nodes, each the only child of the one before, with n0 outermost. For a
    // depth of 1000 the innermost is n999, so finding that node shows that the whole chain was
    // read.
    auto nested = [](int depth) {
        std::string nodes;
        for (int i = 0; i < depth; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\">";
        for (int i = 0; i < depth; ++i) nodes += "</node>";
        return Document(VisualScene(nodes));
    };
    KVizScene* scene = ReadOk(nested(1000));
    EXPECT_NE(Find(scene, "n999"), nullptr);
    SetUp();
    // This document is as well formed as the one before and differs only in depth, so the parse
    // error comes from the nesting. The limit is thereby pinned between 1000 and 1100 nested
    // nodes.
    EXPECT_FALSE(Read(nested(1100), scene));
    EXPECT_TRUE(HasMessage("ERROR: Unable to parse xml/dae file\n"));
}

// Allocations of a megabyte or more fail while the hooks are set.
class FailingLargeAllocations {
public:
    // KMemorySetHooks installs the new hooks and returns the ones they replace, which the
    // destructor puts back. Objects of this class therefore have to be destroyed in the reverse
    // order of their creation, as scopes do.
    FailingLargeAllocations() : mPrevious(KMemorySetHooks(Hooks())) {}
    ~FailingLargeAllocations() { KMemorySetHooks(mPrevious); }

private:
    static KMemoryHooks Hooks() {
        // Starting from the defaults keeps the entries that are not replaced below, so blocks are
        // still released in the default way.
        KMemoryHooks hooks = KMemoryGetDefaultHooks();
        // The lambdas capture nothing and reach the default functions through this static. It has
        // to be filled before the hooks are installed, which holds because Hooks() returns before
        // KMemorySetHooks is called.
        sDefault = hooks;
        hooks.mAllocate = [](std::size_t size) -> void* {
            // The bound is 1,048,576 bytes: a request of exactly that size fails, and one byte
            // less goes through to the default allocator.
            return size >= (1u << 20) ? nullptr : sDefault.mAllocate(size);
        };
        hooks.mReallocate = [](void* block, std::size_t size) -> void* {
            // On refusal the default function is not called, so the old block stays valid and
            // still belongs to the caller, as with a failed realloc.
            return size >= (1u << 20) ? nullptr : sDefault.mReallocate(block, size);
        };
        return hooks;
    }
    static inline KMemoryHooks sDefault{};
    KMemoryHooks mPrevious;
};

TEST_F(ColladaReaderDocuments, AFailedAllocationFailsTheRead) {
    std::string values;
    // The text takes 600,000 bytes, below the bound of the failing hooks, but its 300,000 numbers
    // need 1,200,000 bytes even at four bytes each.
    for (int i = 0; i < 300000; ++i) values += "1 ";
    const std::string geometry =
        "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\">" + values +
        "</float_array><technique_common><accessor source=\"#pa\" count=\"100000\" "
        "stride=\"3\"/></technique_common></source><vertices id=\"v\"><input "
        "semantic=\"POSITION\" source=\"#p\"/></vertices></mesh></geometry>";
    // The file is written before the hooks are set, so that building and saving the large strings
    // cannot be what fails.
    const std::string path = WriteFile(
        "big.dae", Document("<library_geometries>" + geometry + "</library_geometries>"));
    KVizScene* scene = nullptr;
    // Starts as true so that the false expected below can only come from ReadFile.
    bool read = true;
    {
        // The hooks last for this block only. The result is stored and checked after it, so that
        // the assertions and their messages run with normal memory. Since operator new goes
        // through the same hooks, large containers fail here as well as direct allocations.
        FailingLargeAllocations failing;
        read = ReadFile(path, scene);
    }
    EXPECT_FALSE(read);
    EXPECT_TRUE(HasMessage("ERROR: Not enough memory to read the document")) << Messages();
    // Once memory is there again, the same document reads.
    SetUp();
    // The file is not written again, so it has to outlast the SetUp above. Reading the same path
    // with success shows that the document itself was not the cause of the failure, and that the
    // earlier hooks are back.
    EXPECT_TRUE(ReadFile(path, scene)) << Messages();
}

}  // namespace
