// The geometry: shapes with their channels in every take, the file names of those channels with
// two takes, deformers and clusters through the first skin, the pivot baked into points, shapes
// and normals, scenes, and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "scene/kviz_cluster.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_geometry.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_shape.h"
#include "scene/tests/kviz_geometry_test_support.h"

namespace {

// Shared fixture for the tests on channels, deformers, scenes and copies, and the base of the two
// fixtures further down. It adds a node with two takes to the base class, so a test can check that
// a change to the shape list reaches a take other than the default one.
class KVizGeometryTest : public KVizGeometryTestBase {
protected:
    // The geometry on a new node that has a second take "walk".
    KVizNode* Attach(KVizGeometry* geometry) {
        KVizNode* node = Node("node");
        // The take is made before the geometry is connected, so connecting has to give both takes
        // a channel for each shape the geometry already holds.
        EXPECT_NE(node->CreateTakeNode("walk"), nullptr);
        EXPECT_TRUE(node->ConnectSrcObject(geometry));
        EXPECT_EQ(geometry->GetNode(), node);
        return node;
    }
    // The names of the take's channels, in order.
    static std::vector<std::string> Channels(KVizTakeNode* take) {
        std::vector<std::string> names;
        KFCurveNode* root = take->GetKFCurveNode();
        for (int i = 0; i < root->GetCount(); ++i) names.emplace_back(root->Get(i)->GetName());
        return names;
    }
    // Asks the take's root curve node by name, not the geometry by shape index, so a channel left
    // behind after its shape is gone still shows up.
    static bool HasChannel(KVizTakeNode* take, const char* name) {
        return take->GetKFCurveNode()->FindIndex(name) >= 0;
    }
};

// One call of AddShape with its expected outcome. With mSameShape set the call passes the shape
// that is already in the list, otherwise a new one. An mExpectedError of -1 means that no error
// was recorded since the last Clear.
struct AddShapeCase {
    const char* mName;
    bool mSameShape;
    int mExpectedIndex;
    int mExpectedError;
};

TEST_F(KVizGeometryTest, AddShapeRefusesRepeatsAndBadNames) {
    KVizGeometry* geometry = Geometry();
    KVizShape* first = Shape();
    // The name is stored without the blanks and the tab around it, which is why " smile " in the
    // table below counts as a clash.
    ASSERT_EQ(geometry->AddShape(first, "  smile \t"), 0);
    EXPECT_STREQ(geometry->GetShapeName(0), "smile");
    // In the first row the name is free, so only the repeated shape can cause the refusal. The
    // last row shows that names are compared with case, and its index 1 shows that the refused
    // rows took up no slot.
    const AddShapeCase cases[] = {
        {"other", true, -1, KVizGeometry::eShapeAlreadyAdded},
        {"smile", false, -1, KVizGeometry::eShapeNameClash},
        {" smile ", false, -1, KVizGeometry::eShapeNameClash},
        {"   ", false, -1, KVizGeometry::eShapeInvalidName},
        {"", false, -1, KVizGeometry::eShapeInvalidName},
        {nullptr, false, -1, KVizGeometry::eShapeInvalidName},
        {"Smile", false, 1, -1},
    };
    for (const AddShapeCase& c : cases) {
        // Without this an error from the row before could satisfy the check on this row.
        geometry->GetError().Clear();
        EXPECT_EQ(geometry->AddShape(c.mSameShape ? first : Shape(), c.mName), c.mExpectedIndex)
            << (c.mName ? c.mName : "null");
        EXPECT_EQ(geometry->GetError().GetLastErrorID(), c.mExpectedError);
    }
    // The last table row succeeded and left no error, so the ID read next comes from this call.
    EXPECT_EQ(geometry->AddShape(nullptr, "x"), -1);
    EXPECT_EQ(geometry->GetError().GetLastErrorID(), KVizGeometry::eParameterIsNull);
    EXPECT_STREQ(geometry->GetLastErrorString(), "Parameter is NULL.");
    EXPECT_EQ(geometry->GetShapeCount(), 2);
    EXPECT_EQ(geometry->GetShape(0), first);
    // Two shapes are in the list, so -1 and 2 are the nearest indices on either side of the valid
    // range 0 to 1.
    for (int bad : {-1, 2}) {
        geometry->GetError().Clear();
        EXPECT_EQ(geometry->GetShape(bad), nullptr);
        EXPECT_EQ(geometry->GetShapeName(bad), nullptr);
        EXPECT_STREQ(geometry->GetLastErrorString(), "Parameter out of range.");
    }
}

TEST_F(KVizGeometryTest, ShapesGetChannelsInEveryTakeAndAPropertyOnTheGeometry) {
    KVizGeometry* geometry = Geometry();
    // One shape goes in before the node is attached and one after, which covers both ways a
    // channel comes about: on connecting and on adding.
    geometry->AddShape(Shape(), "before");
    KVizNode* node = Attach(geometry);
    geometry->AddShape(Shape(), "after");
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        KVizTakeNode* take = node->GetTakeNode(t);
        for (int s = 0; s < 2; ++s) {
            KFCurve* curve = geometry->GetShapeChannel(take, s);
            ASSERT_NE(curve, nullptr) << t << " " << s;
            // The lookup through the geometry and the one through the take must lead to the same
            // curve object, not to two with equal values.
            EXPECT_EQ(take->GetShapeChannel(geometry, s), curve);
        }
    }
    for (const char* name : {"before", "after"}) {
        KVizProperty property = geometry->FindProperty(name);
        ASSERT_TRUE(property.IsValid()) << name;
        EXPECT_EQ(property.GetPropertyDataType(), DTShape);
        EXPECT_EQ(property.GetDouble(), 0.0);
        // The property belongs to the geometry alone; the node gets the animation channel but no
        // property of that name.
        EXPECT_FALSE(node->FindProperty(name).IsValid());
    }
    // A take made later gets the channels too.
    KVizTakeNode* late = node->CreateTakeNode("late");
    ASSERT_NE(late, nullptr);
    EXPECT_NE(geometry->GetShapeChannel(late, 1), nullptr);

    // The value is set on the curve in the default take and read back through the geometry. 0.5 is
    // exact in both float and double, so comparing with EXPECT_EQ is sound. Shape 0 must keep its
    // own 0.
    node->GetDefaultTakeNode()->GetKFCurveNode()->Find("after")->GetCurve()->SetDefaultValue(0.5f);
    EXPECT_EQ(geometry->GetShapeChannelDefault(1), 0.5);
    EXPECT_EQ(geometry->GetShapeChannelDefault(0), 0.0);
}

TEST_F(KVizGeometryTest, ShapeChannelColoursRepeatEveryTwenty) {
    KVizGeometry* geometry = Geometry();
    KVizNode* node = Attach(geometry);
    // Twenty-one shapes are the fewest that show the repeat: index 20 is the first to wrap round,
    // as 20 % 20 = 0, and so shares the colour of index 0.
    for (int i = 0; i < 21; ++i) {
        ASSERT_EQ(geometry->AddShape(Shape(), ("s" + std::to_string(i)).c_str()), i);
    }
    KVizTakeNode* take = node->GetDefaultTakeNode();
    const float* first = geometry->GetShapeChannel(take, 0)->GetColor();
    const float* seventh = geometry->GetShapeChannel(take, 6)->GetColor();
    const float* twentyFirst = geometry->GetShapeChannel(take, 20)->GetColor();
    // GetColor gives a pointer to the components, so three floats are copied into vectors to
    // compare values and not addresses.
    EXPECT_EQ(std::vector<float>(first, first + 3), (std::vector<float>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(seventh, seventh + 3), (std::vector<float>{0.47f, 0.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(twentyFirst, twentyFirst + 3),
              std::vector<float>(first, first + 3));
}

TEST_F(KVizGeometryTest, MissingShapeChannelsAreReported) {
    KVizGeometry* geometry = Geometry();
    KVizNode* node = Attach(geometry);
    geometry->AddShape(Shape(), "blink");
    KVizTakeNode* take = node->GetDefaultTakeNode();
    // Deletes the channel directly in the take, so the geometry still lists the shape while its
    // curve is gone.
    take->GetKFCurveNode()->Delete(take->GetKFCurveNode()->FindIndex("blink"));
    EXPECT_EQ(geometry->GetShapeChannel(take, 0), nullptr);
    EXPECT_EQ(geometry->GetError().GetLastErrorID(), KVizGeometry::eShapeNoCurveFound);
    // The take records this failure in its own error object, separate from the geometry's.
    EXPECT_EQ(take->GetShapeChannel(geometry, 0), nullptr);
    EXPECT_STREQ(take->GetError().GetLastErrorString(), "Curve not found");
    geometry->GetError().Clear();
    EXPECT_EQ(geometry->FindShapeChannelNode(nullptr, 0), nullptr);
    EXPECT_EQ(geometry->GetError().GetLastErrorID(), KVizGeometry::eParameterIsNull);
    // The same null take is reported differently here: FindShapeChannelNode gives
    // eParameterIsNull, while GetShapeChannel ends with eShapeNoCurveFound as the last error.
    EXPECT_EQ(geometry->GetShapeChannel(nullptr, 0), nullptr);
    EXPECT_EQ(geometry->GetError().GetLastErrorID(), KVizGeometry::eShapeNoCurveFound);
    EXPECT_EQ(geometry->GetShapeChannel(take, -1), nullptr);
    // An index past the end yields 0.0, so a caller can't tell it from a real default of zero by
    // the value alone.
    EXPECT_EQ(geometry->GetShapeChannelDefault(5), 0.0);
}

TEST_F(KVizGeometryTest, ClearShapeRemovesTheChannelsButKeepsNodeAndProperties) {
    KVizGeometry* geometry = Geometry();
    KVizNode* node = Attach(geometry);
    geometry->AddShape(Shape(), "a");
    geometry->AddShape(Shape(), "b");
    // Empties the list and removes the channels from both takes, but the link to the node stays
    // and so does the property made for each shape.
    geometry->ClearShape();
    EXPECT_EQ(geometry->GetShapeCount(), 0);
    EXPECT_EQ(geometry->GetNode(), node);
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        EXPECT_FALSE(HasChannel(node->GetTakeNode(t), "a"));
        EXPECT_FALSE(HasChannel(node->GetTakeNode(t), "b"));
    }
    EXPECT_TRUE(geometry->FindProperty("a").IsValid());
    // Detaching takes the channels away as well.
    ASSERT_EQ(geometry->AddShape(Shape(), "c"), 0);
    EXPECT_TRUE(HasChannel(node->GetTakeNode(1), "c"));
    // The shape stays in the geometry's list here; it is the loss of the node that removes its
    // channel, checked in the second take.
    node->DisconnectSrcObject(geometry);
    EXPECT_EQ(geometry->GetNode(), nullptr);
    EXPECT_FALSE(HasChannel(node->GetTakeNode(1), "c"));
}

TEST_F(KVizGeometryTest, FileChannelNames) {
    // The number is the index plus one, padded to at least two digits: 0 gives 01, while 99 gives
    // 100 and is not cut. A negative index gives an empty name.
    EXPECT_STREQ(KVizGeometry::GetDefaultShapeChannelName(0).Buffer(), "Shape 01 (Shape)");
    EXPECT_STREQ(KVizGeometry::GetDefaultShapeChannelName(99).Buffer(), "Shape 100 (Shape)");
    EXPECT_STREQ(KVizGeometry::GetDefaultShapeChannelName(-1).Buffer(), "");
    // A name that already ends in the suffix doesn't get it twice. Otherwise trailing blanks are
    // dropped before it is added, leading blanks are kept, and an empty name becomes the suffix
    // with its separating space.
    EXPECT_STREQ(KVizGeometry::MakeShapeChannelName("jaw (Shape)").Buffer(), "jaw (Shape)");
    EXPECT_STREQ(KVizGeometry::MakeShapeChannelName("jaw  \t").Buffer(), "jaw (Shape)");
    EXPECT_STREQ(KVizGeometry::MakeShapeChannelName(" jaw").Buffer(), " jaw (Shape)");
    EXPECT_STREQ(KVizGeometry::MakeShapeChannelName("").Buffer(), " (Shape)");
}

// The older file form's write pass on a node with two takes, keyed channels in both.
class KVizShapeRenamingTest : public KVizGeometryTest {
protected:
    // Gives each channel its own default value, 10 * take + shape: 0 and 1 in the first take, 10
    // and 11 in the second. A curve that ends up under the wrong shape or in the wrong take is
    // then noticed.
    void Prepare(KVizGeometry* geometry) {
        mNode = Attach(geometry);
        geometry->AddShape(Shape(), "smile");
        geometry->AddShape(Shape(), "frown");
        for (int t = 0; t < 2; ++t) {
            for (int s = 0; s < 2; ++s) {
                geometry->GetShapeChannel(mNode->GetTakeNode(t), s)
                    ->SetDefaultValue(static_cast<float>(10 * t + s));
            }
        }
    }
    // The saved names are cleared once, before the first take, and not between takes, since
    // Restore needs them for both.
    void Write(KVizGeometry* geometry) {
        geometry->ClearSavedShapeChannelNames();
        for (int t = 0; t < 2; ++t) geometry->RenameShapeChannelsForWrite(mNode->GetTakeNode(t));
    }
    // Clearing comes last: restoring without saved names changes nothing, so clearing after the
    // first take would leave the second with its file names.
    void Restore(KVizGeometry* geometry) {
        for (int t = 0; t < 2; ++t) geometry->RestoreShapeChannelNames(mNode->GetTakeNode(t));
        geometry->ClearSavedShapeChannelNames();
    }
    // Checks names and values together, because a channel may have the right name again and still
    // hold another channel's curve.
    void ExpectOwnNamesAndValues(KVizGeometry* geometry) {
        EXPECT_STREQ(geometry->GetShapeName(0), "smile");
        EXPECT_STREQ(geometry->GetShapeName(1), "frown");
        for (int t = 0; t < 2; ++t) {
            for (int s = 0; s < 2; ++s) {
                KFCurve* curve = geometry->GetShapeChannel(mNode->GetTakeNode(t), s);
                ASSERT_NE(curve, nullptr) << t << " " << s;
                EXPECT_EQ(curve->GetDefaultValue(), static_cast<float>(10 * t + s));
            }
        }
    }
    // Null until Prepare runs. The other helpers use it without a check, so Prepare has to come
    // first.
    KVizNode* mNode = nullptr;
};

TEST_F(KVizShapeRenamingTest, NonMeshShapesAreNumberedInEveryTakeAndRestored) {
    KVizGeometry* geometry = Geometry();
    Prepare(geometry);
    Write(geometry);
    // The shape's own name is replaced too, but without the suffix; only the channel carries "
    // (Shape)".
    EXPECT_STREQ(geometry->GetShapeName(0), "Shape 01");
    EXPECT_STREQ(geometry->GetShapeName(1), "Shape 02");
    for (int t = 0; t < 2; ++t) {
        KVizTakeNode* take = mNode->GetTakeNode(t);
        EXPECT_FALSE(HasChannel(take, "smile")) << t;
        EXPECT_FALSE(HasChannel(take, "frown")) << t;
        KFCurveNode* root = take->GetKFCurveNode();
        // Stops the test if the channel is missing, as the next check would otherwise pass a
        // negative index to Get.
        ASSERT_GE(root->FindIndex("Shape 02 (Shape)"), 0) << t;
        // The curve must come along with the new name: shape 1 has to show 1 in the first take and
        // 11 in the second.
        EXPECT_EQ(root->Get(root->FindIndex("Shape 02 (Shape)"))->GetCurve()->GetDefaultValue(),
                  static_cast<float>(10 * t + 1));
    }
    Restore(geometry);
    ExpectOwnNamesAndValues(geometry);
    // The numbered channel must be gone, not left beside the restored one.
    for (int t = 0; t < 2; ++t) EXPECT_FALSE(HasChannel(mNode->GetTakeNode(t), "Shape 01 (Shape)"));
}

TEST_F(KVizShapeRenamingTest, MeshShapesKeepTheirNamesWithTheSuffixOnTheChannels) {
    KVizMesh* mesh = Mesh();
    Prepare(mesh);
    Write(mesh);
    // Unlike on a plain geometry, the shape name survives the write pass, so only the channel
    // names differ between memory and file.
    EXPECT_STREQ(mesh->GetShapeName(0), "smile");
    for (int t = 0; t < 2; ++t) {
        EXPECT_TRUE(HasChannel(mNode->GetTakeNode(t), "smile (Shape)")) << t;
        EXPECT_TRUE(HasChannel(mNode->GetTakeNode(t), "frown (Shape)")) << t;
    }
    Restore(mesh);
    ExpectOwnNamesAndValues(mesh);
    // Reading back a mesh's channels changes nothing.
    mesh->RenameShapeChannelsAfterRead(mNode->GetTakeNode(0));
    ExpectOwnNamesAndValues(mesh);
}

TEST_F(KVizShapeRenamingTest, ReadChannelsMoveIntoTheShapesOwnChannels) {
    KVizGeometry* geometry = Geometry();
    Prepare(geometry);
    // Uses the second take, where the shapes' own channels hold 10 and 11, so the values 0.25 and
    // 0.75 found at the end can only come from the channels read.
    KVizTakeNode* take = mNode->GetTakeNode(1);
    KFCurveNode* root = take->GetKFCurveNode();
    // As read from a file: one channel under the suffixed name, one under the numbered name.
    KFCurveNode* byName = root->FindOrCreateChild("smile (Shape)", true);
    byName->GetCurve()->SetDefaultValue(0.25f);
    // Matched by number, not by name: 02 stands for index 1, which is the shape "frown".
    KFCurveNode* byNumber = root->FindOrCreateChild("Shape 02 (Shape)", true);
    byNumber->GetCurve()->SetDefaultValue(0.75f);
    geometry->RenameShapeChannelsAfterRead(take);
    // The channels as read disappear once their content has moved, so each shape is left with one
    // channel in the take.
    EXPECT_FALSE(HasChannel(take, "smile (Shape)"));
    EXPECT_FALSE(HasChannel(take, "Shape 02 (Shape)"));
    EXPECT_EQ(geometry->GetShapeChannel(take, 0)->GetDefaultValue(), 0.25f);
    EXPECT_EQ(geometry->GetShapeChannel(take, 1)->GetDefaultValue(), 0.75f);
}

TEST_F(KVizShapeRenamingTest, RestoringWithoutSavedNamesChangesNothing) {
    KVizGeometry* geometry = Geometry();
    Prepare(geometry);
    geometry->RestoreShapeChannelNames(mNode->GetTakeNode(0));
    // Index 7 is beyond the two shapes and the next call passes a null take; both must leave names
    // and values as they were.
    geometry->RestoreShapeChannelName(mNode->GetTakeNode(0), 7);
    geometry->RenameShapeChannelForWrite(nullptr, 0);
    ExpectOwnNamesAndValues(geometry);
}

// ---- deformers ----

TEST_F(KVizGeometryTest, ClustersGoToTheFirstSkin) {
    KVizGeometry* geometry = Geometry();
    EXPECT_EQ(geometry->GetClusterCount(), 0);
    EXPECT_EQ(geometry->GetCluster(0), nullptr);
    KVizCluster* first = KVizCluster::Create(mManager.get(), "c0");
    KVizCluster* second = KVizCluster::Create(mManager.get(), "c1");
    // The geometry has no deformer yet, so adding a cluster makes a skin to hold it. The second
    // cluster goes into that same skin, which is why the deformer count stays at 1.
    EXPECT_EQ(geometry->AddCluster(first), 0);
    EXPECT_EQ(geometry->AddCluster(second), 1);
    EXPECT_EQ(geometry->GetDeformerCount(), 1);
    EXPECT_EQ(geometry->GetDeformerCountOfType(KVizDeformer::eSkin), 1);
    EXPECT_EQ(geometry->GetDeformerCountOfType(KVizDeformer::eVertexCache), 0);
    EXPECT_EQ(geometry->GetClusterCount(), 2);
    EXPECT_EQ(geometry->GetCluster(1), second);
    EXPECT_EQ(geometry->AddCluster(nullptr), -1);
}

TEST_F(KVizGeometryTest, DeformersByTypeAndRemoval) {
    KVizGeometry* geometry = Geometry();
    KVizSkin* skin = KVizSkin::Create(mManager.get(), "skin");
    KVizSkin* other = KVizSkin::Create(mManager.get(), "other");
    EXPECT_EQ(geometry->AddDeformer(nullptr), -1);
    EXPECT_EQ(geometry->AddDeformer(skin), 0);
    EXPECT_EQ(geometry->AddDeformer(other), 1);
    EXPECT_EQ(geometry->GetDeformerOfType(1, KVizDeformer::eSkin), other);
    // Type 0 does not filter the skins out: index 1 finds the same deformer as it does when asking
    // for eSkin.
    EXPECT_EQ(geometry->GetDeformerOfType(1, 0), other);
    geometry->GetError().Clear();
    // The index counts only deformers of the given type. With no vertex cache present, even index
    // 0 is out of range.
    EXPECT_EQ(geometry->GetDeformerOfType(0, KVizDeformer::eVertexCache), nullptr);
    EXPECT_EQ(geometry->GetError().GetLastErrorID(), KVizGeometry::eParameterOutOfRange);
    EXPECT_EQ(geometry->GetDeformerOfType(-1, KVizDeformer::eSkin), nullptr);
    EXPECT_EQ(geometry->RemoveDeformer(2), nullptr);
    // Removal hands the skin back without destroying it, and the later deformer moves down from
    // index 1 to 0.
    EXPECT_EQ(geometry->RemoveDeformer(0), skin);
    EXPECT_EQ(geometry->GetDeformerCount(), 1);
    EXPECT_EQ(geometry->GetDeformer(0), other);
    // Destroying the geometry destroys the deformer it holds, not the one it let go.
    const int before = mManager->GetObjectCount(KVizSkin::ClassId);
    geometry->Destroy();
    EXPECT_EQ(mManager->GetObjectCount(KVizSkin::ClassId), before - 1);
    // The removed skin is still registered with the manager, so whoever removes a deformer has to
    // see to its lifetime.
    EXPECT_EQ(mManager->FindObjectByName(KVizSkin::ClassId, "skin"), skin);
}

// ---- pivot ----

class KVizPivotTest : public KVizGeometryTest {
protected:
    // Builds a mesh of two points with a shape of the same size. The fourth components 7 and 5 are
    // unusual on purpose of the checks: they show whether applying the pivot leaves that component
    // alone.
    void SetUp() override {
        KVizGeometryTest::SetUp();
        mMesh = Mesh();
        mMesh->InitControlPoints(2);
        mMesh->GetControlPoints()[0] = KVizVec4(1, 0, 0, 7);
        mMesh->GetControlPoints()[1] = KVizVec4(0, 2, 0, 1);
        mMesh->InitNormals();
        mMesh->GetNormals()[0] = KVizVec4(1, 0, 0, 5);
        mMesh->GetNormals()[1] = KVizVec4(0, 0, 1, 1);
        mShape = Shape(2);
        mShape->GetControlPoints()[1] = KVizVec4(0, 3, 0);
        mMesh->AddShape(mShape, "shape");
    }
    KVizMesh* mMesh = nullptr;
    KVizShape* mShape = nullptr;
};

TEST_F(KVizPivotTest, IdentityChangesNothing) {
    mMesh->ApplyPivot();
    // The stored point has 7 as its fourth component, so this comparison covers x, y and z only;
    // the tests that care about the fourth read it with [3].
    EXPECT_EQ(mMesh->GetControlPointAt(0), KVizVec4(1, 0, 0));
    EXPECT_EQ(mMesh->GetNormals()[1], KVizVec4(0, 0, 1));
    EXPECT_EQ(mShape->GetControlPointAt(1), KVizVec4(0, 3, 0));
}

TEST_F(KVizPivotTest, TranslationMovesPointsAndShapesButNotNormals) {
    KVizAffineMatrix pivot;
    // The translation sits in row 3 of the matrix.
    pivot.SetRow(3, KVizVec4(10, 20, 30, 1));
    mMesh->SetPivot(pivot);
    mMesh->ApplyPivot();
    // The point's fourth component must not weigh the translation: x is 1 + 10 = 11, not 1 + 7 *
    // 10 = 71.
    EXPECT_EQ(mMesh->GetControlPointAt(0), KVizVec4(11, 20, 30));
    EXPECT_EQ(mMesh->GetControlPointAt(0)[3], 7.0);
    EXPECT_EQ(mShape->GetControlPointAt(1), KVizVec4(10, 23, 30));
    // Normals are directions, so a pure translation must leave them as they are.
    EXPECT_EQ(mMesh->GetNormals()[0], KVizVec4(1, 0, 0));
    KVizAffineMatrix kept;
    // Applying the pivot to the points does not reset it; the matrix is still set on the mesh
    // afterwards.
    EXPECT_EQ(mMesh->GetPivot(kept).GetRow(3), KVizVec4(10, 20, 30));
}

TEST_F(KVizPivotTest, RotationTurnsPointsAndNormalsAlike) {
    KVizAffineMatrix pivot;
    pivot.SetTRS(KVizVec4(0, 0, 0), KVizVec4(0, 0, 90), KVizVec4(1, 1, 1));
    mMesh->SetPivot(pivot);
    mMesh->ApplyPivot();
    // 90 degrees about z: x goes to y.
    EXPECT_EQ(mMesh->GetControlPointAt(0), KVizVec4(0, 1, 0));
    EXPECT_EQ(mMesh->GetNormals()[0], KVizVec4(0, 1, 0));
    EXPECT_EQ(mMesh->GetNormals()[0][3], 5.0);
    EXPECT_EQ(mMesh->GetNormals()[1], KVizVec4(0, 0, 1));
    // Shapes turn with the mesh: y goes to negative x, so (0, 3, 0) becomes (-3, 0, 0). The normal
    // along z lies on the axis and stays put.
    EXPECT_EQ(mShape->GetControlPointAt(1), KVizVec4(-3, 0, 0));
}

TEST_F(KVizPivotTest, AShapeOfAnotherSizeIsTransformedOnlyAsFarAsBothGo) {
    // The mesh has two points, so one shape is shorter and one longer. The loop bound has to be
    // the smaller count: one point of the small shape, two of the large one.
    KVizShape* small = Shape(1);
    small->GetControlPoints()[0] = KVizVec4(1, 1, 1);
    KVizShape* large = Shape(3);
    large->GetControlPoints()[2] = KVizVec4(1, 1, 1);
    mMesh->AddShape(small, "small");
    mMesh->AddShape(large, "large");
    KVizAffineMatrix pivot;
    pivot.SetRow(3, KVizVec4(1, 0, 0, 1));
    mMesh->SetPivot(pivot);
    mMesh->ApplyPivot();
    EXPECT_EQ(small->GetControlPointAt(0), KVizVec4(2, 1, 1));
    EXPECT_EQ(large->GetControlPointAt(1), KVizVec4(1, 0, 0));
    // Index 2 has no counterpart in the mesh, so this point is not moved, while index 1 just
    // before it is.
    EXPECT_EQ(large->GetControlPointAt(2), KVizVec4(1, 1, 1));
}

// ---- scenes and copies ----

TEST_F(KVizGeometryTest, ShapesFollowTheGeometryIntoItsFirstScene) {
    KVizScene* first = KVizScene::Create(mManager.get(), "first");
    KVizScene* second = KVizScene::Create(mManager.get(), "second");
    KVizGeometry* geometry = Geometry();
    KVizShape* shape = Shape();
    geometry->AddShape(shape, "s");
    geometry->SetScene(first);
    EXPECT_EQ(geometry->GetScene(), first);
    EXPECT_EQ(shape->GetScene(), first);
    // A geometry that is already in a scene ignores a move to another one; it has to be taken out
    // with null first.
    geometry->SetScene(second);
    EXPECT_EQ(geometry->GetScene(), first);
    geometry->SetScene(nullptr);
    EXPECT_EQ(geometry->GetScene(), nullptr);
    // Taking the geometry out does not take its shapes along; they stay in the scene they joined.
    EXPECT_EQ(shape->GetScene(), first);
    // A shape added to a geometry in a scene joins it.
    geometry->SetScene(second);
    KVizShape* late = Shape();
    geometry->AddShape(late, "late");
    EXPECT_EQ(late->GetScene(), second);
}

TEST_F(KVizGeometryTest, MeshCopyTakesShapesPivotAndLayers) {
    KVizMesh* source = Mesh("source");
    source->InitControlPoints(1);
    KVizShape* shape = Shape(1);
    shape->GetControlPoints()[0] = KVizVec4(4, 5, 6);
    shape->InitNormals();
    shape->GetNormals()[0] = KVizVec4(0, 1, 0);
    source->AddShape(shape, "bulge");
    KVizAffineMatrix pivot;
    pivot.SetRow(3, KVizVec4(1, 2, 3, 1));
    source->SetPivot(pivot);
    // The cast checks that the clone has the mesh type, and the assertion after it guards the uses
    // of the pointer below.
    auto* copy = dynamic_cast<KVizMesh*>(source->Clone(2));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetShapeCount(), 1);
    EXPECT_STREQ(copy->GetShapeName(0), "bulge");
    auto* copied = dynamic_cast<KVizShape*>(copy->GetShape(0));
    ASSERT_NE(copied, nullptr);
    // The copy must own a separate shape object, otherwise editing one mesh's shape would change
    // the other's.
    EXPECT_NE(copied, shape);
    // The shape object itself has no name; "bulge" is the name kept in the geometry's list, and
    // that one is copied.
    EXPECT_STREQ(copied->GetName(), "");
    EXPECT_EQ(copied->GetControlPointAt(0), KVizVec4(4, 5, 6));
    EXPECT_EQ(copied->GetNormals()[0], KVizVec4(0, 1, 0));
    KVizAffineMatrix copiedPivot;
    EXPECT_EQ(copy->GetPivot(copiedPivot).GetRow(3), KVizVec4(1, 2, 3));
    // Copying again replaces the shapes made the first time.
    const int shapes = mManager->GetObjectCount(KVizShape::ClassId);
    *copy = *source;
    // The assignment makes one new shape and has to destroy the one from the clone, so the total
    // stays level. A higher count would mean that the old shape was left behind in the manager.
    EXPECT_EQ(mManager->GetObjectCount(KVizShape::ClassId), shapes);
    EXPECT_EQ(copy->GetShapeCount(), 1);
}

}  // namespace
