/*
 * Checks how KWorld hands out and takes back ids for objects and their properties, using fakes
 * that record what the world writes into them. AddObject gives an object the lowest free id and
 * numbers the properties it offers; RemoveObject writes -1 back and frees the ids for a later
 * AddObject. The fake reports as its id whatever its field holds, so a test can also forge one by
 * setting that field.
 */
#include "core/plug/kworld.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class FakeProperty : public IKWorldProperty {
public:
    int GetWorldPropertyId() const override { return id; }
    void SetWorldPropertyId(int newId) override { id = newId; }
    int id = -1;
};

// An object with properties, some of which take world ids.
class FakeObject : public IKWorldObject {
public:
    explicit FakeObject(std::vector<bool> takesIds = {}) {
        for (bool takes : takesIds) {
            properties.push_back(std::make_unique<FakeProperty>());
            this->takesIds.push_back(takes);
        }
    }
    int GetWorldObjectId() const override { return id; }
    void SetWorldRegistration(KWorld* newWorld, int newId) override {
        world = newWorld;
        id = newId;
    }
    int GetWorldPropertyCount() const override { return static_cast<int>(properties.size()); }
    IKWorldProperty* GetWorldPropertyAt(int index) override {
        const auto i = static_cast<std::size_t>(index);
        // A null answer tells the world that this property takes no id; the property still exists,
        // so PropertyId can show that it kept -1.
        return takesIds[i] ? properties[i].get() : nullptr;
    }
    int PropertyId(int index) const { return properties[static_cast<std::size_t>(index)]->id; }

    KWorld* world = nullptr;
    // Differs from the -1 that RemoveObject leaves, so an object never registered can be told from
    // a removed one.
    int id = -2;
    std::vector<std::unique_ptr<FakeProperty>> properties;
    std::vector<bool> takesIds;
};

struct WorldDeleter {
    void operator()(KWorld* world) const { KWorld::Destroy(world); }
};
using WorldPtr = std::unique_ptr<KWorld, WorldDeleter>;

TEST(KWorld, ObjectIdsAreReusedLowestFirst) {
    WorldPtr world(KWorld::Create());
    ASSERT_TRUE(world);
    FakeObject objects[5];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(world->AddObject(&objects[i]), i);
    EXPECT_EQ(objects[1].world, world.get());
    EXPECT_EQ(world->GetObject(1), &objects[1]);

    // Freed as 1, then 0: getting 0 back first below rules out reuse in order of release.
    world->RemoveObject(&objects[1]);
    world->RemoveObject(&objects[0]);
    EXPECT_EQ(objects[1].world, nullptr);
    EXPECT_EQ(objects[1].id, -1);
    EXPECT_EQ(world->GetObject(1), nullptr);
    EXPECT_EQ(world->GetObjectTableSize(), 3) << "tables never shrink";

    EXPECT_EQ(world->AddObject(&objects[3]), 0);
    EXPECT_EQ(world->AddObject(&objects[4]), 1);
    EXPECT_EQ(world->GetObject(0), &objects[3]);
}

TEST(KWorld, ManyObjectsGetDenseIdsAndGiveThemBack) {
    WorldPtr world(KWorld::Create());
    std::vector<FakeObject> objects(200);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ASSERT_EQ(world->AddObject(&objects[i]), static_cast<int>(i));
    }
    // Neither this order of release nor its reverse is ascending, so 32, 33, 150, 199 below can
    // only come from taking the lowest free id; with the gaps filled, the next id is 200.
    for (int id : {150, 33, 32, 199}) world->RemoveObject(&objects[static_cast<std::size_t>(id)]);
    FakeObject late[5];
    EXPECT_EQ(world->AddObject(&late[0]), 32);
    EXPECT_EQ(world->AddObject(&late[1]), 33);
    EXPECT_EQ(world->AddObject(&late[2]), 150);
    EXPECT_EQ(world->AddObject(&late[3]), 199);
    EXPECT_EQ(world->AddObject(&late[4]), 200);
}

TEST(KWorld, PropertiesThatAskForIdsGetThemAndGiveThemBack) {
    WorldPtr world(KWorld::Create());
    FakeObject first({true, false, true});
    FakeObject second({true});
    world->AddObject(&first);
    EXPECT_EQ(first.PropertyId(0), 0);
    EXPECT_EQ(first.PropertyId(1), -1);
    EXPECT_EQ(first.PropertyId(2), 1);
    EXPECT_EQ(world->GetProperty(1), first.properties[2].get());

    world->RemoveObject(&first);
    EXPECT_EQ(first.PropertyId(0), -1);
    EXPECT_EQ(first.PropertyId(2), -1);
    EXPECT_EQ(world->GetProperty(0), nullptr);

    world->AddObject(&second);
    EXPECT_EQ(second.PropertyId(0), 0) << "freed property ids are reused";
}

TEST(KWorld, RemovingAnObjectThatHoldsNoIdHereChangesNothing) {
    WorldPtr world(KWorld::Create());
    FakeObject registered;
    FakeObject stranger;  // id -2: never registered
    world->AddObject(&registered);
    world->RemoveObject(&stranger);
    // Now the id alone would match, so the world must also compare the object stored under it
    // before freeing anything.
    stranger.id = 0;  // claims the id of another object
    world->RemoveObject(&stranger);
    EXPECT_EQ(world->GetObject(0), &registered);
    EXPECT_TRUE(world->GetObjectIds().IsBitSet(0));
    world->RemoveObject(nullptr);
    EXPECT_EQ(world->AddObject(nullptr), -1);
}

TEST(KWorld, PropertyIdsStopWhereTheirFieldEnds) {
    WorldPtr world(KWorld::Create());
    // Ids 0 to kMaxPropertyId make kMaxPropertyId + 1 of them, so of these properties the last two
    // go without.
    FakeObject big(std::vector<bool>(KWorld::kMaxPropertyId + 3, true));
    world->AddObject(&big);
    EXPECT_EQ(big.PropertyId(KWorld::kMaxPropertyId), KWorld::kMaxPropertyId);
    EXPECT_EQ(big.PropertyId(KWorld::kMaxPropertyId + 1), -1);
    world->RemoveObject(&big);
    EXPECT_EQ(world->GetPropertyIds().FindFreeId(), 0);
}

TEST(KWorld, ProcessWideWorld) {
    KWorld* saved = GetWorld();
    WorldPtr world(KWorld::Create());
    SetWorld(world.get());
    EXPECT_EQ(GetWorld(), world.get());
    // Restored before the test's world is destroyed at the end of the scope, so the global is not
    // left pointing to a dead world.
    SetWorld(saved);
    KWorld::Destroy(nullptr);
}

}  // namespace
