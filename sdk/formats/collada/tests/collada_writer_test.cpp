// The Collada writer's frame: the file, the options and the document skeleton.
#include <filesystem>

#include "formats/collada/tests/collada_writer_support.h"
#include "scene/kviz_scene_settings.h"

namespace {

using Writer = ColladaWriterTest;

TEST_F(Writer, AnEmptySceneGivesTheSkeletonDocument) {
    KVizScene* scene = mManager->CreateKVizScene();
    // A coloured ambient would be written as a light.
    scene->GetGlobalLightSettings().SetAmbientColor(KVizColorRGBA(0, 0, 0));
    const std::string path = Path("empty.dae");
    ASSERT_TRUE(WriteScene(scene, path)) << Messages();
    ColladaDocument document(path);
    ASSERT_TRUE(document.IsValid());
    EXPECT_EQ(DaeName(document.Root()), std::string("COLLADA"));
    EXPECT_EQ(ColladaDocument::Attribute(document.Root(), "version"), "1.4.0");
    EXPECT_EQ(ColladaDocument::ChildNames(document.Root()),
              (std::vector<std::string>{"asset", "library_visual_scenes", "scene"}));
}

}  // namespace
