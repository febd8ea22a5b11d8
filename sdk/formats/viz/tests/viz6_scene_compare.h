/*
 * Walks two node trees in step and reports every difference it looks for as a GoogleTest failure.
 * ExpectSameTree drives it: for a pair of nodes it compares name and display state, hands the
 * properties to ExpectSameProperties and the meshes to ExpectSameMesh, which passes the layer
 * elements to ExpectSameItems, then recurses into the children. The first argument is the expected
 * side: its properties, counts and attribute type steer the loops. A failed ASSERT returns from
 * the function it stands in and not from its caller, so one broken array does not hide differences
 * found elsewhere.
 */
#pragma once
// Comparison of two scenes for the VIZ 6 reader's round trips: the node tree with names,
// display state, attribute kinds and properties (type, flags, limits, value), and the mesh arrays
// with their layer elements. Failures are reported through GoogleTest with the node's path.
#include <gtest/gtest.h>

#include <string>

#include "scene/kviz_layer.h"
#include "scene/kviz_layer_element.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_attribute.h"
#include "scene/kviz_scene.h"

namespace viz6_test {

// Properties are matched by name, not by index, so the two objects may hold them in a different
// order.
inline void ExpectSameProperties(const KVizObject& a, const KVizObject& b, const std::string& at) {
    for (int i = 0; i < a.GetPropertyCount(); ++i) {
        const KVizProperty pa = a.GetProperty(i);
        const KString name = pa.GetName();
        const KVizProperty pb = b.FindProperty(name.Buffer(), true);
        // Has to end the function, as the checks below read from pb.
        ASSERT_TRUE(pb.IsValid()) << at << " property " << name.Buffer();
        EXPECT_STREQ(pa.GetPropertyDataType().GetName(), pb.GetPropertyDataType().GetName())
            << at << " " << name.Buffer();
        for (int flag : {KVizProperty::eAnimatable, KVizProperty::eUser}) {
            EXPECT_EQ(pa.GetFlag(flag), pb.GetFlag(flag)) << at << " " << name.Buffer();
        }
        // Limits are compared for user properties alone. If only a has the user flag, the loop
        // above has already reported that.
        if (pa.GetFlag(KVizProperty::eUser)) {
            EXPECT_EQ(pa.GetMinLimit(), pb.GetMinLimit()) << at << " " << name.Buffer();
            EXPECT_EQ(pa.GetMaxLimit(), pb.GetMaxLimit()) << at << " " << name.Buffer();
        }
        // References carry no value of their own: their connections stand for them.
        const int valueType = pa.GetPropertyDataType().GetType();
        // Relies on the value types from bool to time standing next to each other in the enum; a
        // type outside that range gets its name, type and flags compared but not its value.
        if (valueType >= eVizValueBool && valueType <= eVizValueTime) {
            EXPECT_TRUE(pa.CompareValue(pb)) << at << " value of " << name.Buffer();
        }
    }
}

template <class T>
void ExpectSameItems(const KVizLayerElementTemplate<T>* a, const KVizLayerElementTemplate<T>* b,
                     const std::string& at) {
    // Passes when both elements are missing or both are present, so after the next line neither
    // pointer is null.
    ASSERT_EQ(a == nullptr, b == nullptr) << at;
    if (!a) return;
    EXPECT_EQ(a->GetMappingMode(), b->GetMappingMode()) << at;
    EXPECT_EQ(a->GetReferenceMode(), b->GetReferenceMode()) << at;
    // The counts must agree before the loop, which runs to a's count and reads b at the same
    // positions.
    ASSERT_EQ(a->GetDirectCount(), b->GetDirectCount()) << at;
    for (int i = 0; i < a->GetDirectCount(); ++i) {
        EXPECT_TRUE(a->GetDirectAt(i) == b->GetDirectAt(i)) << at << " item " << i;
    }
    // Direct items and indices are compared separately: two elements that give the same normals
    // through a different index order count as different.
    ASSERT_EQ(a->GetIndexArray().GetCount(), b->GetIndexArray().GetCount()) << at;
    for (int i = 0; i < a->GetIndexArray().GetCount(); ++i) {
        EXPECT_EQ(a->GetIndexArray()[i], b->GetIndexArray()[i]) << at << " index " << i;
    }
}

inline void ExpectSameMesh(KVizMesh& a, KVizMesh& b, const std::string& at) {
    ASSERT_EQ(a.GetControlPointsCount(), b.GetControlPointsCount()) << at;
    for (int i = 0; i < a.GetControlPointsCount(); ++i) {
        EXPECT_EQ(a.GetControlPoints()[i], b.GetControlPoints()[i]) << at << " point " << i;
    }
    ASSERT_EQ(a.GetPolygonCount(), b.GetPolygonCount()) << at;
    ASSERT_EQ(a.GetPolygonVertexCount(), b.GetPolygonVertexCount()) << at;
    for (int i = 0; i < a.GetPolygonVertexCount(); ++i) {
        EXPECT_EQ(a.GetPolygonVertices()[i], b.GetPolygonVertices()[i]) << at << " vertex " << i;
    }
    // Edges are compared by number only, not one by one.
    ASSERT_EQ(a.GetEdgeCount(), b.GetEdgeCount()) << at;
    ASSERT_EQ(a.GetLayerCount(), b.GetLayerCount()) << at;
    for (int l = 0; l < a.GetLayerCount(); ++l) {
        KVizLayer* la = a.GetLayer(l);
        KVizLayer* lb = b.GetLayer(l);
        const std::string layer = at + " layer " + std::to_string(l);
        ExpectSameItems(la->GetNormals(), lb->GetNormals(), layer + " normals");
        ExpectSameItems(la->GetVertexColors(), lb->GetVertexColors(), layer + " colours");
        ExpectSameItems(la->GetPolygonGroups(), lb->GetPolygonGroups(), layer + " groups");
        ExpectSameItems(la->GetSmoothing(), lb->GetSmoothing(), layer + " smoothing");
        ExpectSameItems(la->GetUVs(), lb->GetUVs(), layer + " UVs");
        // For materials only the presence and the mapping mode are compared.
        ASSERT_EQ(la->GetMaterials() == nullptr, lb->GetMaterials() == nullptr) << layer;
        if (la->GetMaterials()) {
            EXPECT_EQ(la->GetMaterials()->GetMappingMode(), lb->GetMaterials()->GetMappingMode());
        }
    }
}

// The subtree below a against the one below b, child by child in order. Attribute kinds in
// `kinds` (a bit per KVizNodeAttribute type) are compared; other attributes are not looked at.
inline void ExpectSameTree(KVizNode& a, KVizNode& b, unsigned kinds, const std::string& at = "") {
    // Built from a's name, so a renamed node is reported under the name it should have: "/Root"
    // and "Body" give "/Root/Body".
    const std::string path = at + "/" + a.GetName();
    EXPECT_STREQ(a.GetName(), b.GetName()) << path;
    EXPECT_EQ(a.GetVisibility(), b.GetVisibility()) << path;
    EXPECT_EQ(a.GetShadingMode(), b.GetShadingMode()) << path;
    EXPECT_EQ(a.GetCulling(), b.GetCulling()) << path;
    ExpectSameProperties(a, b, path);
    KVizNodeAttribute* attribute = a.GetNodeAttribute();
    const int type = attribute ? attribute->GetAttributeType() : -1;
    // The test for -1 comes first because a shift by a negative count is undefined. With kinds
    // 0x10, type 4 gives 0x10 >> 4 & 1 = 1 and is compared, while type 3 gives 0 and is passed
    // over.
    if (type >= 0 && (kinds >> type & 1u)) {
        ASSERT_NE(b.GetNodeAttribute(), nullptr) << path;
        EXPECT_EQ(b.GetNodeAttribute()->GetAttributeType(), type) << path;
        if (a.GetMesh() && b.GetMesh()) ExpectSameMesh(*a.GetMesh(), *b.GetMesh(), path);
    }
    // Children are paired by position, so a different count stops here rather than asking b for a
    // child it lacks.
    ASSERT_EQ(a.GetChildCount(), b.GetChildCount()) << path;
    for (int i = 0; i < a.GetChildCount(); ++i) {
        ExpectSameTree(*a.GetChild(i), *b.GetChild(i), kinds, path);
    }
}

}  // namespace viz6_test
