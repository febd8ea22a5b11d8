// The OBJ reader on small files: groups and their nodes, smoothing groups, control points from
// vertex triples, UVs, computed normals, materials from libraries, free-form surfaces, and the
// faults it reports or refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "obj_test_support.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"

namespace {

using namespace obj_test;

// The corners of the unit square in the XY plane, counter-clockwise, as positions 1 to 4. The text
// ends with a line end, so a test can append its statements directly; a position added after it
// would be number 5.
const char kQuadPoints[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// Helpers for tests that read a small text and then look into the scene it gave. They rely on what
// the tests below check: one child node per group in name order, and materials on layer 0 of the
// mesh.
class ObjReaderTest : public ObjTest {
protected:
    KVizNode* Root(KVizScene* scene) { return scene->GetRootNode(); }
    // The child number counts in name order, not in the order of the file: with "g b" before "g
    // a", child 0 is a.
    KVizMesh* Mesh(KVizScene* scene, int child = 0) { return MeshOf(Root(scene)->GetChild(child)); }
    // The control points of the polygon's corners.
    static std::vector<KVizVec4> Corners(KVizMesh* mesh, int polygon) {
        // The points are fetched through the polygon's own indexes. The reader numbers control
        // points by distinct vertex triple, so the file's position numbers are no index into them.
        std::vector<KVizVec4> corners;
        for (int k = 0; k < mesh->GetPolygonSize(polygon); ++k) {
            corners.push_back(mesh->GetControlPointAt(mesh->GetPolygonVertex(polygon, k)));
        }
        return corners;
    }
    // The file's numbers of the quad points at the polygon's corners.
    static std::string PositionNumbers(KVizMesh* mesh, int polygon) {
        std::string text;
        for (const KVizVec4& p : Corners(mesh, polygon)) {
            if (!text.empty()) text += " ";
            // x + 2y takes the square's corners to 0 to 3: (0,0) to 0, (1,0) to 1, (0,1) to 2 and
            // (1,1) to 3. The string holds the file's number at each place, with 4 before 3
            // because position 4 is (0,1). Other points would pick a wrong character or run past
            // the string, so this works for kQuadPoints only.
            text += std::to_string("1243"[static_cast<int>(p[0] + 2 * p[1])] - '0');
        }
        return text;
    }
    // The mesh must have a material element on layer 0, so at least one of its faces should have
    // found a material. The result is an index for GetMaterial, or -1 for a polygon without
    // material.
    static int MaterialIndex(KVizMesh* mesh, int polygon) {
        const KVizLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
        return materials->GetIndexAt(polygon);
    }
};

// The same file is read twice, the second time with the flag for a reference node. That node is
// named after the file without its extension, "test.obj" giving "test_root", and the group nodes
// move one level down beneath it.
TEST_F(ObjReaderTest, FacesWithoutGroupGoToDefaultUnderTheReferenceNodeWhenAsked) {
    const std::string path = WriteText("test.obj", std::string(kQuadPoints) + "f 1 2 3\n");
    KVizScene* plain = ReadScene(path);
    EXPECT_EQ(ChildNames(Root(plain)), std::vector<std::string>{"default"});
    KVizScene* referenced = ReadScene(path, true);
    ASSERT_EQ(ChildNames(Root(referenced)), std::vector<std::string>{"test_root"});
    EXPECT_EQ(ChildNames(Root(referenced)->GetChild(0)), std::vector<std::string>{"default"});
}

// The first spelling of a group names its node, so "Arm" stays although "arm" comes later. Names
// are sorted without case: "A" is a prefix of the others and comes first, and "_" sorts before
// "r", which puts "a_b c" before "Arm". Only the first space of a name becomes an underscore, as
// "a b c" shows.
TEST_F(ObjReaderTest, GroupsMergeWithoutRegardToCaseAndComeInNameOrder) {
    KVizScene* scene = ReadText("groups.obj",
                                std::string(kQuadPoints) +
                                    "g b\nf 1 2 3\ng Arm\nf 1 2 3\ng c\nf 1 2 3\n"
                                    "g arm\nf 1 3 4\ng A\nf 2 3 4\ng left arm\nf 1 2 3\n"
                                    "g a b c\nf 1 2 3\ng Arm\nf 1 2 4\n",
                                nullptr);
    EXPECT_EQ(ChildNames(Root(scene)),
              (std::vector<std::string>{"A", "a_b c", "Arm", "b", "c", "left_arm"}));
    // Child 2 is Arm in the sorted list. Its three polygons come from three separate runs in the
    // file, two spelled "Arm" and one "arm".
    EXPECT_EQ(Mesh(scene, 2)->GetPolygonCount(), 3) << "Arm, arm and Arm again are one group";
}

// A smoothing statement reorders polygons but starts no new mesh: without a "g" statement the six
// faces share the one default group. Within a smoothing group the faces keep the order of the
// file.
TEST_F(ObjReaderTest, SmoothingGroupsOrderThePolygons) {
    KVizScene* scene = ReadText("smooth.obj",
                                std::string(kQuadPoints) +
                                    "s 2\nf 1 2 3\ns 1\nf 1 2 4\ns -1\nf 2 3 4\n"
                                    "s off\nf 1 3 4\ns 0\nf 4 3 2\ns bad\nf 4 2 1\n",
                                nullptr);
    // The loop below reads six polygons and six expected strings, so a wrong count has to stop the
    // test here.
    KVizMesh* mesh = Mesh(scene);
    ASSERT_EQ(mesh->GetPolygonCount(), 6);
    // Group 0 first (off, 0, and the line "s bad" that left it at 0), then 1, 2, then -1.
    const std::vector<std::string> expected = {"1 3 4", "4 3 2", "4 2 1",
                                               "1 2 4", "1 2 3", "2 3 4"};
    // The faces are compared by the file's position numbers, which stay the same however the
    // reader numbers its control points.
    for (int p = 0; p < 6; ++p) EXPECT_EQ(PositionNumbers(mesh, p), expected[p]) << p;
}

// A corner is looked up by position, texture and normal number together. Position 1 with normal 1
// and position 1 with normal 2 are therefore two control points, while a repeated triple gives
// back the index it got the first time.
TEST_F(ObjReaderTest, EachDistinctVertexTripleIsOneControlPoint) {
    KVizScene* scene = ReadText("triples.obj",
                                std::string(kQuadPoints) +
                                    "vn 0 0 1\nvn 0 0 -1\nvt 0 0\nvt 1 1\n"
                                    "f 1/1/1 2/1/1 3/1/1\nf 1/1/2 3/1/1 4/2/1\n",
                                nullptr);
    KVizMesh* mesh = Mesh(scene);
    // (1,1,1) (2,1,1) (3,1,1) then (1,1,2) is new, (3,1,1) is known, (4,2,1) is new.
    EXPECT_EQ(mesh->GetControlPointsCount(), 5);
    // The first face took indexes 0 to 2, so the new triple (1,1,2) gets 3, and (3,1,1) beside it
    // goes back to 2.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 1), 2);
    // Normals are stored per control point, so index 3 holds the second "vn" line, which points
    // down Z.
    EXPECT_EQ(mesh->GetNormals()[3][2], -1.0);
    EXPECT_EQ(mesh->GetUVMappingMode(), KVizLayerElement::eByPolygonVertex);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs()->GetReferenceMode(), KVizLayerElement::eIndexToDirect);
    // The UV is reached in two steps, from polygon and corner to an index and from there to the
    // value. Corner 2 of the second face is 4/2/1, whose "vt 1 1" gives u = 1.
    EXPECT_EQ(mesh->GetUVs()[mesh->GetTextureUVIndex(1, 2)][0], 1.0);
}

TEST_F(ObjReaderTest, TextureCoordinatesNoFaceUsesMakeNoUVElement) {
    // The "vt" line alone is not enough: the face names no texture coordinate, so the mesh gets no
    // UV element at all, not even an empty one.
    KVizScene* scene =
        ReadText("nouv.obj", std::string(kQuadPoints) + "vt 0.25\nf 1 2 3\n", nullptr);
    EXPECT_EQ(Mesh(scene)->GetLayer(0)->GetUVs(), nullptr);
    KVizScene* withUV =
        ReadText("uv.obj", std::string(kQuadPoints) + "vt 0.25\nf 1/1 2/1 3/1\n", nullptr);
    // One number is enough for a "vt" statement; the missing second one reads as 0.
    EXPECT_EQ(Mesh(withUV)->GetUVs()[0], KVizVec2(0.25, 0.0));
}

// Whether a group's mesh gets a UV element depends on the corners of the faces kept in that group
// alone: a corner whose texture coordinate is out of range, a dropped face, or another group's
// faces give it none; a face of a later run of the group does.
TEST_F(ObjReaderTest, GroupGetsUVElementOnlyFromItsOwnKeptCorners) {
    struct Case {
        // Names the case in failure messages, as the cases share one file name.
        const char* name;
        const char* faces;
        bool uvsInA;
        bool uvsInB;
    };
    // There is one "vt" line and four positions, so texture number 5 and position number 9 are out
    // of range. In the dropped face the first two corners are good, but the 9 in the third takes
    // the whole face away and their UVs with it.
    const Case cases[] = {
        {"every corner", "g a\nf 1/1 2/1 3/1\ng b\nf 1 2 3\n", true, false},
        {"out of range", "g a\nf 1/5 2/5 3/5\ng b\nf 1 2 3\n", false, false},
        {"dropped face", "g a\nf 1 2 3\nf 1/1 2/1 9/1\ng b\nf 1 2 3\n", false, false},
        {"later run", "g a\nf 1 2 3\ng b\nf 2 3 4\ng a\nf 1/1 2/1 4/1\n", true, false},
        {"other group", "g a\nf 1 2 3\ng b\nf 1/1 2/1 3/1\n", false, true},
    };
    for (const Case& c : cases) {
        KVizScene* scene =
            ReadText("uvgroups.obj", std::string(kQuadPoints) + "vt 0.25 0.5\n" + c.faces, nullptr);
        // Each case keeps a face in both groups, so both nodes exist and the meshes below can be
        // fetched as children 0 and 1.
        ASSERT_EQ(ChildNames(Root(scene)), (std::vector<std::string>{"a", "b"})) << c.name;
        EXPECT_EQ(Mesh(scene, 0)->GetLayer(0)->GetUVs() != nullptr, c.uvsInA) << c.name;
        EXPECT_EQ(Mesh(scene, 1)->GetLayer(0)->GetUVs() != nullptr, c.uvsInB) << c.name;
    }
}

// The numbers in the file identify themselves: position n has x = n and texture coordinate n has u
// = n / 10. A corner's values thus tell which index was resolved.
TEST_F(ObjReaderTest, FaceVertexFormsAndNegativeIndexes) {
    KVizScene* scene = ReadText("forms.obj",
                                "v 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nv 5 0 0\nv 6 0 0\nv 7 0 0\n"
                                "vt 0.1 0\nvt 0.2 0\nvt 0.3 0\nvt 0.4 0\nvt 0.5 0\nvt 0.6 0\n"
                                "vt 0.7 0\nvt 0.8 0\nvn 1 0 0\nvn 0 1 0\nvn 0 0 1\nvn 1 1 0\n"
                                "vn 1 0 1\nvn 0 1 1\ng g\nf 1/2/3 4//6 7/8\nf -1 -2 -3\n",
                                nullptr);
    const Model model = ModelOfScene(scene);
    ASSERT_EQ(model.size(), 1u);
    ASSERT_EQ(model[0].mFaces.size(), 2u);
    const std::vector<Corner>& a = model[0].mFaces[0].mCorners;
    EXPECT_EQ(a[0].mPosition[0], 1.0);
    // The first token is 1/2/3, so its texture number 2 gives u = 0.2.
    EXPECT_EQ(a[0].mUV[0], 0.2);
    EXPECT_EQ(a[1].mPosition[0], 4.0);
    EXPECT_EQ(a[2].mPosition[0], 7.0);
    // The token 7/8 has a position and a texture number but no normal; the 8 must land in the
    // texture place.
    EXPECT_EQ(a[2].mUV[0], 0.8);
    const std::vector<Corner>& b = model[0].mFaces[1].mCorners;
    // Negative numbers count back from the last position read so far. With seven positions -1, -2
    // and -3 are 7, 6 and 5.
    EXPECT_EQ(b[0].mPosition[0], 7.0);
    EXPECT_EQ(b[1].mPosition[0], 6.0);
    EXPECT_EQ(b[2].mPosition[0], 5.0);
    // A face missing a normal in smoothing group 0 takes its own face normal at every corner,
    // also where the file gave one; these collinear points have none.
    EXPECT_EQ(a[1].mNormal[2], 0.0);

    // Here each corner names a normal, so nothing is computed and the file's own values reach the
    // mesh.
    KVizScene* normals = ReadText("normals.obj",
                                  "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 1 1\n"
                                  "f 1//1 2//2 3//1\n",
                                  nullptr);
    const std::vector<Corner> c = ModelOfScene(normals)[0].mFaces[0].mCorners;
    EXPECT_EQ(c[1].mNormal[1], 1.0);
    // The normal 0 1 1 comes through as written and is not scaled to length 1, which would give
    // about 0.707 in y and z.
    EXPECT_EQ(c[1].mNormal[2], 1.0);
}

TEST_F(ObjReaderTest, FaceVertexTokensOfOtherFormsReadAsTheirPlainSpelling) {
    // Each face beside the same face spelled plainly, in a file where the tokens before and
    // after it are plain.
    const struct {
        // The spelling under test; mPlain is the same face in the usual form. The pairs cover plus
        // signs, a trailing slash, negative numbers, an empty texture place followed by one slash
        // too many, leading zeros, and a fourth number, which is ignored.
        const char* mOther;
        const char* mPlain;
    } kFaces[] = {
        {"+1/+2/+3 2/3/1 3/1/2", "1/2/3 2/3/1 3/1/2"},
        {"1/2/3/ 2/3/1 -1/-3/-2", "1/2/3 2/3/1 3/1/2"},
        {"1/2/3 2///1 3/1/2", "1/2/3 2//1 3/1/2"},
        {"1/2/3 0000000002/3/1 3/1/2", "1/2/3 2/3/1 3/1/2"},
        {"1/2/3 2/3/1 3/1/2/9 1//3", "1/2/3 2/3/1 3/1/2 1//3"},
    };
    // Three elements of each kind make -1/-3/-2 the same as 3/1/2. Changing how many there are
    // would break that pair.
    const std::string elements =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n";
    for (const auto& face : kFaces) {
        SCOPED_TRACE(face.mOther);
        // A plain face follows the odd one, so a token that left the reading at a wrong place
        // would show up in the next face too.
        const std::string tail = "f 3/1/2 1/2/3 2/3/1\n";
        KVizScene* other =
            ReadText("other.obj", elements + "f " + face.mOther + "\n" + tail, nullptr);
        KVizScene* plain =
            ReadText("plain.obj", elements + "f " + face.mPlain + "\n" + tail, nullptr);
        const Model otherModel = ModelOfScene(other);
        // The sizes are checked first because two empty models would also compare as the same.
        ASSERT_EQ(otherModel.size(), 1u);
        ASSERT_EQ(otherModel[0].mFaces.size(), 2u);
        // The tolerance is 0: both spellings must give exactly the same numbers.
        ExpectSameModel(otherModel, ModelOfScene(plain), 0.0);
    }
}

// The first triangle's normal is +Z and the second's, from corners 2 1 4, is +Y. Smoothing group 1
// adds them at the shared positions 1 and 2 and scales the sum (0,1,1) to length 1. With smoothing
// off each face keeps its own normal.
TEST_F(ObjReaderTest, MissingNormalsAreSmoothedWithinASmoothingGroup) {
    // Two triangles folded along the edge 1-2: one in the XY plane, one in the XZ plane.
    const std::string points = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
    KVizScene* smooth = ReadText("smooth.obj", points + "s 1\nf 1 2 3\nf 2 1 4\n", nullptr);
    KVizMesh* mesh = Mesh(smooth);
    ASSERT_EQ(mesh->GetControlPointsCount(), 4) << "shared positions share their normal";
    // The y and z of (0,1,1) at length 1. The triangles have equal areas and equal angles at the
    // shared corners, so weighting by either would give the same result.
    const double r = 1.0 / std::sqrt(2.0);
    const KVizVec4 shared = mesh->GetNormals()[mesh->GetPolygonVertex(0, 0)];
    EXPECT_NEAR(shared[0], 0.0, 1e-12);
    EXPECT_NEAR(shared[1], r, 1e-12);
    EXPECT_NEAR(shared[2], r, 1e-12);
    // Corner 2 of the first face is position 3, which the second face does not use, so its normal
    // stays +Z.
    EXPECT_NEAR(mesh->GetNormals()[mesh->GetPolygonVertex(0, 2)][2], 1.0, 1e-12);

    KVizScene* flat = ReadText("flat.obj", points + "s off\nf 1 2 3\nf 2 1 4\n", nullptr);
    KVizMesh* faceted = Mesh(flat);
    // Two faces of three corners with a normal per face give 2 * 3 = 6 control points; positions 1
    // and 2 each appear twice.
    EXPECT_EQ(faceted->GetControlPointsCount(), 6) << "each face has its own normal";
    EXPECT_NEAR(faceted->GetNormals()[faceted->GetPolygonVertex(0, 0)][2], 1.0, 1e-12);
    EXPECT_NEAR(faceted->GetNormals()[faceted->GetPolygonVertex(1, 0)][1], 1.0, 1e-12);
}

TEST_F(ObjReaderTest, EachGroupGetsTheNormalsComputedForItsOwnFaces) {
    // Group a (built first) has only computed normals; group b mixes a normal of the file with
    // computed ones.
    KVizScene* scene = ReadText("groups.obj",
                                "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 1 0 0\n"
                                "g b\ns 1\nf 1//1 2 4\ng a\ns off\nf 1 2 3\n",
                                nullptr);
    // Child 0 is a although the file has b first, since the nodes come in name order.
    KVizMesh* a = Mesh(scene, 0);
    KVizMesh* b = Mesh(scene, 1);
    ASSERT_EQ(a->GetPolygonCount(), 1);
    ASSERT_EQ(b->GetPolygonCount(), 1);
    for (int k = 0; k < 3; ++k) {
        const KVizVec4& normal = a->GetNormals()[a->GetPolygonVertex(0, k)];
        EXPECT_NEAR(normal[2], 1.0, 1e-12) << k;
    }
    // In smoothing group 1 a corner keeps the normal the file gives it even when its neighbours
    // have none. In smoothing group 0 one missing normal replaces those of the whole face.
    EXPECT_EQ(b->GetNormals()[b->GetPolygonVertex(0, 0)][0], 1.0) << "the file's normal";
    for (int k = 1; k < 3; ++k) {
        const KVizVec4& normal = b->GetNormals()[b->GetPolygonVertex(0, k)];
        // The face 1 2 4 runs along X and then Z, and X cross Z is -Y.
        EXPECT_NEAR(normal[1], -1.0, 1e-12) << k;
        EXPECT_NEAR(normal[0], 0.0, 1e-12) << k;
    }
}

// A fourth number on a "v" line is kept as the point's w, and without it w is 1. Exponents and a
// leading plus sign are read as numbers.
TEST_F(ObjReaderTest, ElementStatementsReadTheirNumbers) {
    std::string info;
    KVizScene* scene = ReadText("numbers.obj", "v 1 2 3 0.5\nv 1e1 +2 -3\nv 0 0 0\nf 1 2 3", &info);
    EXPECT_EQ(Mesh(scene)->GetControlPoints()[0], KVizVec4(1, 2, 3, 0.5));
    EXPECT_EQ(Mesh(scene)->GetControlPoints()[1], KVizVec4(10, 2, -3, 1));
    EXPECT_EQ(info, "") << "the last statement, without line end, is read too";

    // Too few numbers make the file unreadable.
    for (const char* text :
         {"v 1 2\n", "vn 0 1\n", "vt\n", "vp x\n", "cstype bspline\nsurf\n", "surf 0 1 0 1 1\n"}) {
        KVizScene* broken = NewScene();
        // The reader is driven directly here because the test needs the result of Read and the
        // error code. Opening succeeds for each of these texts, as the fault is met only when the
        // statements are read.
        KVizReaderObj reader(mManager.get());
        ASSERT_TRUE(reader.FileOpen(WriteText("broken.obj", text).c_str()));
        KVizStreamOptions* options = reader.GetReadOptions(false);
        // rfind with position 0 asks whether the text starts with "cstype". That text is the one
        // that must be readable: the same "surf" keyword with too few numbers is a fault only when
        // no surface type was set before it.
        if (std::string(text).rfind("cstype", 0) == 0) {
            EXPECT_TRUE(reader.Read(broken, options)) << text << ": a surface of a known type";
        } else {
            EXPECT_FALSE(reader.Read(broken, options)) << text;
            EXPECT_EQ(reader.GetLastErrorCode(), KVizReader::eFileCorrupted) << text;
        }
        // The options are released in each round, on the readable and the unreadable path alike.
        options->Destroy();
    }
}

// Each kind of fault is reported once, however many faces have it. "f 1\t2\t3" counts as too short
// because tabs do not part the tokens of a face: it holds a single token. An unknown statement
// such as "usemap" is reported as well and does not stop the reading.
TEST_F(ObjReaderTest, FaultyFacesAreDroppedWithOneWarningEach) {
    std::string info;
    KVizScene* scene = ReadText("faces.obj",
                                std::string(kQuadPoints) +
                                    "vn 0 0 1\n"
                                    "f 1 2\nf 1 x 3\nf 1\t2\t3\nf 1 2 9\nf 1 2 -7\n"
                                    "f 1//1 2//5 3//1\nf 1//9 2//1 3//1\nf 1 2 3\nusemap x\n",
                                &info);
    EXPECT_EQ(info,
              "Faces with fewer than 3 vertices were dropped\n"
              "Faces with a position index out of range were dropped\n"
              "Texture coordinate or normal indexes out of range were ignored\n"
              "Object not supported : usemap\n");
    // The two faces with a normal number out of range are kept without that normal, and "f 1 2 3"
    // is sound, which makes three.
    EXPECT_EQ(Mesh(scene)->GetPolygonCount(), 3);
}

// Warnings come in the order the faults are met. In "f 1//9 x 3" the 9 is seen before the x, so
// two messages appear; in "f 1 x 3//9" the reading stops at the x and the 9 is never reported. The
// last case shows that runs of spaces and a space at the end are no fault.
TEST_F(ObjReaderTest, AFaultyFaceWarnsOfWhatItsTokensBeforeTheFaultHeld) {
    // A face of fewer than three tokens is short whatever they hold; otherwise the tokens are
    // read up to the first fault, and a normal number out of range among them is reported too.
    struct Case {
        const char* face;
        const char* info;
    };
    const char* const kShort = "Faces with fewer than 3 vertices were dropped\n";
    const char* const kRange = "Faces with a position index out of range were dropped\n";
    const char* const kElement = "Texture coordinate or normal indexes out of range were ignored\n";
    const Case cases[] = {
        {"f 1//9 2//9\n", kShort},
        {"f 1//9 x 3\n", "Texture coordinate or normal indexes out of range were ignored\n"
                         "Faces with fewer than 3 vertices were dropped\n"},
        {"f 1 x 3//9\n", kShort},
        {"f 1//9 2 7\n", "Texture coordinate or normal indexes out of range were ignored\n"
                         "Faces with a position index out of range were dropped\n"},
        {"f 1 7 3//9\n", kRange},
        {"f 1 2 3//9\n", kElement},
        {"f   1    2 3 \n", ""},
    };
    for (const Case& c : cases) {
        std::string info;
        KVizScene* scene = ReadText("face.obj", std::string(kQuadPoints) + c.face, &info);
        EXPECT_EQ(info, c.info) << c.face;
        // Dropping the file's only face does not make the file unreadable: a scene still comes
        // back.
        ASSERT_NE(scene, nullptr) << c.face;
    }
}

TEST_F(ObjReaderTest, MaterialsComeFromTheLibrariesInTheFilesFolder) {
    // "plain" is in both libraries with different colours, so its colour shows which one was
    // taken. The last line has no line end and must not run into the next library.
    WriteText("first.mtl",
              "newmtl plain\nKd 1 0 0\n"
              "newmtl matte\nillum 1\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 1 1 1\nNs 10\n"
              "newmtl glass\nd 0.25\nKs 0.5 0.5 0.5\nNs 20\nmap_Kd textures/glass.png\n"
              "newmtl Red\nKd 1 0 0");
    WriteText("second.mtl", "newmtl plain\nKd 0 1 0\nnewmtl red\nKd 0 0 1\n");
    std::string info;
    // The five faces differ only in the material in force, so polygon p stands for the p-th
    // "usemtl" state, with 0 for the time before the first.
    KVizScene* scene = ReadText("m.obj",
                                std::string("mtllib first.mtl second.mtl\n") + kQuadPoints +
                                    "f 1 2 3\nusemtl plain\nf 1 2 3\nusemtl matte\nf 1 2 3\n"
                                    "usemtl glass\nf 1 2 3\nusemtl PLAIN\nf 1 2 3\n",
                                &info);
    EXPECT_EQ(info, "");
    KVizMesh* mesh = Mesh(scene);
    ASSERT_EQ(mesh->GetPolygonCount(), 5);
    EXPECT_EQ(MaterialIndex(mesh, 0), -1) << "faces before any usemtl have no material";
    // "PLAIN" is in neither library with that case. It is found because "plain" was resolved
    // earlier in the file and resolved names are kept without regard to case.
    EXPECT_EQ(MaterialIndex(mesh, 4), MaterialIndex(mesh, 1)) << "the cache ignores case";
    auto* plain = dynamic_cast<KVizSurfacePhong*>(mesh->GetMaterial(MaterialIndex(mesh, 1)));
    ASSERT_NE(plain, nullptr) << "no illum: Phong";
    EXPECT_EQ(plain->GetDiffuseColor().Get()[0], 1.0) << "the first library wins";
    KVizSurfaceMaterial* matte = mesh->GetMaterial(MaterialIndex(mesh, 2));
    // "illum 1" makes a plain Lambert, and its Ks and Ns lines do not turn it into a Phong. This
    // check is needed beside the next one, since a Phong passes the cast to Lambert as well.
    EXPECT_EQ(dynamic_cast<KVizSurfacePhong*>(matte), nullptr);
    auto* lambert = dynamic_cast<KVizSurfaceLambert*>(matte);
    ASSERT_NE(lambert, nullptr);
    EXPECT_EQ(lambert->GetAmbientColor().Get()[2], 0.3);
    EXPECT_EQ(lambert->GetAmbientFactor().Get(), 1.0);
    auto* glass = dynamic_cast<KVizSurfacePhong*>(mesh->GetMaterial(MaterialIndex(mesh, 3)));
    ASSERT_NE(glass, nullptr);
    // "d" is opacity and the scene stores transparency: 1 - 0.25 = 0.75. The transparent colour is
    // white, so the factor alone decides the result.
    EXPECT_EQ(glass->GetTransparencyFactor().Get(), 0.75);
    EXPECT_EQ(glass->GetTransparentColor().Get()[1], 1.0);
    EXPECT_EQ(glass->GetShininessExponent().Get(), 20.0);
    EXPECT_EQ(glass->GetSpecularFactor().Get(), 1.0);

    // A texture makes the textured polygons take it and the others "_empty_" (index 0), and
    // every node of the file shades textured.
    EXPECT_EQ(mesh->GetTextureCount(), 2);
    EXPECT_STREQ(mesh->GetTexture(0)->GetName(), "_empty_");
    EXPECT_EQ(mesh->GetTexture(0)->GetDefaultAlpha(), 0.0);
    // The library's relative name is joined to the file's folder.
    EXPECT_EQ(mesh->GetTexture(1)->GetFileName(), Path("textures/glass.png"));
    // Texture indices are held per polygon: polygon 3 is the glass face and takes texture 1,
    // polygon 1 has no map and takes the empty one.
    EXPECT_EQ(mesh->GetTextureIndices()[3], 1);
    EXPECT_EQ(mesh->GetTextureIndices()[1], 0);
    EXPECT_EQ(Root(scene)->GetChild(0)->GetShadingMode(), 5);
}

// "red" misses because the library has "Red". The face must not fall back to blue, the material in
// force before it, and a later "usemtl blue" works again.
TEST_F(ObjReaderTest, AMaterialNotFoundLeavesOnlyItsFacesWithoutMaterial) {
    WriteText("lib.mtl", "newmtl Red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    std::string info;
    KVizScene* scene = ReadText("m.obj",
                                std::string("mtllib lib.mtl\n") + kQuadPoints +
                                    "usemtl blue\nf 1 2 3\nusemtl red\nf 1 2 3\n"
                                    "usemtl RED\nf 1 2 3\nusemtl blue\nf 1 2 3\n",
                                &info);
    // "RED" gives no second message, as it meets the failure already kept for "red".
    EXPECT_EQ(info, "Unable to read material \"red\" in .mtl file\n")
        << "the library compares names with their case; a failed name is cached";
    KVizMesh* mesh = Mesh(scene);
    ASSERT_EQ(mesh->GetMaterialMappingMode(), KVizLayerElement::eByPolygon);
    // Library entries become materials only when a face's statement finds them, so "Red" is not
    // made.
    ASSERT_EQ(mesh->GetMaterialCount(), 1);
    EXPECT_STREQ(mesh->GetMaterial(MaterialIndex(mesh, 0))->GetName(), "blue");
    EXPECT_EQ(MaterialIndex(mesh, 1), -1);
    EXPECT_EQ(MaterialIndex(mesh, 2), -1);
    EXPECT_EQ(MaterialIndex(mesh, 3), MaterialIndex(mesh, 0));
}

// If the mark stuck to the first keyword, that "v" would be lost and "f 1 2 3" would have two
// positions to choose from. The second text puts a comment first, where the mark must not hide the
// "#".
TEST_F(ObjReaderTest, AByteOrderMarkIsNotPartOfTheFirstStatement) {
    for (const char* first : {"v 0 0 0\n", "# comment\nv 0 0 0\n"}) {
        SCOPED_TRACE(first);
        std::string info;
        KVizScene* scene =
            ReadText("bom.obj", std::string("\xEF\xBB\xBF") + first + "v 1 0 0\nv 1 1 0\nf 1 2 3\n",
                     &info);
        EXPECT_EQ(info, "");
        KVizMesh* mesh = Mesh(scene);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), 1);
        // Position 1 must be the point of the very first "v" line, so none was skipped.
        EXPECT_EQ(mesh->GetControlPointAt(mesh->GetPolygonVertex(0, 0)), KVizVec4(0, 0, 0, 1));
    }
    WriteText("bom.mtl", "\xEF\xBB\xBFnewmtl m\nKd 0 1 0\n");
    KVizScene* scene = ReadText("m.obj", std::string("mtllib bom.mtl\n") + kQuadPoints +
                                             "usemtl m\nf 1 2 3\n", nullptr);
    // With the mark left on, "newmtl" would not be recognised and m would not be found.
    ASSERT_EQ(Mesh(scene)->GetMaterialCount(), 1);
}

// Once one face of a mesh has UVs, the index array covers the corners of the others too, with -1
// where the file gave no texture number.
TEST_F(ObjReaderTest, CornersWithoutTextureCoordinatesStayWithoutUV) {
    KVizScene* scene = ReadText("mixed.obj",
                                std::string(kQuadPoints) +
                                    "vt 0.5 0.5\nvt 1 1\nf 1 2 3\nf 1/2 3/1 4/2\nf 2 3 4\n",
                                nullptr);
    KVizMesh* mesh = Mesh(scene);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    const KVizLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
    ASSERT_NE(uvs, nullptr);
    // Three polygons of three corners: corners without UV take a place in the index array as well.
    EXPECT_EQ(uvs->GetIndexArray().GetCount(), 9);
    const int expected[3][3] = {{-1, -1, -1}, {0, 1, 2}, {-1, -1, -1}};
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh->GetTextureUVIndex(p, k), expected[p][k]) << p << k;
    // The stored values follow the corners, not the "vt" lines: index 1 is the corner 3/1 and
    // holds the first "vt", 0.5 0.5.
    EXPECT_EQ(mesh->GetUVs()[1], KVizVec2(0.5, 0.5));
}

// The meshes of one file are made one after the other with the same working lists: a group with
// UVs, one without, then one with UVs on some corners each get the UV indices and control points
// of their own faces alone, whatever the group before them held.
TEST_F(ObjReaderTest, EachGroupsUVsAndControlPointsAreItsOwnWhateverCameBefore) {
    struct Expected {
        const char* group;
        int controlPoints;
        bool hasUVs;
        std::vector<std::vector<int>> uvIndex;  // per polygon, per corner
        std::vector<KVizVec2> uvs;
    };
    // None of the faces names a normal and they are in smoothing group 0, so no control point is
    // shared between faces. The counts are the sums of the corners: 3 + 3 for a, 4 + 3 for b, 3 +
    // 3 for c.
    const std::string text = std::string(kQuadPoints) +
                             "vt 0.25 0.5\nvt 0.75 1\nvt 1 0\n"
                             "g a\nf 1/1 2/2 3/3\nf 1/3 3/3 4/1\n"
                             "g b\nf 1 2 3 4\nf 4 3 2\n"
                             "g c\nf 2 3/2 4\nf 2/1 4 1/2\n";
    // UV values are stored once per corner that has one, also when they repeat: group a uses "vt 1
    // 0" at three corners and holds it three times. In c the corners with a texture number are
    // 3/2, 2/1 and 1/2, numbered 0, 1, 2 across both faces.
    const Expected expected[] = {
        {"a", 6, true, {{0, 1, 2}, {3, 4, 5}},
         {KVizVec2(0.25, 0.5), KVizVec2(0.75, 1), KVizVec2(1, 0), KVizVec2(1, 0), KVizVec2(1, 0),
          KVizVec2(0.25, 0.5)}},
        {"b", 7, false, {}, {}},
        {"c", 6, true, {{-1, 0, -1}, {1, -1, 2}},
         {KVizVec2(0.75, 1), KVizVec2(0.25, 0.5), KVizVec2(0.75, 1)}},
    };
    KVizScene* scene = ReadText("groupuvs.obj", text, nullptr);
    ASSERT_EQ(ChildNames(Root(scene)), (std::vector<std::string>{"a", "b", "c"}));
    for (int g = 0; g < 3; ++g) {
        const Expected& e = expected[g];
        KVizMesh* mesh = Mesh(scene, g);
        EXPECT_EQ(mesh->GetControlPointsCount(), e.controlPoints) << e.group;
        const KVizLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
        ASSERT_EQ(uvs != nullptr, e.hasUVs) << e.group;
        // Group b has no UV element, so there is nothing to compare for it.
        if (!uvs) continue;
        for (std::size_t p = 0; p < e.uvIndex.size(); ++p) {
            for (std::size_t k = 0; k < e.uvIndex[p].size(); ++k) {
                EXPECT_EQ(mesh->GetTextureUVIndex(static_cast<int>(p), static_cast<int>(k)),
                          e.uvIndex[p][k])
                    << e.group << " polygon " << p << " corner " << k;
            }
        }
        // A wrong length has to stop the test before the loop reads both lists.
        ASSERT_EQ(uvs->GetDirectArray().GetCount(), static_cast<int>(e.uvs.size())) << e.group;
        for (std::size_t i = 0; i < e.uvs.size(); ++i)
            EXPECT_EQ(mesh->GetUVs()[i], e.uvs[i]) << e.group << " uv " << i;
    }
}

TEST_F(ObjReaderTest, OnePositionSharedByManyFacesGivesOneControlPointPerNormal) {
    // Each face without normals in smoothing group 0 gets a normal of its own, so every face's
    // triple is new while all share position 1.
    std::string text = kQuadPoints;
    // A lookup that walked through the earlier control points of position 1 would take some 200
    // million steps here, even with one walk per face.
    constexpr int kFaces = 20000;
    for (int i = 0; i < kFaces; ++i) text += "f 1 1 1\n";
    KVizMesh* mesh = Mesh(ReadText("shared.obj", text, nullptr));
    ASSERT_EQ(mesh->GetPolygonCount(), kFaces);
    EXPECT_EQ(mesh->GetControlPointsCount(), kFaces);
    // The three corners of a face have the same triple and share a control point, so face i uses
    // number i.
    EXPECT_EQ(mesh->GetPolygonVertex(kFaces - 1, 2), kFaces - 1);
}

// Libraries are opened and read: only those in the file's folder are. Textures are only named:
// their names are kept wherever they lead, one that leads out of the folder said in the info.
TEST_F(ObjReaderTest, LibrariesOutsideTheFilesFolderAreRefusedTexturesKept) {
    std::filesystem::create_directories(mFolder / "inner");
    // This m is red and the one inside the folder is green, so the colour shows which library was
    // read.
    WriteText("outside.mtl", "newmtl m\nKd 1 0 0\nmap_Kd ../../../etc/passwd\n");
    WriteText("inner/lib.mtl", "newmtl m\nKd 0 1 0\nmap_Kd /etc/passwd\n");
    std::string info;
    // Three libraries that cannot be used are named, by a path going up, by an absolute path and
    // by a name that does not exist. Together they give one message, and lib.mtl on the next line
    // is still read.
    const std::string path =
        WriteText("inner/m.obj", "mtllib ../outside.mtl " + Path("outside.mtl") + " missing.mtl\n" +
                                     "mtllib lib.mtl\n" + kQuadPoints + "usemtl m\nf 1 2 3\n");
    KVizScene* scene = ReadScene(path, false, &info);
    EXPECT_EQ(info,
              "Unable to load material library\n"
              "Texture file \"/etc/passwd\" lies outside the folder of the file: it is used from "
              "there\n");
    KVizMesh* mesh = Mesh(scene);
    ASSERT_EQ(mesh->GetMaterialCount(), 1);
    // The green component is 1 only if m came from inner/lib.mtl. Without "illum" the material is
    // a Phong, which the cast to its base Lambert accepts.
    EXPECT_EQ(dynamic_cast<KVizSurfaceLambert*>(mesh->GetMaterial(0))->GetDiffuseColor().Get()[1],
              1.0);
    // The last texture is taken because an "_empty_" one can stand before it.
    EXPECT_STREQ(mesh->GetTexture(mesh->GetTextureCount() - 1)->GetFileName(), "/etc/passwd");
}

TEST_F(ObjReaderTest, LibraryLinksInsideTheFolderPointingOutsideAreRefused) {
    const std::filesystem::path outside = mFolder / "outside";
    const std::filesystem::path inner = mFolder / "inner";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(inner);
    WriteText("outside/secret.mtl", "newmtl m\nKd 1 0 0\n");
    WriteText("outside/secret.png", "png");
    WriteText("inner/own.mtl", "newmtl t\nKd 0 1 0\nmap_Kd picture.png\n");
    WriteText("inner/real.png", "png");
    // The links cover a library that is itself a link, a linked folder on the way to a library,
    // and textures whose links lead out of the folder or stay in it.
    std::filesystem::create_symlink(outside / "secret.mtl", inner / "linked.mtl");
    std::filesystem::create_symlink(outside, inner / "away");
    std::filesystem::create_symlink(outside / "secret.png", inner / "picture.png");
    std::filesystem::create_symlink(inner / "real.png", inner / "near.png");
    struct Case {
        const char* mLibrary;
        bool mLoads;
    } const cases[] = {{"linked.mtl", false}, {"away/secret.mtl", false}, {"own.mtl", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLibrary);
        std::string info;
        const std::string path = WriteText("inner/m.obj", std::string("mtllib ") + c.mLibrary +
                                                              "\n" + kQuadPoints + "f 1 2 3\n");
        ReadScene(path, false, &info);
        // A library loads exactly when the message is absent, so one comparison serves both
        // outcomes.
        EXPECT_EQ(info.find("Unable to load material library") == std::string::npos, c.mLoads);
    }
    // A texture is a name: the one a link in the folder gives is kept as named.
    std::string info;
    const std::string path =
        WriteText("inner/t.obj", std::string("mtllib own.mtl\n") + kQuadPoints + "usemtl t\nf 1 2 3\n");
    KVizMesh* mesh = Mesh(ReadScene(path, false, &info));
    EXPECT_EQ(info, "");
    // The name is the link's own path in the folder, not the path of the file it leads to.
    EXPECT_EQ(mesh->GetTexture(mesh->GetTextureCount() - 1)->GetFileName(),
              (inner / "picture.png").string());
    // The library is written anew under the same name, so the next read must take it from the disk
    // again.
    WriteText("inner/own.mtl", "newmtl t\nKd 0 1 0\nmap_Kd near.png\n");
    mesh = Mesh(ReadScene(WriteText("inner/u.obj", std::string("mtllib own.mtl\n") + kQuadPoints +
                                                       "usemtl t\nf 1 2 3\n"),
                          false, &info));
    EXPECT_EQ(info, "") << "a link that stays inside the folder is followed";
    EXPECT_EQ(mesh->GetTexture(mesh->GetTextureCount() - 1)->GetFileName(),
              (inner / "near.png").string());
}

// The number of control points in a direction is its knot count less the degree less 1: u has 5 -
// 1 - 1 = 3 and v has 4 - 1 - 1 = 2, and 3 * 2 matches the six points of the first surface. The
// Bezier surface gives neither a node nor a message.
TEST_F(ObjReaderTest, RationalBSplineSurfacesBecomeNurbsNodes) {
    std::string info;
    // 3 x 2 control points, degree 1 in u (5 u values), degree 1 in v (4 v values).
    KVizScene* scene = ReadText(
        "surf.obj",
        "v 0 0 0 1\nv 1 0 0 1\nv 2 0 0 1\nv 0 1 0 1\nv 1 1 0 2\nv 2 1 0 1\n"
        "g patch\nf 1 2 3\ncstype rat bspline\ndeg 1 1\n"
        "surf 0 1 0 1 1 2 3 4 5 6\nparm u 0 0 0.5 1 1\nparm v 0 0 1 1\nend\n"
        "cstype bezier\nsurf 0 1 0 1 1 2 3 4\nend\n"
        "cstype bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n"
        "curv 0 1 1 2\nf 1 2 3\nend\n",
        &info);
    // The last surface has four knots each way and needs 2 * 2 = 4 points, but lists three.
    EXPECT_EQ(info, "Surfaces whose control points do not fill their knot vectors were dropped\n");
    ASSERT_EQ(ChildNames(Root(scene)), (std::vector<std::string>{"patch", "patch1"}))
        << "the surface takes the group's name first; the curve body is skipped";
    auto* nurb = dynamic_cast<KVizNurb*>(Root(scene)->GetChild(0)->GetNodeAttribute());
    ASSERT_NE(nurb, nullptr);
    // One polygon, from the face before the surfaces; the "f" inside the curve's body adds none.
    EXPECT_EQ(MeshOf(Root(scene)->GetChild(1))->GetPolygonCount(), 1);
    // The file's u is the NURBS's V: U count 2 (v), V count 3 (u).
    EXPECT_EQ(nurb->GetUCount(), 2);
    EXPECT_EQ(nurb->GetVCount(), 3);
    // The order is the degree plus 1, so "deg 1 1" gives 2 both ways.
    EXPECT_EQ(nurb->GetUOrder(), 2);
    EXPECT_EQ(nurb->GetVOrder(), 2);
    // The knots are swapped along with the counts: V holds the file's u values 0 0 0.5 1 1 and U
    // its v values 0 0 1 1.
    EXPECT_EQ(nurb->GetVKnotVector()[2], 0.5);
    EXPECT_EQ(nurb->GetUKnotVector()[2], 1.0);
    // Control point k goes to k / nu + nv * (k % nu): the fifth point (weight 2) to 1 + 2 * 1.
    EXPECT_EQ(nurb->GetControlPoints()[3], KVizVec4(1, 1, 0, 2));
    // The fourth point has k = 3 and goes to 3 / 3 + 2 * 0 = 1, next to the first point. Both
    // checked points keep their coordinates as written, not multiplied by the weight.
    EXPECT_EQ(nurb->GetControlPoints()[1], KVizVec4(0, 1, 0, 1));
}

}  // namespace
