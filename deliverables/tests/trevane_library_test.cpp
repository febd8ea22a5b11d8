// Uses the shipped library the way a host does: nothing is initialised by the caller, so the
// scene classes can only be known if the library's own load sequence ran when it was loaded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/object/kload_time.h"
#include "manager/kviz_sdk_manager.h"
#include "trevane_library.h"

TEST(TrevaneLibrary, LoadSequenceRanBeforeTheFirstManager) {
    EXPECT_TRUE(KVizSdkIsLoaded());
    auto manager = std::make_unique<KVizSdkManager>();
    EXPECT_NE(manager->CreateKVizMesh("Mesh"), nullptr);
    EXPECT_NE(manager->CreateKVizScene(), nullptr);
    EXPECT_NE(manager->CreateKVizTexture("Texture"), nullptr);
}

TEST(TrevaneLibrary, ReportsItsVersion) {
    EXPECT_EQ(std::string(TrevaneVersionText()), "2006.11.1");
}
