// Scene information and thumbnails.
#include <gtest/gtest.h>

#include <vector>

#include "kviz_scene_test_support.h"
#include "scene/kviz_scene_info.h"

namespace {

class KVizThumbnailTest : public KVizSceneTest {
protected:
    // Returns a value, so it can only use EXPECT; a null result would still reach the caller.
    KVizThumbnail* Thumbnail() {
        KVizThumbnail* thumbnail = KVizThumbnail::Create(mManager.get(), "");
        EXPECT_NE(thumbnail, nullptr);
        return thumbnail;
    }
};

TEST_F(KVizThumbnailTest, ANewThumbnailHasNoPixels) {
    KVizThumbnail* thumbnail = Thumbnail();
    EXPECT_EQ(thumbnail->GetDataFormat(), 0);
    EXPECT_EQ(thumbnail->GetSize(), 0);
    EXPECT_EQ(thumbnail->GetSizeInBytes(), 0);
    EXPECT_EQ(thumbnail->GetThumbnailImage(), nullptr);
}

TEST_F(KVizThumbnailTest, SizesInBytesForEachFormat) {
    struct Case {
        int format;
        int size;
        int bytes;
    };
    // A supported size gives size * size * 3 bytes for format 0 and * 4 for the others listed: 64
    // * 64 * 3 = 12288 and 128 * 128 * 4 = 65536. Format 7 counts as four bytes per pixel too.
    // Sizes 32, -64 and 0 give no bytes.
    const Case cases[] = {{0, 64, 12288}, {1, 64, 16384}, {0, 128, 49152}, {1, 128, 65536},
                          {7, 64, 16384}, {0, 32, 0},     {1, -64, 0},     {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.size);
        KVizThumbnail* thumbnail = Thumbnail();
        thumbnail->SetDataFormat(c.format);
        thumbnail->SetSize(c.size);
        // The size is stored as given, even when it yields no buffer.
        EXPECT_EQ(thumbnail->GetSize(), c.size);
        EXPECT_EQ(thumbnail->GetSizeInBytes(), c.bytes);
        // The image pointer is null exactly when the byte count is 0, so a caller may test either
        // one.
        EXPECT_EQ(thumbnail->GetThumbnailImage() != nullptr, c.bytes != 0);
        if (c.bytes) {
            // The whole buffer is there to write (the sanitizers watch the last byte).
            thumbnail->GetThumbnailImage()[c.bytes - 1] = 0xAB;
        }
        thumbnail->Destroy();
    }
}

TEST_F(KVizThumbnailTest, TheBufferAlwaysHoldsTheBytesReported) {
    KVizThumbnail* thumbnail = Thumbnail();
    thumbnail->SetSize(64);  // RGB: 12288 bytes
    // The format changes after the size is set, so the buffer has to grow from 12288 to 16384
    // bytes without another SetSize.
    thumbnail->SetDataFormat(1);
    ASSERT_EQ(thumbnail->GetSizeInBytes(), 16384);
    ASSERT_NE(thumbnail->GetThumbnailImage(), nullptr);
    thumbnail->GetThumbnailImage()[16383] = 1;  // reallocated for the new format
    // Copying a file's bytes never goes past the buffer, whatever the file claims.
    std::vector<unsigned char> file(70000, 0x5A);
    // The answer is the number of bytes copied: 70000 offered are cut to 16384, 10 offered are
    // copied as 10, and a null source gives 0.
    EXPECT_EQ(thumbnail->CopyImageData(file.data(), static_cast<int>(file.size())), 16384);
    EXPECT_EQ(thumbnail->GetThumbnailImage()[16383], 0x5A);
    EXPECT_EQ(thumbnail->CopyImageData(file.data(), 10), 10);
    EXPECT_EQ(thumbnail->CopyImageData(nullptr, 10), 0);
    // An unsupported size also takes away the buffer that was there, so a later copy has nowhere
    // to write and answers 0.
    thumbnail->SetSize(32);
    EXPECT_EQ(thumbnail->GetThumbnailImage(), nullptr);
    EXPECT_EQ(thumbnail->CopyImageData(file.data(), 10), 0);
}

TEST_F(KVizThumbnailTest, SceneInformationClearsAndCopies) {
    KVizThumbnail* thumbnail = Thumbnail();
    KVizSceneInfo* info = KVizSceneInfo::Create(mManager.get(), "info");
    KVizSceneInfo* other = KVizSceneInfo::Create(mManager.get(), "other");
    ASSERT_TRUE(info && other);
    EXPECT_EQ(info->GetSceneThumbnail(), nullptr);
    EXPECT_TRUE(info->mTitle.IsEmpty());
    info->mTitle = "Title";
    info->mSubject = "Subject";
    info->mAuthor = "Author";
    info->mKeywords = "Keywords";
    info->mRevision = "Revision";
    info->mComment = "Comment";
    // Only the pointer is shared: after the assignment both objects refer to this same thumbnail.
    info->SetSceneThumbnail(thumbnail);
    *other = *info;
    EXPECT_STREQ(other->mComment.Buffer(), "Comment");
    EXPECT_STREQ(other->mKeywords.Buffer(), "Keywords");
    EXPECT_EQ(other->GetSceneThumbnail(), thumbnail);
    EXPECT_STREQ(other->GetName(), "other") << "the object's own name stays";
    info->Clear();
    for (const KString* text : {&info->mTitle, &info->mSubject, &info->mAuthor, &info->mKeywords,
                                &info->mRevision, &info->mComment}) {
        EXPECT_TRUE(text->IsEmpty());
    }
    EXPECT_EQ(info->GetSceneThumbnail(), nullptr);
    // Clear lets go of the thumbnail without destroying it; the manager still has it.
    EXPECT_NE(mManager->FindObjectByName(KVizThumbnail::ClassId, ""), nullptr);
}

}  // namespace
