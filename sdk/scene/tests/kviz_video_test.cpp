// Video clips: defaults and clip properties, the path text, the file-name exchange with textures,
// connection to textures and lights, and clones.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/object/kviz_object_internal.h"
#include "core/plug/kproperty.h"
#include "scene/kviz_light.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_video.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace {

// Each test gets its objects from the helpers here, which create them in the fixture's shared
// mManager. The tests then look at a clip from two ends, through its own methods and through the
// property list of its internal object, and expect both to show one set of values.
class KVizVideoTest : public KVizSceneTest {
protected:
    // ASSERT macros need a function returning void, so a failed creation is only recorded here and
    // the null pointer still goes back to the caller.
    KVizVideo* Video(const char* name = "clip") {
        KVizVideo* video = KVizVideo::Create(mManager.get(), name);
        EXPECT_NE(video, nullptr);
        return video;
    }
    KVizTexture* Texture(const char* name = "tex") {
        KVizTexture* texture = KVizTexture::Create(mManager.get(), name);
        EXPECT_NE(texture, nullptr);
        return texture;
    }
    // Looks the name up on the internal object instead of the clip, which lets a test write
    // through one and read through the other. Callers dereference the result without a check, so
    // the name has to be one from the property table below.
    static KProperty* Mirrored(const KVizVideo* video, const char* name) {
        return video->GetInternalObjectImpl()->FindProperty(name);
    }
};

TEST_F(KVizVideoTest, NewClipHasTheDefaults) {
    KVizVideo* video = Video();
    // The file name starts as null, while the relative and original names start as empty strings.
    // EXPECT_STREQ tells null from "", so the two kinds of default cannot be swapped unnoticed.
    EXPECT_EQ(video->GetFileName(), nullptr);
    EXPECT_STREQ(video->GetRelativeFileName(), "");
    EXPECT_FALSE(video->GetUseMipMap());
    EXPECT_TRUE(video->GetOriginalFormat());
    EXPECT_STREQ(video->GetOriginalFilename(), "");
    EXPECT_STREQ(video->GetTypeName().Buffer(), "Clip");
    const KStringList names = video->GetTypeNameList();
    ASSERT_EQ(names.GetCount(), 1);
    EXPECT_STREQ(names.GetStringAt(0), "Clip");
    EXPECT_EQ(video->GetObjectTypeCode(), 5);
    EXPECT_STREQ(video->GetNamePrefix().Buffer(), "Video::");
    ASSERT_EQ(video->GetTakeNodeCount(), 1);
    EXPECT_STREQ(video->GetTakeNodeName(0), "Default");
    // No clip value is animatable: the default take has no channel.
    EXPECT_EQ(video->GetDefaultTakeNode()->GetKFCurveNode()->GetCount(), 0);
}

TEST_F(KVizVideoTest, ClipPropertiesInOrderWithTheirValues) {
    struct Row {
        const char* mName;
        int mType;
        double mValue;
    };
    // Row i is compared with property i of the internal object, so the order of this table matters
    // as much as its content. A property that is added, removed or moved needs the same change
    // here.
    const Row kRows[] = {
        {"FrameRate", eKPropertyDouble, 0}, {"LastFrame", eKPropertyInt, 0},
        {"Width", eKPropertyInt, 0},        {"Height", eKPropertyInt, 0},
        {"Path", eKPropertyString, 0},      {"StartFrame", eKPropertyInt, 0},
        {"StopFrame", eKPropertyInt, 0},    {"PlaySpeed", eKPropertyDouble, 1.0},
        {"Offset", eKPropertyTime, 0},      {"InterlaceMode", eKPropertyEnum, 0},
        {"FreeRunning", eKPropertyBool, 0}, {"Loop", eKPropertyBool, 0},
        {"AccessMode", eKPropertyEnum, 0},
    };
    KVizVideo* video = Video();
    KVizObject_internal* mirror = video->GetInternalObjectImpl();
    // This has to stop the test on a mismatch: the loop runs to the object's own count, and a
    // longer property list would index past the end of kRows.
    ASSERT_EQ(mirror->GetPropertyCount(), static_cast<int>(std::size(kRows)));
    for (int i = 0; i < mirror->GetPropertyCount(); ++i) {
        KProperty* property = mirror->GetPropertyAt(i);
        EXPECT_STREQ(property->GetName(), kRows[i].mName) << i;
        EXPECT_EQ(property->GetType(), kRows[i].mType) << kRows[i].mName;
        // Each is wrapped on the clip itself, reachable by name.
        const KVizProperty wrapped = video->FindProperty(kRows[i].mName);
        ASSERT_TRUE(wrapped.IsValid()) << kRows[i].mName;
        // "Path" and "Offset" are not compared as doubles; their empty and zero defaults are
        // checked separately after the loop.
        if (kRows[i].mType != eKPropertyString && kRows[i].mType != eKPropertyTime) {
            EXPECT_EQ(wrapped.GetDouble(), kRows[i].mValue) << kRows[i].mName;
        }
    }
    KString path;
    Mirrored(video, "Path")->ToString(path);
    EXPECT_TRUE(path.IsEmpty());
    // Starting from 5 makes the check meaningful: if Get wrote nothing, the 5 would remain and
    // differ from a default KTime.
    KTime offset(5);
    Mirrored(video, "Offset")->Get(&offset);
    EXPECT_EQ(offset, KTime());
    // Values set by name are kept.
    ASSERT_TRUE(video->FindProperty("Width").SetInt(640));
    ASSERT_TRUE(video->FindProperty("PlaySpeed").SetDouble(2.5));
    // Written through the clip's property and read through the internal object, which shows that
    // both reach the same stored value.
    EXPECT_EQ(Mirrored(video, "Width")->GetAsInt(), 640);
    EXPECT_EQ(video->FindProperty("PlaySpeed").GetDouble(), 2.5);
}

// The position of a name in its vector is its enum value, so "Disk Async" is value 2 of
// "InterlaceMode" and "Fields" is value 1 of "AccessMode". Reordering the names would change what
// a stored number means.
TEST_F(KVizVideoTest, InterlaceAndAccessModesCarryTheirNamesAsFilesExpect) {
    const std::vector<const char*> kInterlace = {"Disk", "Memory", "Disk Async"};
    const std::vector<const char*> kAccess = {"None",
                                              "Fields",
                                              "Half Frame Even",
                                              "Half Frame Odd",
                                              "Full Frame Even",
                                              "Full Frame Odd",
                                              "Full Frame Even/Odd",
                                              "Full Frame Odd/Even"};
    KVizVideo* video = Video();
    const struct {
        const char* mProperty;
        // Only a reference is held, so the two vectors above must outlive kRows.
        const std::vector<const char*>& mNames;
    } kRows[] = {{"InterlaceMode", kInterlace}, {"AccessMode", kAccess}};
    for (const auto& row : kRows) {
        KProperty* property = Mirrored(video, row.mProperty);
        const int count = static_cast<int>(row.mNames.size());
        for (int i = 0; i < count; ++i) {
            EXPECT_STREQ(property->GetEnumItem(i), row.mNames[i]) << row.mProperty << i;
        }
        // Null one past the last name proves that the list ends there; without this check an extra
        // enum item would go unnoticed. Index -1 must answer null as well.
        EXPECT_EQ(property->GetEnumItem(count), nullptr) << row.mProperty;
        EXPECT_EQ(property->GetEnumItem(-1), nullptr) << row.mProperty;
    }
}

TEST_F(KVizVideoTest, PathTextFollowsLongerAndShorterNames) {
    KVizVideo* video = Video();
    // Refused names return false and store nothing, so the name is still null afterwards and has
    // not become an empty string.
    EXPECT_FALSE(video->SetFileName(""));
    EXPECT_FALSE(video->SetFileName(nullptr));
    EXPECT_EQ(video->GetFileName(), nullptr);

    const std::string longName(300, 'x');
    // The lengths run 5, 300, 5, 15, 1, so the stored text has to grow once and then shrink, grow
    // and shrink again. A buffer kept too small, or an old tail left behind a shorter name, would
    // show in the comparison.
    const char* const kNames[] = {"a.tif", longName.c_str(), "b.png", "medium/name.tga", "c"};
    for (const char* name : kNames) {
        ASSERT_TRUE(video->SetFileName(name));
        EXPECT_STREQ(video->GetFileName(), name);
        // "Path" reads the same text.
        EXPECT_STREQ(video->FindProperty("Path").GetString().Buffer(), name);
    }
    // A tail of the stored text is copied correctly into the same buffer.
    ASSERT_TRUE(video->SetFileName("dir/file.tif"));
    // Skipping the four characters of "dir/" passes a pointer into the clip's own text. The setter
    // therefore may not release or clear that text before it has copied the argument, and must
    // cope with source and target overlapping.
    ASSERT_TRUE(video->SetFileName(video->GetFileName() + 4));
    EXPECT_STREQ(video->GetFileName(), "file.tif");
    // Writing "Path" writes the path text.
    const KString longText(longName.c_str());
    ASSERT_TRUE(video->FindProperty("Path").Set(&longText, eVizValueString));
    EXPECT_STREQ(video->GetFileName(), longName.c_str());

    EXPECT_FALSE(video->SetRelativeFileName(""));
    EXPECT_TRUE(video->SetRelativeFileName("rel/c"));
    EXPECT_STREQ(video->GetRelativeFileName(), "rel/c");
}

TEST_F(KVizVideoTest, FileNamesTravelBetweenClipAndTextureBothWays) {
    KVizVideo* video = Video();
    KVizTexture* texture = Texture();
    // One connection, made from the texture's side, is enough for both directions tested below.
    ASSERT_TRUE(texture->ConnectSrcObject(video));

    ASSERT_TRUE(video->SetFileName("from/video.tif"));
    EXPECT_STREQ(texture->GetFileName(), "from/video.tif");
    ASSERT_TRUE(texture->SetFileName("from/texture.tif"));
    // Only the texture was called, so the clip can have this name only because the texture passed
    // it on.
    EXPECT_STREQ(video->GetFileName(), "from/texture.tif");
    EXPECT_STREQ(texture->GetFileName(), "from/texture.tif");

    ASSERT_TRUE(video->SetRelativeFileName("rel/video.tif"));
    EXPECT_STREQ(texture->GetRelativeFileName(), "rel/video.tif");
    ASSERT_TRUE(texture->SetRelativeFileName("rel/texture.tif"));
    EXPECT_STREQ(video->GetRelativeFileName(), "rel/texture.tif");

    // Refused names reach neither side.
    EXPECT_FALSE(texture->SetFileName(""));
    // Both setters are tried with an empty name, and the last accepted name must survive on both
    // objects.
    EXPECT_FALSE(video->SetFileName(""));
    EXPECT_STREQ(video->GetFileName(), "from/texture.tif");
    EXPECT_STREQ(texture->GetFileName(), "from/texture.tif");
}

// Clip and texture each pass a new name to the other, so something has to end the round trip. The
// clip does so by returning true at once for a name it already holds. The test makes the two names
// differ first, because with equal names a needless call to the texture would leave no trace.
TEST_F(KVizVideoTest, TheNameAlreadyHeldEndsTheExchange) {
    KVizVideo* video = Video();
    KVizTexture* texture = Texture();
    ASSERT_TRUE(texture->ConnectSrcObject(video));
    ASSERT_TRUE(texture->SetFileName("shared.tif"));
    // "Path" writes the clip's text without telling the texture: the two now differ.
    const KString path("path.tif");
    // Writing the property goes around SetFileName, and with it around the step that informs the
    // texture.
    ASSERT_TRUE(video->FindProperty("Path").Set(&path, eVizValueString));
    ASSERT_STREQ(video->GetFileName(), "path.tif");
    // The name the clip holds already: true, and the texture is not called.
    EXPECT_TRUE(video->SetFileName("path.tif"));
    // Had the clip passed the name on, the texture would now read "path.tif".
    EXPECT_STREQ(texture->GetFileName(), "shared.tif");
}

TEST_F(KVizVideoTest, ExchangeStopsWithSeveralTexturesOnOneClip) {
    KVizVideo* video = Video();
    KVizTexture* first = Texture("first");
    KVizTexture* second = Texture("second");
    ASSERT_TRUE(first->ConnectSrcObject(video));
    ASSERT_TRUE(second->ConnectSrcObject(video));
    // The second texture hands the name to the clip, which hands it to its first texture.
    ASSERT_TRUE(second->SetFileName("z.tif"));
    // The first texture also passes names to the clip, so without a stopping rule the call would
    // circle between them and not return. All three holding "z.tif" shows that the name got
    // through before the exchange ended.
    EXPECT_STREQ(video->GetFileName(), "z.tif");
    EXPECT_STREQ(first->GetFileName(), "z.tif");
    EXPECT_STREQ(second->GetFileName(), "z.tif");
}

TEST_F(KVizVideoTest, ConnectingHandsTheNamesToATextureOrALight) {
    KVizVideo* video = Video("Video::wood");
    // Both names are set before anything is connected, so what the texture and the light show
    // later can only have come from ConnectSrcObject.
    ASSERT_TRUE(video->SetFileName("C:/maps/wood.tif"));
    ASSERT_TRUE(video->SetRelativeFileName("maps/wood.tif"));

    KVizTexture* texture = Texture();
    ASSERT_TRUE(texture->ConnectSrcObject(video));
    EXPECT_STREQ(texture->GetFileName(), "C:/maps/wood.tif");
    EXPECT_STREQ(texture->GetRelativeFileName(), "maps/wood.tif");
    // The media name is the clip's whole object name, with the "Video::" prefix kept.
    EXPECT_STREQ(texture->GetMediaNameText().Buffer(), "Video::wood");

    KVizLight* light = KVizLight::Create(mManager.get(), "spot");
    ASSERT_NE(light, nullptr);
    // Null before the connection, which makes the check after it proof that the connection
    // supplied the name.
    EXPECT_EQ(light->GetFileName(), nullptr);
    ASSERT_TRUE(light->ConnectSrcObject(video));
    EXPECT_STREQ(light->GetFileName(), "C:/maps/wood.tif");

    // A clip without names leaves the texture's names alone.
    KVizTexture* named = Texture("named");
    ASSERT_TRUE(named->SetFileName("kept.tif"));
    // This clip's file name is still null. The connection skips the file name in that case but
    // sets the media name all the same, as the two checks below show.
    ASSERT_TRUE(named->ConnectSrcObject(Video("Video::empty")));
    EXPECT_STREQ(named->GetFileName(), "kept.tif");
    EXPECT_STREQ(named->GetMediaNameText().Buffer(), "Video::empty");
}

TEST_F(KVizVideoTest, CloneOfTypeTwoIsAnIndependentCopy) {
    KVizVideo* source = Video("Video::clip");
    ASSERT_TRUE(source->SetFileName("clip.avi"));
    ASSERT_TRUE(source->SetRelativeFileName("rel/clip.avi"));
    // The values set here and below differ from a new clip's defaults (false, true and empty), so
    // a clone that was merely created anew would fail the checks.
    source->SetUseMipMap(true);
    source->SetOriginalFormat(false);
    source->SetOriginalFilename("orig.avi");
    ASSERT_TRUE(source->FindProperty("LastFrame").SetInt(120));
    ASSERT_TRUE(source->FindProperty("Loop").SetBool(true));
    ASSERT_NE(source->CreateTakeNode("take 1"), nullptr);

    // Clone type 1 yields null for a clip; type 2 is the one that copies.
    EXPECT_EQ(source->Clone(1), nullptr);
    auto* clone = dynamic_cast<KVizVideo*>(source->Clone(2));
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "Video::clip");
    // The "Default" take plus the one added above makes two, with the added one at index 1.
    ASSERT_EQ(clone->GetTakeNodeCount(), 2);
    EXPECT_STREQ(clone->GetTakeNodeName(1), "take 1");
    EXPECT_NE(clone->GetInternalObjectImpl(), source->GetInternalObjectImpl());
    EXPECT_STREQ(clone->GetFileName(), "clip.avi");
    // Compares addresses, not text: the same characters must sit in a buffer of the clone's own,
    // or a later change to one clip would show in the other.
    EXPECT_NE(clone->GetFileName(), source->GetFileName());
    EXPECT_STREQ(clone->GetRelativeFileName(), "rel/clip.avi");
    EXPECT_TRUE(clone->GetUseMipMap());
    EXPECT_FALSE(clone->GetOriginalFormat());
    EXPECT_STREQ(clone->GetOriginalFilename(), "orig.avi");
    EXPECT_EQ(clone->FindProperty("LastFrame").GetInt(), 120);
    EXPECT_TRUE(clone->FindProperty("Loop").GetBool());

    // Changes the clone and then reads the source, for the path text and for a property, since
    // either could be shared by mistake.
    ASSERT_TRUE(clone->SetFileName("other.avi"));
    clone->FindProperty("LastFrame").SetInt(1);
    EXPECT_STREQ(source->GetFileName(), "clip.avi");
    EXPECT_EQ(source->FindProperty("LastFrame").GetInt(), 120);
    // Destroying the source leaves the clone whole.
    source->Destroy();
    // The source pointer is dead from here on, so only the clone may be read.
    EXPECT_STREQ(clone->GetFileName(), "other.avi");
}

}  // namespace
