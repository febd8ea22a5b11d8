// The vertex-cache deformer and the cache: defaults, the one cache a deformer plays, file names
// kept as data, error texts, and clones.
#include <gtest/gtest.h>

#include "rigging/kviz_cache.h"
#include "rigging/kviz_vertex_cache_deformer.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

class KVizVertexCacheTest : public KVizSceneTest {
protected:
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns a pointer. A failed creation is reported, and the null still goes back
    // to the test.
    KVizVertexCacheDeformer* Deformer(const char* name = "deformer") {
        KVizVertexCacheDeformer* deformer = KVizVertexCacheDeformer::Create(mManager.get(), name);
        EXPECT_NE(deformer, nullptr);
        return deformer;
    }
    KVizCache* Cache(const char* name = "cache") {
        KVizCache* cache = KVizCache::Create(mManager.get(), name);
        EXPECT_NE(cache, nullptr);
        return cache;
    }
};

TEST_F(KVizVertexCacheTest, NewObjectsHaveTheirDefaults) {
    KVizVertexCacheDeformer* deformer = Deformer();
    EXPECT_TRUE(deformer->GetActive());
    EXPECT_STREQ(deformer->GetChannelName().Buffer(), "");
    EXPECT_EQ(deformer->GetCache(), nullptr);
    EXPECT_EQ(deformer->GetTakeNodeCount(), 0);
    EXPECT_EQ(deformer->GetDeformerType(), KVizDeformer::eVertexCache);
    EXPECT_EQ(deformer->GetObjectTypeCode(), 18);
    EXPECT_STREQ(deformer->GetTypeName().Buffer(), "VertexCacheDeformer");
    ASSERT_EQ(deformer->GetTypeNameList().GetCount(), 1);
    EXPECT_STREQ(deformer->GetTypeNameList()[0].Buffer(), "Deformer");

    KVizCache* cache = Cache();
    EXPECT_EQ(cache->GetObjectTypeCode(), 21);
    // Both strings start non-empty so that the empty results prove the getter overwrites them,
    // even when no file name was ever set.
    KString relative("x");
    KString absolute("y");
    cache->GetCacheFileName(relative, absolute);
    EXPECT_STREQ(relative.Buffer(), "");
    EXPECT_STREQ(absolute.Buffer(), "");
    EXPECT_EQ(cache->FindProperty("CacheFileType").GetInt(), 0);
}

TEST_F(KVizVertexCacheTest, ADeformerPlaysOneCache) {
    KVizVertexCacheDeformer* deformer = Deformer();
    KVizCache* a = Cache("a");
    KVizCache* b = Cache("b");
    deformer->SetCache(a);
    // A null cache is ignored and does not disconnect: a stays the played cache.
    deformer->SetCache(nullptr);
    EXPECT_EQ(deformer->GetCache(), a);
    // Setting another cache replaces the connection, so a must no longer be a source of the
    // deformer.
    deformer->SetCache(b);
    EXPECT_EQ(deformer->GetCache(), b);
    EXPECT_FALSE(deformer->IsConnectedSrcObject(a));
    // Setting the cache that is already connected must not add a second connection, which is why
    // the source count is checked as well as the pointer.
    deformer->SetCache(b);
    EXPECT_EQ(deformer->GetCache(), b);
    EXPECT_EQ(deformer->GetSrcObjectCount(KVizCache::ClassId), 1);
}

TEST_F(KVizVertexCacheTest, FileNamesAreDataOnly) {
    KVizCache* cache = Cache();
    // Names of files that do not exist, and would be harmful to touch, are stored as they are.
    const char* const relative = "../../etc/passwd; rm -rf /";
    const char* const absolute = "/nonexistent/dir/cache.mc";
    cache->SetCacheFileName(relative, absolute);
    cache->SetCacheFileType(3);
    KString gotRelative;
    KString gotAbsolute;
    cache->GetCacheFileName(gotRelative, gotAbsolute);
    EXPECT_STREQ(gotRelative.Buffer(), relative);
    EXPECT_STREQ(gotAbsolute.Buffer(), absolute);
    // The setter writes the same property that a caller can find by name, so the two ways of
    // reaching the type agree.
    EXPECT_EQ(cache->FindProperty("CacheFileType").GetInt(), 3);
    // A null name is accepted and reads back as an empty string, replacing the longer name stored
    // before.
    cache->SetCacheFileName(nullptr, "");
    cache->GetCacheFileName(gotRelative, gotAbsolute);
    EXPECT_STREQ(gotRelative.Buffer(), "");
}

TEST_F(KVizVertexCacheTest, ErrorTextsOfTheCache) {
    KVizCache* cache = Cache();
    KErrorState* error = cache->GetError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetCodeCount(), 13);
    // Before any error is set, the last error id is -1.
    EXPECT_EQ(error->GetLastErrorID(), -1);
    // Five of the thirteen codes are checked. The two conversion codes name only the source
    // format, while their texts name both ends.
    const struct {
        int mCode;
        const char* mText;
    } texts[] = {
        {KVizCache::eUnsupportedArchitecture,
         "Point cache data is not supported on this architecture"},
        {KVizCache::eInvalidCacheFormat, "Invalid/unspecified cache format"},
        {KVizCache::eConversionFromPC2Failed, "Conversion from PC2 to MC failed"},
        {KVizCache::eConversionFromMCFailed, "Conversion from MC to PC2 failed"},
        {KVizCache::eErrorReadingSample, "Error reading sample data"},
    };
    for (const auto& text : texts) {
        // Only the code is handed over; the text comes from the error state's own table, so each
        // pair checks that the codes and texts line up.
        error->SetLastError(text.mCode);
        EXPECT_STREQ(error->GetLastErrorString(), text.mText);
    }
}

TEST_F(KVizVertexCacheTest, Clones) {
    KVizCache* cache = Cache("shared");
    cache->SetCacheFileName("a.mc", "/a.mc");
    auto* cacheCopy = dynamic_cast<KVizCache*>(cache->Clone(0));
    ASSERT_NE(cacheCopy, nullptr);
    EXPECT_STREQ(cacheCopy->GetName(), "shared");
    KString relative;
    KString absolute;
    cacheCopy->GetCacheFileName(relative, absolute);
    // A cloned cache keeps its name but not its file names, so a caller who needs them has to set
    // them again on the copy.
    EXPECT_STREQ(relative.Buffer(), "");
    EXPECT_STREQ(absolute.Buffer(), "");

    KVizVertexCacheDeformer* deformer = Deformer("played");
    deformer->SetCache(cache);
    // Each value set here, such as active being false where the default is true, lets the copy be
    // told from a newly made deformer.
    deformer->SetActive(false);
    deformer->SetChannelName("points");
    deformer->SetMultiLayer(true);
    deformer->CreateTakeNode("walk");
    // Unlike the cache above, the deformer gives no copy for Clone(0); Clone(2) does.
    EXPECT_EQ(deformer->Clone(0), nullptr);
    auto* copy = dynamic_cast<KVizVertexCacheDeformer*>(deformer->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "played");
    // The copy plays the very same cache object, not a clone of it, and the original stays
    // connected. Take nodes are carried over as well.
    EXPECT_EQ(copy->GetCache(), cache);
    EXPECT_EQ(deformer->GetCache(), cache);
    EXPECT_FALSE(copy->GetActive());
    EXPECT_STREQ(copy->GetChannelName().Buffer(), "points");
    EXPECT_TRUE(copy->GetMultiLayer());
    EXPECT_EQ(copy->GetTakeNodeCount(), 1);
}

}  // namespace
