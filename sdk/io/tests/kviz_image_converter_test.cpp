/*
 * Exercises the dispatch of image conversions to callbacks registered by file extension. The test
 * callbacks append a line to one shared log before they return, so a test can check which callback
 * ran, in which order, and with what direction, name and image. Convert's result follows the
 * callback's return code, and a name nobody is registered for fails without a log entry. The
 * fixture empties the log before each test because it outlives them.
 */
#include "io/kviz_image_converter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/plug/kplug.h"
#include "io/kviz_image_buffer.h"
#include "manager/kviz_sdk_manager.h"

namespace {

// What the callbacks saw, in call order.
std::vector<std::string>& Calls() {
    // A function-local static is built on first use and lasts for the whole process.
    static std::vector<std::string> calls;
    return calls;
}

int Record(const char* who, int direction, KString& fileName, KVizImageBuffer* image) {
    // Loading is logged as 0 and saving as 1, as in "first 0 C:/maps/wood.TgA".
    Calls().push_back(std::string(who) + " " + std::to_string(direction) + " " + fileName.Buffer() +
                      (image ? "" : " no image"));
    return 0;
}
int First(int direction, KString& fileName, KVizImageBuffer* image) {
    return Record("first", direction, fileName, image);
}
int Second(int direction, KString& fileName, KVizImageBuffer* image) {
    return Record("second", direction, fileName, image);
}
int Failing(int direction, KString& fileName, KVizImageBuffer* image) {
    Record("failing", direction, fileName, image);
    // Any call logged as "failing" did reach its callback; the nonzero result is what makes
    // Convert return false.
    return 1;
}
int Renaming(int direction, KString& fileName, KVizImageBuffer* image) {
    Record("renaming", direction, fileName, image);
    // The name is logged before it is changed, so the log keeps the one the caller passed. The
    // parameter is a reference, so the new name travels back.
    fileName = "/tmp/converted.tif";
    return 0;
}

class KVizImageConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library is brought up before the manager and, in TearDown, released after it, so the
        // manager lives entirely within the library's lifetime.
        KPlug::LibraryInit();
        mManager = std::make_unique<KVizSdkManager>();
        mConverter = mManager->CreateKVizImageConverter();
        ASSERT_NE(mConverter, nullptr);
        Calls().clear();
    }
    void TearDown() override {
        mManager->DestroyAllObjects();
        mManager.reset();
        KPlug::LibraryRelease();
    }

    bool Convert(int direction, const char* name) {
        // The name is a local copy, so a rename made by a callback is lost here; the renaming test
        // calls the converter directly for that reason.
        KString fileName(name);
        return mConverter->Convert(direction, fileName, &mImage);
    }

    std::unique_ptr<KVizSdkManager> mManager;
    KVizImageConverter* mConverter = nullptr;
    KVizImageBuffer mImage;
};

TEST_F(KVizImageConverterTest, TheFirstCallbackOfAnExtensionStaysWhateverItsCase) {
    // A null callback does not claim the extension: First, registered next, is the one that gets
    // called.
    mConverter->RegisterConverter("tga", nullptr);
    mConverter->RegisterConverter("tga", &First);
    // "TGA" counts as the "tga" already taken, so Second is not used for it.
    mConverter->RegisterConverter("TGA", &Second);
    mConverter->RegisterConverter("Tif", &Failing);
    mConverter->RegisterConverter("tiff", &Second);

    EXPECT_TRUE(Convert(KVizImageConverter::eLoad, "C:/maps/wood.TgA"));
    // The dot in the folder name is passed over; the extension is tga.
    EXPECT_TRUE(Convert(KVizImageConverter::eSave, "/a.b/c.tga"));
    EXPECT_TRUE(Convert(KVizImageConverter::eSave, "d.TIFF"));
    EXPECT_FALSE(Convert(KVizImageConverter::eLoad, "e.tif"));     // the callback failed
    EXPECT_FALSE(Convert(KVizImageConverter::eLoad, "f.png"));     // nobody for png
    EXPECT_FALSE(Convert(KVizImageConverter::eLoad, "/a.tga/g"));  // no extension
    EXPECT_EQ(Calls(), (std::vector<std::string>{"first 0 C:/maps/wood.TgA", "first 1 /a.b/c.tga",
                                                 "second 1 d.TIFF", "failing 0 e.tif"}));
}

// A trailing dot is treated like no dot at all: both look for the empty extension.
TEST_F(KVizImageConverterTest, NamesWithoutExtensionNeedACallbackForTheEmptyOne) {
    EXPECT_FALSE(Convert(KVizImageConverter::eLoad, "c:/maps/wood"));
    mConverter->RegisterConverter("", &First);
    EXPECT_TRUE(Convert(KVizImageConverter::eLoad, "c:/maps/wood"));
    EXPECT_TRUE(Convert(KVizImageConverter::eLoad, "c:/maps/wood."));
    // Three conversions but two entries, because the first was refused before anything was
    // registered.
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(KVizImageConverterTest, TheCallbackMayRenameTheCallersFile) {
    mConverter->RegisterConverter("jpg", &Renaming);
    KString fileName("c:/maps/wood.jpg");
    // A null image is handed on to the callback, which logs it as "no image".
    EXPECT_TRUE(mConverter->Convert(KVizImageConverter::eLoad, fileName, nullptr));
    EXPECT_STREQ(fileName.Buffer(), "/tmp/converted.tif");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"renaming 0 c:/maps/wood.jpg no image"}));
}

TEST_F(KVizImageConverterTest, TheManagerHoldsItsConverters) {
    KVizImageConverter* second = KVizImageConverter::Create(mManager.get(), "");
    ASSERT_NE(second, nullptr);
    // The fixture's converter is the first and this one the second.
    EXPECT_EQ(mManager->GetObjectCount(KVizImageConverter::ClassId), 2);
    EXPECT_EQ(mManager->GetObject(KVizImageConverter::ClassId, 0), mConverter);
    EXPECT_EQ(second->GetClassId(), KVizImageConverter::ClassId);
}

}  // namespace
