#pragma once
// The scene fixture with the characters (and the poses holding them) torn down before the nodes
// they link, so that every back-link is removed while its node still lives.
#include "rigging/kviz_character.h"
#include "rigging/kviz_character_pose.h"
#include "scene/tests/kviz_scene_test_support.h"

class KVizCharacterFixture : public KVizSceneTest {
protected:
    void TearDown() override {
        for (KClassId classId : {KVizCharacterPose::ClassId, KVizCharacter::ClassId}) {
            while (KVizObject* object = mManager->GetObject(classId, 0)) object->Destroy();
        }
        KVizSceneTest::TearDown();
    }
};
