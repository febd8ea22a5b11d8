// The weighted mapping (both sides agree after every change, duplicates included, and no index
// reaches outside), the weighted map that owns one, the shape and the optical reference.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "scene/kviz_geometry_weighted_map.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_optical_reference.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_weighted_mapping.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

using Relations = std::vector<std::pair<int, double>>;

// Copies the relations in stored order, so comparing two results also checks order and exact
// weights. An element outside the mapping gives an empty list, because its relation count is 0.
Relations RelationsOf(const KVizWeightedMapping& mapping, int side, int element) {
    Relations relations;
    for (int i = 0; i < mapping.GetRelationCount(side, element); ++i) {
        const auto& relation = mapping.GetRelation(side, element, i);
        relations.emplace_back(relation.mIndex, relation.mWeight);
    }
    return relations;
}

// Every relation of one side has its mirror on the other: the k-th relation of a with b matches
// the k-th relation of b with a, weight included.
void ExpectSidesAgree(const KVizWeightedMapping& mapping) {
    for (int side = 0; side < 2; ++side) {
        for (int element = 0; element < mapping.GetElementCount(side); ++element) {
            const Relations own = RelationsOf(mapping, side, element);
            for (std::size_t i = 0; i < own.size(); ++i) {
                // k counts the earlier relations of this element with the same partner, which
                // tells duplicates apart. If the list is {1, 1/6}, {1, 3/6}, {0, 1}, then i = 1
                // gives k = 1, and the mirror is the second relation with this element in the
                // partner's list.
                int k = 0;
                for (std::size_t j = 0; j < i; ++j) k += own[j].first == own[i].first;
                const Relations back = RelationsOf(mapping, 1 - side, own[i].first);
                int seen = 0;
                bool found = false;
                for (const auto& relation : back) {
                    // The order of the two conditions matters: seen only advances when the partner
                    // matches, and it is compared before it is incremented. The first k matches
                    // are passed over that way and the next one is taken.
                    if (relation.first == element && seen++ == k) {
                        EXPECT_EQ(relation.second, own[i].second) << side << " " << element;
                        found = true;
                        break;
                    }
                }
                // Reports a relation without any mirror; a mirror with the wrong weight is
                // reported by the comparison inside the loop.
                EXPECT_TRUE(found) << side << " " << element << " " << i;
            }
        }
    }
}

TEST(KVizWeightedMapping, NewMappingHasEmptyElements) {
    // The first argument sizes side 0 and the second sizes side 1.
    KVizWeightedMapping mapping(3, 2);
    EXPECT_EQ(mapping.GetElementCount(0), 3);
    EXPECT_EQ(mapping.GetElementCount(1), 2);
    for (int side = 0; side < 2; ++side) {
        for (int e = 0; e < mapping.GetElementCount(side); ++e) {
            EXPECT_EQ(mapping.GetRelationCount(side, e), 0);
            EXPECT_EQ(mapping.GetRelationSum(side, e, false), 0.0);
        }
    }
}

TEST(KVizWeightedMapping, AddStoresTheRelationOnBothSides) {
    KVizWeightedMapping mapping(3, 2);
    EXPECT_EQ(mapping.Add(2, 1, 0.5), 0);
    EXPECT_EQ(RelationsOf(mapping, 0, 2), (Relations{{1, 0.5}}));
    EXPECT_EQ(RelationsOf(mapping, 1, 1), (Relations{{2, 0.5}}));
    // The result is the position in the list of the side 1 element. Element 0 of side 0 had no
    // relation yet, so its own list would have given 0, but element 1 of side 1 already holds the
    // relation with 2, so the answer is 1.
    EXPECT_EQ(mapping.Add(0, 1, -0.25), 1);
    EXPECT_EQ(mapping.GetRelationIndex(1, 1, 0), 1);
    EXPECT_EQ(mapping.GetRelationIndex(1, 1, 7), -1);
    // The plain sum is 0.5 - 0.25 = 0.25; with absolute values it is 0.5 + 0.25 = 0.75.
    EXPECT_EQ(mapping.GetRelationSum(1, 1, false), 0.25);
    EXPECT_EQ(mapping.GetRelationSum(1, 1, true), 0.75);
    ExpectSidesAgree(mapping);
}

// Side, element and relation index for one lookup that must find nothing.
struct BadIndexCase {
    int mSide;
    int mElement;
    int mIndex;
};

TEST(KVizWeightedMapping, IndexesOutsideAreRefusedOrAnswerNothing) {
    KVizWeightedMapping mapping(2, 2);
    mapping.Add(0, 0, 1.0);
    // Each pair has at least one index outside 0 to 1. One bad index is enough for Add to return
    // -1, and the relation list checked at the end shows that nothing was stored for the good one.
    for (auto pair : {std::pair<int, int>{2, 0}, {0, 2}, {-1, 0}, {0, -1}, {INT_MAX, INT_MIN}}) {
        EXPECT_EQ(mapping.Add(pair.first, pair.second, 1.0), -1);
    }
    // The first two rows name a real element and miss only in the relation index. The other rows
    // use index 0 and miss in the side or the element.
    const BadIndexCase cases[] = {{0, 0, 1}, {0, 0, -1}, {0, 2, 0},      {1, -1, 0},
                                  {2, 0, 0}, {-1, 0, 0}, {0, INT_MAX, 0}, {1, 0, INT_MIN}};
    for (const BadIndexCase& c : cases) {
        // A miss still returns a relation that can be read, with index -1 and weight 0, so callers
        // have to test mIndex.
        const auto& relation = mapping.GetRelation(c.mSide, c.mElement, c.mIndex);
        EXPECT_EQ(relation.mIndex, -1);
        EXPECT_EQ(relation.mWeight, 0.0);
        // Rows with index 1 or -1 are left out because their element 0 exists and holds one
        // relation, so its count is 1 and not 0.
        if (c.mIndex == 0) {
            EXPECT_EQ(mapping.GetRelationCount(c.mSide, c.mElement), 0);
            EXPECT_EQ(mapping.GetRelationIndex(c.mSide, c.mElement, 0), -1);
            EXPECT_EQ(mapping.GetRelationSum(c.mSide, c.mElement, true), 0.0);
        }
    }
    EXPECT_EQ(mapping.GetElementCount(2), 0);
    // Side 5 does not exist, so this call must change nothing; the line below confirms that the
    // one relation is intact.
    mapping.Normalize(5, true);
    EXPECT_EQ(RelationsOf(mapping, 0, 0), (Relations{{0, 1.0}}));
}

TEST(KVizWeightedMapping, NormalizeWithAbsoluteValuesOnADestination) {
    KVizWeightedMapping mapping(2, 1);
    mapping.Add(0, 0, 2.0);
    mapping.Add(1, 0, -2.0);
    // The divisor is |2| + |-2| = 4, and the weights themselves become absolute too: -2 ends as
    // 0.5, not -0.5.
    mapping.Normalize(1, true);
    EXPECT_EQ(RelationsOf(mapping, 1, 0), (Relations{{0, 0.5}, {1, 0.5}}));
    // Normalizing side 1 must also rewrite the copies of those weights on side 0.
    EXPECT_EQ(RelationsOf(mapping, 0, 0), (Relations{{0, 0.5}}));
    EXPECT_EQ(RelationsOf(mapping, 0, 1), (Relations{{0, 0.5}}));
    ExpectSidesAgree(mapping);
}

TEST(KVizWeightedMapping, NormalizeOfWeightsSummingToZeroClearsThem) {
    KVizWeightedMapping mapping(2, 1);
    mapping.Add(0, 0, 2.0);
    mapping.Add(1, 0, -2.0);
    // The signed sum is 2 - 2 = 0, which cannot serve as a divisor. The weights become 0, while
    // the relations stay in place with their partners.
    mapping.Normalize(1, false);
    EXPECT_EQ(RelationsOf(mapping, 1, 0), (Relations{{0, 0.0}, {1, 0.0}}));
    ExpectSidesAgree(mapping);
}

TEST(KVizWeightedMapping, NormalizeKeepsBothSidesOfDuplicatePairsInStep) {
    KVizWeightedMapping mapping(2, 2);
    mapping.Add(0, 1, 1.0);
    mapping.Add(1, 1, 2.0);
    mapping.Add(0, 1, 3.0);  // the same pair again
    mapping.Add(0, 0, 4.0);
    mapping.Normalize(1, true);
    // Element 1 of side 1 sums to 1 + 2 + 3 = 6. Its two relations with element 0 must keep
    // separate weights, 1/6 and 3/6; finding the mirror by partner index alone would confuse them.
    EXPECT_EQ(RelationsOf(mapping, 1, 1), (Relations{{0, 1.0 / 6}, {1, 2.0 / 6}, {0, 3.0 / 6}}));
    // The last entry belongs to element 0 of side 1, where it is the only relation, so 4 / 4 gives
    // 1.
    EXPECT_EQ(RelationsOf(mapping, 0, 0), (Relations{{1, 1.0 / 6}, {1, 3.0 / 6}, {0, 1.0}}));
    ExpectSidesAgree(mapping);
    // Now the other side is scaled: element 0 sums to 1/6 + 3/6 + 1 = 10/6, giving about 0.1, 0.3
    // and 0.6. These quotients are rounded, hence the tolerance on the sum below.
    mapping.Normalize(0, false);
    ExpectSidesAgree(mapping);
    EXPECT_NEAR(mapping.GetRelationSum(0, 0, false), 1.0, 1e-15);
}

TEST(KVizWeightedMapping, ResetDropsRelationsAndResizes) {
    KVizWeightedMapping mapping(2, 2);
    mapping.Add(1, 1, 1.0);
    EXPECT_TRUE(mapping.Reset(4, 1));
    EXPECT_EQ(mapping.GetElementCount(0), 4);
    EXPECT_EQ(mapping.GetElementCount(1), 1);
    // Element 1 of side 0 exists before and after the reset, so its empty list shows that
    // relations are dropped and not carried over.
    EXPECT_EQ(mapping.GetRelationCount(0, 1), 0);
    // A negative count is accepted and gives an empty side.
    EXPECT_TRUE(mapping.Reset(-3, 0));
    EXPECT_EQ(mapping.GetElementCount(0), 0);
    // A size that is too large is refused with false, and side 1 does not take the requested 1
    // element either.
    EXPECT_FALSE(mapping.Reset(INT_MAX, 1));
    EXPECT_EQ(mapping.GetElementCount(1), 0);
}

// ---- the weighted map ----

using KVizGeometryWeightedMapTest = KVizSceneTest;

// The pair (2, 1) occurs twice with different weights, and element 1 of side 1 holds three
// relations out of index order. A copy that merged duplicates or sorted its lists would therefore
// be noticed.
std::unique_ptr<KVizWeightedMapping> SampleMapping() {
    auto mapping = std::make_unique<KVizWeightedMapping>(3, 2);
    mapping->Add(2, 1, 0.5);
    mapping->Add(0, 1, 0.25);
    mapping->Add(2, 1, 0.125);
    mapping->Add(1, 0, 1.0);
    return mapping;
}

TEST_F(KVizGeometryWeightedMapTest, CloneHoldsItsOwnMappingWithTheSameRelations) {
    KVizGeometryWeightedMap* map = KVizGeometryWeightedMap::Create(mManager.get(), "map");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetValues(), nullptr);
    EXPECT_STREQ(map->GetNamePrefix().Buffer(), "GeometryWeightedMap::");
    // Cloning a map that owns no mapping must work and give another map without one. This clone is
    // used again at the end as the source of the assignment.
    auto* empty = dynamic_cast<KVizGeometryWeightedMap*>(map->Clone(2));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetValues(), nullptr);

    // The unique_ptr hands the mapping over, and the map is its owner from here on.
    map->SetValues(SampleMapping());
    auto* copy = dynamic_cast<KVizGeometryWeightedMap*>(map->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(map->Clone(1), nullptr);
    EXPECT_STREQ(copy->GetName(), map->GetName());
    ASSERT_NE(copy->GetValues(), nullptr);
    // The addresses must differ because each map owns its mapping; sharing one would leave the
    // copy with a dead pointer once the original is destroyed.
    EXPECT_NE(copy->GetValues(), map->GetValues());
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(copy->GetValues()->GetElementCount(side),
                  map->GetValues()->GetElementCount(side));
        for (int e = 0; e < map->GetValues()->GetElementCount(side); ++e) {
            EXPECT_EQ(RelationsOf(*copy->GetValues(), side, e),
                      RelationsOf(*map->GetValues(), side, e))
                << side << " " << e;
        }
    }
    // Destroying the original leaves the copy's relations whole.
    map->Destroy();
    EXPECT_EQ(RelationsOf(*copy->GetValues(), 1, 1), (Relations{{2, 0.5}, {0, 0.25}, {2, 0.125}}));
    ExpectSidesAgree(*copy->GetValues());
    // Assigning a map without mapping drops the own one.
    *copy = *empty;
    EXPECT_EQ(copy->GetValues(), nullptr);
}

TEST_F(KVizGeometryWeightedMapTest, AGeometryDestroysTheMapsItHolds) {
    KVizMesh* mesh = KVizMesh::Create(mManager.get(), "mesh");
    KVizGeometryWeightedMap* map = KVizGeometryWeightedMap::Create(mManager.get(), "map");
    map->SetValues(SampleMapping());
    ASSERT_TRUE(mesh->ConnectSrcObject(map));
    // Counted while both mesh and map exist, so a drop of exactly one shows that the map went with
    // the mesh. The map pointer may not be used after that.
    const int before = mManager->GetObjectCount(KVizGeometryWeightedMap::ClassId);
    mesh->Destroy();
    EXPECT_EQ(mManager->GetObjectCount(KVizGeometryWeightedMap::ClassId), before - 1);
}

// ---- shape and optical reference ----

TEST_F(KVizGeometryWeightedMapTest, ShapeCloneHasNoNameAndTheSamePoints) {
    KVizShape* shape = KVizShape::Create(mManager.get(), "target");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetAttributeType(), 0);
    EXPECT_STREQ(shape->GetTypeName().Buffer(), "NodeAttribute");
    // The points are created first, so that index 1 exists when its position and normal are set
    // together below.
    shape->InitControlPoints(2);
    shape->InitNormals();
    ASSERT_TRUE(shape->SetControlPointAt(KVizVec4(1, 2, 3), KVizVec4(0, 0, 1), 1));
    auto* copy = dynamic_cast<KVizShape*>(shape->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(shape->Clone(0), nullptr);
    // Unlike the clip and the weighted map, whose clones keep their name, a shape's clone starts
    // with an empty one.
    EXPECT_STREQ(copy->GetName(), "");
    EXPECT_EQ(copy->GetControlPointsCount(), 2);
    EXPECT_EQ(copy->GetControlPointAt(1), KVizVec4(1, 2, 3));
    EXPECT_EQ(copy->GetNormals()[1], KVizVec4(0, 0, 1));
    // The normals compare equal above but must live in separate arrays, so that editing one shape
    // leaves the other alone.
    EXPECT_NE(copy->GetLayer(0)->GetNormals(), shape->GetLayer(0)->GetNormals());
}

TEST_F(KVizGeometryWeightedMapTest, OpticalReferenceAnswersItsType) {
    KVizOpticalReference* reference = KVizOpticalReference::Create(mManager.get(), "ref");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetAttributeType(), 10);
    // The type name and the single entry of the type name list are different strings here, so one
    // cannot be derived from the other.
    EXPECT_STREQ(reference->GetTypeName().Buffer(), "Optical");
    const KStringList names = reference->GetTypeNameList();
    ASSERT_EQ(names.GetCount(), 1);
    EXPECT_STREQ(names.GetStringAt(0), "Marker");
    auto* copy = dynamic_cast<KVizOpticalReference*>(reference->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "");
    EXPECT_EQ(reference->Clone(3), nullptr);
}

}  // namespace
