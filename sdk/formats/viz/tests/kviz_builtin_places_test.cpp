// The places of a new object's built-ins, learnt from one object and answered for the next: each
// name's place is where a walk of the list finds it, and an object whose list is not one of
// built-ins alone still to be made is answered for by no layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/object/kviz_property.h"
#include "formats/viz/kviz_builtin_places.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_internal.h"

namespace kviz_builtin_places_test {

class KVizBuiltInPlacesTest : public ::testing::Test {
protected:
    KVizSdkManager mManager;
};

// Every built-in of a new object of the kind, by the name a made one of another object gives,
// is found where a walk of that object's list finds it; a name it does not list is not found.
template <class Make>
void ExpectPlacesOfNewObjects(KVizBuiltInPlaces& places, Make make) {
    KVizObject* made = make();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "learnt" : "known");
        KVizObject* fresh = make();
        ASSERT_TRUE(places.Take(*fresh));
        ASSERT_EQ(places.Count(), fresh->GetPropertyCount());
        for (int i = 0; i < made->GetPropertyCount(); ++i) {
            const std::string name = made->GetProperty(i).GetName().Buffer();
            const int place = places.Find(name);
            if (place == KVizBuiltInPlaces::kShared) continue;
            EXPECT_EQ(place, made->FindPropertyIndexFrom(name.c_str(), 0, made->GetPropertyCount()))
                << name;
        }
        EXPECT_EQ(places.Find("NotABuiltIn"), KVizBuiltInPlaces::kNotListed);
        fresh->Destroy();
    }
    made->Destroy();
}

TEST_F(KVizBuiltInPlacesTest, NewNodesFindEveryBuiltInWhereAWalkDoes) {
    KVizBuiltInPlaces places;
    ExpectPlacesOfNewObjects(places, [&] { return KVizNode::Create(&mManager, "node"); });
    // A kind whose new objects list made properties has no layout, and the nodes' is kept.
    KVizMesh* mesh = KVizMesh::Create(&mManager, "mesh");
    EXPECT_FALSE(places.Take(*mesh));
    mesh->Destroy();
    ExpectPlacesOfNewObjects(places, [&] { return KVizNode::Create(&mManager, "again"); });
}

// An object whose list holds anything but built-ins still to be made, on either side.
TEST_F(KVizBuiltInPlacesTest, AnObjectThatMadeOrAddedAPropertyHasNoLayout) {
    struct Case {
        const char* what;
        void (*change)(KVizNode& node);
    };
    const Case cases[] = {
        {"a built-in made", [](KVizNode& node) { node.GetProperty(3); }},
        {"a built-in made by the holder alone",
         [](KVizNode& node) { node.GetPropertyHolder()->GetDeferredProperty(5); }},
        {"a property of its own",
         [](KVizNode& node) {
             KVizProperty::Create(&node, "own", node.GetSdkManager()->FindPropertyDataType("Number"), "");
         }},
    };
    KVizBuiltInPlaces places;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVizNode* node = KVizNode::Create(&mManager, "node");
        ASSERT_TRUE(places.Take(*node));
        c.change(*node);
        EXPECT_FALSE(places.Take(*node));
        EXPECT_EQ(places.Find("Lcl Translation"), KVizBuiltInPlaces::kNotListed);
        node->Destroy();
    }
}

}  // namespace kviz_builtin_places_test
