// The VIZ 6 reader's look: materials, textures and videos read back from the writer's files in
// every mode, material kinds and older values and texture fields from hand-written files, and the
// media files a read extracts: where they go, what becomes of them, and what is never touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file/iviz_object.h"
#include "file/ktemporary_file_manager.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_reader_viz6_media.h"
#include "formats/viz/kviz_viz6_fields.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "formats/viz/tests/viz6_compare_look.h"
#include "formats/viz/tests/viz6_test_scene.h"
#include "io/kviz_image_buffer.h"
#include "io/kviz_image_converter.h"
#include "io/kviz_stream_options.h"
#include "io/kviz_tiff.h"
#include "core/support/kfile_path.h"
#include "scene/kviz_surface_lambert.h"
#include "scene/kviz_surface_phong.h"
#include "scene/kviz_video.h"

namespace {

namespace fs = std::filesystem;
using Files = std::set<std::string>;

// Every file below the process's private temporary folder.
Files TemporaryFiles() {
    // Works as a snapshot: a test takes one before a read and one after, and Minus gives the files
    // that read left behind. The error_code overloads keep a missing or unreadable folder from
    // throwing. The walk stops at the first error and returns what it has, which is an empty set
    // when the folder does not exist.
    Files files;
    const std::string folder = KTemporaryFileManager::GetInstance()->GetFolder().Buffer();
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) files.insert(it->path().string());
    }
    return files;
}

// The empty folders below the folder, deepest first.
void RemoveEmptyFolders(const std::string& folder) {
    // The folders are gathered first and removed afterwards, so nothing is deleted under a running
    // iterator. The walk lists a parent before its children, so going through the list backwards
    // reaches the children first, and a folder that held only empty folders is itself empty when
    // its turn comes.
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory()) folders.push_back(it->path());
    }
    // fs::remove does not delete a folder that still has entries. It reports an error, ignored
    // here, and that is how folders with files in them survive.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(*it, error);
}

// The files in a that are not in b. With a = {x, y} and b = {x} the result is {y}; files that are
// only in b are not reported, so a disappearing file does not show. set_difference needs both
// ranges sorted, which std::set provides.
Files Minus(const Files& a, const Files& b) {
    Files result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                        std::inserter(result, result.begin()));
    return result;
}

// Compares text and does not look at the disk. lexically_normal folds ".." first, so "/tmp/x/../y"
// becomes "/tmp/y" and is not below "/tmp/x". The added "/" keeps a sibling such as "/tmp/x2/f"
// from matching "/tmp/x". The folder itself is taken as it stands, so it must already be
// normalised and have no trailing slash.
bool IsBelow(const std::string& folder, const std::string& path) {
    const std::string clean = fs::path(path).lexically_normal().string();
    return clean.compare(0, folder.size() + 1, folder + "/") == 0;
}

std::string PrivateFolder() {
    return KTemporaryFileManager::GetInstance()->GetFolder().Buffer();
}

// A TIFF image's bytes: width x 1 pixels of grey levels from first on.
std::vector<char> TiffBytes(const std::string& scratch, int width, int first) {
    KVizImageBuffer image;
    image.Init(width, 1, true, KVizImageBuffer::eRGB, 3);
    for (std::size_t i = 0; i < image.GetPixelBytes(); ++i) {
        // Dividing by three gives the three bytes of a pixel the same value, and each pixel is one
        // step brighter than the one before. Width 3 from 40 on gives 40 40 40 41 41 41 42 42 42.
        // Different starting values make images that tests can tell apart. The cast wraps above
        // 255, so first + width - 1 should stay within a byte.
        image.GetPixels()[i] = static_cast<std::uint8_t>(first + static_cast<int>(i / 3));
    }
    EXPECT_TRUE(KVizWriteTiffFile(KString(scratch.c_str()), true, &image));
    // The scratch file stays on disk after the call. Tests rely on that when they later pass the
    // same path to Pixels as the reference image.
    return viz6_test::FileBytes(scratch);
}

// The pixels of a TIFF file; empty when it does not read.
std::vector<std::uint8_t> Pixels(const std::string& path) {
    KVizImageBuffer image;
    // Two files that both fail to read would compare equal through their empty results, so one
    // side of a comparison should be a file known to read.
    if (!KVizReadTiffFile(KString(path.c_str()), &image, false)) return {};
    // The pixels are copied because the buffer that holds them ends with this function.
    return std::vector<std::uint8_t>(image.GetPixels(), image.GetPixels() + image.GetPixelBytes());
}

// The reader's messages for the whole read in one text. Tests search it for a fragment of a
// warning, so rewording a warning in the reader can fail them.
std::string Info(KVizReaderViz6& reader) {
    KString info;
    reader.GetInfoString(info);
    return info.Buffer();
}

// The three components, for comparing colours.
std::vector<double> Rgb(const vizVectorTemplate3<double>& c) {
    // Vectors of doubles compare exactly, without a tolerance. That works for values which are
    // stored and read back as doubles, without any arithmetic on the way.
    return {c[0], c[1], c[2]};
}

// A hand-made video block: its "Path", the flags of an embedded medium and its content.
struct VideoBlock {
    std::string name;
    // WriteVideo puts this one name into both the "Path" property and the "Filename" field, so the
    // two cannot disagree in these files.
    std::string path;
    // False together with TIFF content describes an image that was turned into a TIFF for
    // embedding, which the tests expect to come back under a .tif name. True describes a medium
    // embedded as it was, which they expect to stay untouched.
    bool originalFormat = true;
    // No "Content" field when null; a "Content" field without a value when empty.
    const std::vector<char>* content = nullptr;
};

// Writes one clip the way a scene file holds it. The content pointer is borrowed, so the vector
// behind it must live until the file has been built.
void WriteVideo(KViz& viz, const VideoBlock& video) {
    viz6::Block block(viz, "Video", {("Video::" + video.name).c_str(), "Clip"});
    viz6::String(viz, "Type", "Clip");
    {
        // The inner scope closes the properties before the next fields are written; without it
        // they would land inside "Properties60".
        viz6::Block properties(viz, "Properties60");
        viz6::Strings(viz, "Property", {"Path", "KString", "", video.path.c_str()});
    }
    viz6::Int(viz, "UseMipMap", 1);
    viz6::Int(viz, "Version", 101);
    viz6::Int(viz, "OriginalFormat", video.originalFormat ? 1 : 0);
    viz6::String(viz, "OriginalFilename", "/photos/original.jpg");
    viz6::String(viz, "Filename", video.path.c_str());
    // The same relative name for every clip lets a test see what became of it: a converted clip is
    // expected to come back with an empty one, a clip kept as extracted with one that is not
    // empty.
    viz6::String(viz, "RelativeFilename", "pictures/from-the-file.jpg");
    // Leaves the "Content" field out altogether. The clip's block still ends properly, because
    // block closes it when it goes out of scope.
    if (!video.content) return;
    viz.FieldWriteBegin("Content");
    // With an empty vector the field is begun and ended without a value. The tests use this for a
    // clip that shares another clip's medium and for one that has nothing to extract.
    if (!video.content->empty()) {
        viz.FieldWriteRaw(video.content->data(), static_cast<std::uint32_t>(video.content->size()));
    }
    viz.FieldWriteEnd();
}

// Adds to the file fixture a watch on the private temporary folder, which is shared by the whole
// process, and builders for small hand-written scene files.
class KVizReaderViz6LookTest : public viz_test::VizFileTest {
protected:
    KVizReaderViz6LookTest() : VizFileTest(false) {}

    void SetUp() override {
        VizFileTest::SetUp();
        // Taken before the test does anything, so files that were already in the shared folder do
        // not count as this test's and are not deleted in TearDown.
        mBefore = TemporaryFiles();
    }
    void TearDown() override {
        // Must come before the clean-up: while the scenes exist, their clips still name the
        // extracted files.
        VizFileTest::TearDown();
        // What the reads of this test extracted belongs to its scenes, which are gone now.
        std::error_code ignored;
        // Failures to delete are ignored, so clean-up cannot fail a test that has passed.
        for (const std::string& path : Minus(TemporaryFiles(), mBefore)) fs::remove(path, ignored);
        // Not limited to this test: any empty folder below the private one goes, whoever made it.
        RemoveEmptyFolders(PrivateFolder());
    }

    bool Write(KVizScene* scene, const std::string& path, int mode, bool embed) {
        return WriteWith<KVizWriterViz6>(scene, path, mode, viz_test::Embedded(embed));
    }

    // A binary VIZ 6 file of the given object kinds; objects writes the "Objects" block's content,
    // connections that of "Connections".
    void Build(const std::string& path, const std::vector<const char*>& kinds,
               const std::function<void(KViz&)>& objects,
               const std::function<void(KViz&)>& connections = nullptr) {
        // The blocks are written in the order definitions, objects, connections, each closed by
        // its own scope before the next begins. The ASSERT below returns from Build alone, not
        // from the test that called it, so after a failed creation the test goes on and fails
        // again at its read.
        IVizObject* file = IVizObject::Create();
        ASSERT_TRUE(file->CreateFile(path.c_str(), true, false, nullptr));
        {
            viz6::Block definitions(*file, "Definitions");
            // The unnamed block ends at the semicolon, so each kind gets its own empty
            // "ObjectType" block, one after the other. Giving it a name would still close it once
            // per turn, as the loop body is its scope.
            for (const char* kind : kinds) viz6::Block(*file, "ObjectType", {kind});
        }
        {
            viz6::Block block(*file, "Objects");
            objects(*file);
        }
        // Without a callback the file has no "Connections" block at all, rather than an empty one.
        if (connections) {
            viz6::Block block(*file, "Connections");
            connections(*file);
        }
        file->CloseFile();
        file->Destroy();
    }

    // Writes the clips in the order given, which matters where two of them want the same file
    // name. A second call with the same name replaces the earlier file, as the loop over media
    // names further down does on each turn.
    std::string BuildVideos(const std::string& name, const std::vector<VideoBlock>& videos) {
        const std::string path = Path(name);
        Build(path, {"Video"}, [&](KViz& viz) {
            for (const VideoBlock& video : videos) WriteVideo(viz, video);
        });
        return path;
    }

    // The files in the private folder when the test began. TearDown deletes what has been added
    // since, and a test can compare against it to list what its own reads left.
    Files mBefore;
};

// ---- round trips --------------------------------------------------------------------------------

// The full scene's look with values away from every default: materials of the three kinds,
// texture fields, and the image both textures show.
KVizScene* LookScene(KVizSdkManager& manager, const std::string& image) {
    KVizScene* scene = viz6_test::FullScene(manager);
    viz6_test::AddLookAndRig(manager, scene, image);
    KVizTexture* tiles = scene->FindTexture("Tiles");
    tiles->SetModelUVTranslation(KVizVec2(0.25, 0.5));
    tiles->SetModelUVScaling(KVizVec2(2.0, 3.0));
    tiles->SetAlphaSource(KVizTexture::eBlack);
    // Four different numbers, so that a swapped pair of sides shows up in the comparison.
    tiles->SetCropping(1, 3, 2, 4);
    // static_cast checks nothing. It relies on the shared test scene having made "Shiny" a Phong
    // material and "Skin" at least a Lambert one; changing the kinds there would make these calls
    // undefined.
    auto* shiny = static_cast<KVizSurfacePhong*>(scene->FindMaterial("Shiny"));
    shiny->GetSpecularColor().Set(vizVectorTemplate3<double>(0.1, 0.2, 0.3));
    shiny->GetShininessExponent().Set(12.5);
    auto* skin = static_cast<KVizSurfaceLambert*>(scene->FindMaterial("Skin"));
    skin->GetDiffuseColor().Set(vizVectorTemplate3<double>(0.9, 0.1, 0.1));
    // The third kind: a material of the base class whose shading model is just a word, with no
    // Lambert or Phong values. It is attached to the mesh of "Body" below.
    KVizSurfaceMaterial* plain = KVizSurfaceMaterial::Create(&manager, "Plain");
    plain->SetShadingModel("Blinn");
    plain->GetMultiLayer().Set(true);
    auto* mesh = static_cast<KVizMesh*>(scene->FindNodeByName("Body")->GetNodeAttribute());
    mesh->AddMaterial(plain, 1);
    return scene;
}

// One scene is written in three modes. Each file is read and compared with the original, then the
// scene that was read is written and read once more and compared with its own source, so a value
// that drifts a little on each pass is caught too.
TEST_F(KVizReaderViz6LookTest, TheFullScenesLookReadsBackEqualInEveryModeAndStaysStable) {
    const std::string image = Path("tiles.tif");
    ASSERT_TRUE(viz6_test::WriteImage(image));
    KVizScene* written = LookScene(*mManager, image);
    const std::vector<char> imageBytes = viz6_test::FileBytes(image);
    for (int mode : {KVizWriterViz6::eAscii, KVizWriterViz6::eBinary, KVizWriterViz6::eEncrypted}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Embedding is asked for in every mode, but the text mode is expected to keep only a
        // reference to the image. This flag therefore decides both where a clip's file must lie
        // and whether the read may leave files at all.
        const bool embedded = mode != KVizWriterViz6::eAscii;
        const std::string first = Path("look" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(Write(written, first, mode, true));
        // Taken after the write and before the read, so that files left by the writer or by an
        // earlier mode are not counted against this read.
        const Files before = TemporaryFiles();
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(first, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        ASSERT_GE(read->GetVideoCount(), 1);
        viz6_test::ExpectSameLook(*written, *read, embedded);

        // The read leaves exactly the media its clips name, all inside the private folder.
        Files named;
        for (int i = 0; i < read->GetVideoCount(); ++i) {
            const std::string file = read->GetVideo(i)->GetFileName();
            // Checks both directions: an embedded clip must name a file inside the private folder,
            // and a referenced one must name a file outside it.
            EXPECT_EQ(IsBelow(PrivateFolder(), file), embedded) << file;
            if (embedded) {
                EXPECT_TRUE(viz6_test::FileBytes(file) == imageBytes) << file;
                named.insert(file);
            }
        }
        // Equality, not mere inclusion: a stray intermediate file fails it as surely as a missing
        // one. In text mode named is empty, so that read must leave nothing. Clips that name the
        // same file count once, since named is a set.
        EXPECT_EQ(Minus(TemporaryFiles(), before), named);
        EXPECT_TRUE(viz6_test::FileBytes(image) == imageBytes) << "the user's image stays";

        const std::string second = Path("again" + std::to_string(mode) + ".viz");
        // This write starts from the scene just read, whose clips name extracted files in the
        // embedded modes, so those files must still be there.
        ASSERT_TRUE(Write(read, second, mode, true));
        KVizReaderViz6 again(mManager.get(), nullptr);
        KVizScene* reread = Read(second, again);
        ASSERT_NE(reread, nullptr) << again.GetLastErrorString();
        SCOPED_TRACE("read, written and read again");
        viz6_test::ExpectSameLook(*read, *reread, embedded);
    }
}

// ---- fields of hand-written files ---------------------------------------------------------------

struct MaterialCase {
    // Serves as the object name in the file and as the key to find the material afterwards, so
    // each case needs its own.
    const char* name;
    // The second word of the block's header, the first place a material's kind can come from.
    const char* subType;
    int version;  // 0: no "Version" field
    const char* shadingField;  // null: no "ShadingModel" field
    // Writes the content of the "Properties60" block; null leaves that block empty.
    std::function<void(KViz&)> properties;
    // Points to the class id so that the table can name it without a copy; the test compares the
    // ids themselves.
    KClassId* kind;
    const char* shadingModel;
    // Extra checks for this case; null means the common ones are enough.
    std::function<void(const KVizSurfaceMaterial&)> check;
};

// Writes a property as name, type, an empty string and then its numbers: a colour is "Diffuse",
// "Color", "", 0.1, 0.2, 0.3. Numbers go out as doubles whatever the type says; a text value needs
// viz6::Strings instead.
void Property(KViz& viz, const char* name, const char* type, std::initializer_list<double> values) {
    viz.FieldWriteBegin("Property");
    for (const char* text : {name, type, ""}) viz.FieldWriteString(text);
    for (double value : values) viz.FieldWriteDouble(value);
    viz.FieldWriteEnd();
}

// Puts one material per table row into a single file, reads it once and checks each row by name.
TEST_F(KVizReaderViz6LookTest, MaterialKindsAndTheOlderLayoutsValues) {
    // A cast to a reference throws when the material is of another kind, so a wrong kind fails the
    // test instead of being read as something it is not. Phong materials pass through lambert as
    // well, which depends on Phong deriving from Lambert. The checks in the table hold these two
    // by reference, so they must be declared before it.
    auto lambert = [](const KVizSurfaceMaterial& m) -> const KVizSurfaceLambert& {
        return dynamic_cast<const KVizSurfaceLambert&>(m);
    };
    auto phong = [](const KVizSurfaceMaterial& m) -> const KVizSurfacePhong& {
        return dynamic_cast<const KVizSurfacePhong&>(m);
    };
    // The first rows settle how the kind is chosen. "lambert" gives a Lambert material and keeps
    // its spelling; "Blinn" and "Toon" give the base class and keep the word. With an empty header
    // word the "ShadingModel" field decides, and with neither the result is Phong.
    const std::vector<MaterialCase> cases = {
        {"ByLowerCaseWord", "lambert", 102, nullptr, nullptr, &KVizSurfaceLambert::ClassId,
         "lambert", nullptr},
        {"Blinn", "Blinn", 102, nullptr, nullptr, &KVizSurfaceMaterial::ClassId, "Blinn", nullptr},
        {"Unheard", "Toon", 102, nullptr, nullptr, &KVizSurfaceMaterial::ClassId, "Toon", nullptr},
        {"ByField", "", 102, "Lambert", nullptr, &KVizSurfaceLambert::ClassId, "Lambert", nullptr},
        {"NoWordAtAll", "", 0, nullptr, nullptr, &KVizSurfacePhong::ClassId, "Phong", nullptr},
        {"OldPhong", "Phong", 101, nullptr,
         [](KViz& viz) {
             // The older layout stores opacity, so 0.25 must come back as a transparency factor of
             // 1 - 0.25 = 0.75. The "CurrentPhong" row writes the same property with version 102
             // and expects a factor of 0, which shows that the version decides whether the value
             // is converted.
             Property(viz, "Opacity", "double", {0.25});
             Property(viz, "Diffuse", "Color", {0.1, 0.2, 0.3});
             Property(viz, "Specular", "Color", {0.4, 0.5, 0.6});
             Property(viz, "Shininess", "double", {7.0});
             Property(viz, "Reflectivity", "double", {0.125});
         },
         &KVizSurfacePhong::ClassId, "Phong",
         [&](const KVizSurfaceMaterial& m) {
             EXPECT_DOUBLE_EQ(lambert(m).GetTransparencyFactor().Get(), 0.75);
             EXPECT_EQ(Rgb(lambert(m).GetDiffuseColor().Get()), std::vector<double>({0.1, 0.2, 0.3}));
             // The file gives no factor for the colour; at 1 the old colour counts in full.
             EXPECT_DOUBLE_EQ(lambert(m).GetDiffuseFactor().Get(), 1.0);
             EXPECT_EQ(Rgb(phong(m).GetSpecularColor().Get()), std::vector<double>({0.4, 0.5, 0.6}));
             EXPECT_DOUBLE_EQ(phong(m).GetShininessExponent().Get(), 7.0);
             EXPECT_DOUBLE_EQ(phong(m).GetReflectionFactor().Get(), 0.125);
             EXPECT_EQ(Rgb(lambert(m).GetAmbientColor().Get()), std::vector<double>({0.2, 0.2, 0.2})) << "absent: default";
         }},
        {"CurrentPhong", "Phong", 102, nullptr,
         [](KViz& viz) { Property(viz, "Opacity", "double", {0.25}); },
         &KVizSurfacePhong::ClassId, "Phong",
         [&](const KVizSurfaceMaterial& m) {
             EXPECT_DOUBLE_EQ(lambert(m).GetTransparencyFactor().Get(), 0.0) << "not converted";
         }},
        {"OldLambert", "Lambert", 100, nullptr,
         [](KViz& viz) {
             Property(viz, "Emissive", "Color", {0.5, 0.5, 0.5});
             // A Lambert material has no place for a specular value, so the check expects the
             // property not to exist rather than to hold a default.
             Property(viz, "Specular", "Color", {0.4, 0.5, 0.6});
         },
         &KVizSurfaceLambert::ClassId, "Lambert",
         [&](const KVizSurfaceMaterial& m) {
             EXPECT_EQ(Rgb(lambert(m).GetEmissiveColor().Get()), std::vector<double>({0.5, 0.5, 0.5}));
             EXPECT_FALSE(m.FindProperty("SpecularColor").IsValid()) << "no Phong values";
         }},
        {"OldOfTheWrongKinds", "Lambert", 101, nullptr,
         [](KViz& viz) {
             // Text where a colour belongs, and below it a single number where three do. Neither
             // may be taken over in part: the diffuse colour must stay 0.8 grey and the emissive
             // one black.
             viz6::Strings(viz, "Property", {"Diffuse", "KString", "", "red"});
             Property(viz, "Emissive", "double", {3.0});
         },
         &KVizSurfaceLambert::ClassId, "Lambert",
         [&](const KVizSurfaceMaterial& m) {
             EXPECT_EQ(Rgb(lambert(m).GetDiffuseColor().Get()), std::vector<double>({0.8, 0.8, 0.8}));
             EXPECT_EQ(Rgb(lambert(m).GetEmissiveColor().Get()), std::vector<double>({0.0, 0.0, 0.0}));
         }},
    };
    const std::string path = Path("materials.viz");
    Build(path, {"Material"}, [&](KViz& viz) {
        for (const MaterialCase& c : cases) {
            viz6::Block block(viz, "Material",
                              {(std::string("Material::") + c.name).c_str(), c.subType});
            if (c.version) viz6::Int(viz, "Version", c.version);
            if (c.shadingField) viz6::String(viz, "ShadingModel", c.shadingField);
            viz6::Int(viz, "MultiLayer", 1);
            // Declared after the material's block, so it is closed first and nests inside it. It
            // is written for each row, even when the row has no properties.
            viz6::Block properties(viz, "Properties60");
            if (c.properties) c.properties(viz);
        }
    });
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    // Catches a material that was dropped or read twice, which the lookups by name below would not
    // show.
    ASSERT_EQ(scene->GetMaterialCount(), static_cast<int>(cases.size()));
    for (const MaterialCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KVizSurfaceMaterial* material = scene->FindMaterial(c.name);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetClassId(), *c.kind);
        EXPECT_STREQ(material->GetShadingModel().Get().Buffer(), c.shadingModel);
        EXPECT_TRUE(material->GetMultiLayer().Get());
        if (c.check) c.check(*material);
    }
    // The notice is looked for once for the whole file, in which three rows carry a version below
    // 102.
    EXPECT_NE(Info(reader).find("older layout"), std::string::npos);
}

TEST_F(KVizReaderViz6LookTest, TextureFieldsAndTheirOrder) {
    const std::string path = Path("textures.viz");
    Build(path, {"Texture"}, [&](KViz& viz) {
        {
            viz6::Block block(viz, "Texture", {"Texture::Full", "TextureVideoClip"});
            // Differs from the name in the header on purpose: the texture must end up as
            // "Renamed", without the "Texture::" prefix. The media name below loses its "Video::"
            // prefix in the same way.
            viz6::String(viz, "TextureName", "Texture::Renamed");
            viz6::String(viz, "Media", "Video::Clip");
            viz6::String(viz, "FileName", "/pictures/wall.png");
            viz6::String(viz, "RelativeFilename", "wall.png");
            viz6::Doubles(viz, "ModelUVTranslation", {0.25, 0.5});
            viz6::Doubles(viz, "ModelUVScaling", {2.0, 4.0});
            viz6::String(viz, "Texture_Alpha_Source", "Alpha_Black");
            // The file's order is left, top, right, bottom. The four values differ, so any mix-up
            // shows.
            viz6::Ints(viz, "Cropping", {1, 2, 3, 4});
        }
        {
            viz6::Block block(viz, "Texture", {"Texture::Bare", ""});
            viz6::String(viz, "Texture_Alpha_Source", "alpha_black");
        }
    });
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    ASSERT_EQ(scene->GetTextureCount(), 2);
    // Found by position and not by name, since the second texture is expected to have an empty
    // name.
    const KVizTexture* full = scene->GetTexture(0);
    EXPECT_STREQ(full->GetName(), "Renamed");
    EXPECT_STREQ(full->GetMediaNameText().Buffer(), "Clip");
    EXPECT_STREQ(full->GetFileName(), "/pictures/wall.png");
    EXPECT_STREQ(full->GetRelativeFileName(), "wall.png");
    EXPECT_EQ(full->GetModelUVTranslation(), KVizVec2(0.25, 0.5));
    EXPECT_EQ(full->GetModelUVScaling(), KVizVec2(2.0, 4.0));
    EXPECT_EQ(full->GetAlphaSource(), KVizTexture::eBlack);
    EXPECT_EQ(full->GetCroppingLeft(), 1);
    EXPECT_EQ(full->GetCroppingTop(), 2);
    EXPECT_EQ(full->GetCroppingRight(), 3);
    EXPECT_EQ(full->GetCroppingBottom(), 4);
    const KVizTexture* bare = scene->GetTexture(1);
    EXPECT_STREQ(bare->GetName(), "") << "no TextureName: no name";
    EXPECT_EQ(bare->GetAlphaSource(), KVizTexture::eNone) << "words are compared exactly";
    EXPECT_EQ(bare->GetModelUVScaling(), KVizVec2(1.0, 1.0));

    // Written back, the cropping keeps its order.
    const std::string again = Path("textures-again.viz");
    ASSERT_TRUE(Write(scene, again, KVizWriterViz6::eAscii, false));
    KVizReaderViz6 second(mManager.get(), nullptr);
    KVizScene* reread = Read(again, second);
    ASSERT_NE(reread, nullptr);
    viz6_test::ExpectSameTextures(*scene, *reread, false);
}

// ---- media --------------------------------------------------------------------------------------

TEST_F(KVizReaderViz6LookTest, AnImageThatTravelledAsTiffComesBackAsTif) {
    const std::vector<char> tiff = TiffBytes(Path("scratch.tif"), 3, 40);
    // The reference for the later comparison. It is read from the scratch file, so it does not
    // depend on anything the reader does.
    const std::vector<std::uint8_t> pixels = Pixels(Path("scratch.tif"));
    const std::vector<char> none;
    // The file names an image beside it: a reference, never rewritten or removed.
    const std::string named = Path("pic.jpg");
    { std::ofstream(named) << "the user's own picture"; }
    // Other media already hold the name the image would come back under.
    const std::vector<char> other = TiffBytes(Path("other.tif"), 2, 200);
    // The order matters. "Other" comes first and takes pic.tif; "First" arrives as pic.jpg, would
    // turn into pic.tif, finds that taken and must become pic-1.tif. "Shared" repeats the path of
    // "First" with an empty "Content", and "Kept" holds the same bytes but is marked as being in
    // its own format.
    const std::string path =
        BuildVideos("converted.viz", {{"Other", Path("pic.tif"), true, &other},
                                      {"First", named, false, &tiff},
                                      {"Shared", named, false, &none},
                                      {"Kept", Path("kept.tif"), true, &tiff}});
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    const KVizVideo* first = viz6_test::FindVideo(*scene, "First");
    const KVizVideo* shared = viz6_test::FindVideo(*scene, "Shared");
    const KVizVideo* kept = viz6_test::FindVideo(*scene, "Kept");
    const KVizVideo* taken = viz6_test::FindVideo(*scene, "Other");
    // All four must be found before any is dereferenced below.
    ASSERT_TRUE(first && shared && kept && taken);
    const std::string made = first->GetFileName();
    EXPECT_TRUE(IsBelow(PrivateFolder(), made)) << made;
    EXPECT_EQ(fs::path(made).filename(), "pic-1.tif") << "never over other media";
    EXPECT_EQ(fs::path(taken->GetFileName()).filename(), "pic.tif");
    EXPECT_TRUE(viz6_test::FileBytes(taken->GetFileName()) == other);
    EXPECT_STREQ(first->GetRelativeFileName(), "");
    // Compares pixels rather than bytes, because a rewritten TIFF may lay out the same image
    // differently.
    EXPECT_EQ(Pixels(made), pixels);
    // The record of how the image was embedded outlives the conversion: the flag stays off and the
    // original name is kept.
    EXPECT_FALSE(first->GetOriginalFormat());
    EXPECT_STREQ(first->GetOriginalFilename(), "/photos/original.jpg");
    EXPECT_TRUE(first->GetUseMipMap());
    EXPECT_EQ(std::string(shared->GetFileName()), made) << "the same media, the same file";
    // A medium in its own format stays as extracted.
    EXPECT_EQ(fs::path(kept->GetFileName()).filename(), "kept.tif");
    EXPECT_TRUE(viz6_test::FileBytes(kept->GetFileName()) == tiff);
    EXPECT_STRNE(kept->GetRelativeFileName(), "");

    EXPECT_EQ(viz6_test::FileBytes(named), std::vector<char>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r',
                                                              '\'', 's', ' ', 'o', 'w', 'n', ' ',
                                                              'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    // The file's path for "Other" points here, but the image went to the private folder, so
    // nothing may appear beside the user's picture.
    EXPECT_FALSE(fs::exists(Path("pic.tif")));
    // The extracted pic.jpg went once it was written back.
    EXPECT_EQ(Minus(TemporaryFiles(), mBefore),
              Files({made, kept->GetFileName(), taken->GetFileName()}));
}

// A converter that saves any .tif by writing a marker file of its own beside the given name.
int MarkerWriter(int direction, KString& fileName, KVizImageBuffer* image) {
    // A converter returns 0 when it has done the work and anything else when it has not. Only
    // saving is handled here.
    if (direction != KVizImageConverter::eSave || !image) return 1;
    // The name goes in and out: what the converter leaves in it is where the image really went, so
    // the caller must use the changed name from then on.
    fileName += ".mark";
    // Writes the width as text, so a 5 pixel wide image leaves the single character '5'. The
    // unnamed stream is closed at the end of the statement, so the file is complete before the
    // function returns.
    std::ofstream(fileName.Buffer()) << image->GetWidth();
    return 0;
}

// Declines every request and leaves the name as it was.
int Refuser(int, KString&, KVizImageBuffer*) {
    return 1;
}

// Reads the same file twice under one manager. Converters belong to the manager, so the refusing
// one from the first half is still registered in the second, where another joins it.
TEST_F(KVizReaderViz6LookTest, TheManagersConvertersWriteTheImageBackAndAFailureLosesNothing) {
    const std::vector<char> tiff = TiffBytes(Path("scratch.tif"), 5, 10);
    const std::string path =
        BuildVideos("converters.viz", {{"Clip", "/elsewhere/photo.jpg", false, &tiff}});
    KVizImageConverter* refusing = mManager->CreateKVizImageConverter();
    refusing->RegisterConverter("tif", &Refuser);
    {
        // The only converter refuses: the extracted TIFF stays with its name, and a warning says so.
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader);
        ASSERT_NE(scene, nullptr);
        const std::string file = scene->GetVideo(0)->GetFileName();
        // The folder part "/elsewhere" is dropped, and the name keeps .jpg although the bytes are
        // a TIFF. A failed conversion leaves file, name and relative name as they were after
        // extraction.
        EXPECT_EQ(fs::path(file).filename(), "photo.jpg");
        EXPECT_TRUE(viz6_test::FileBytes(file) == tiff);
        EXPECT_STRNE(scene->GetVideo(0)->GetRelativeFileName(), "");
        EXPECT_NE(Info(reader).find("kept as a TIFF"),
                  std::string::npos);
    }
    KVizImageConverter* marking = mManager->CreateKVizImageConverter();
    marking->RegisterConverter("tif", &MarkerWriter);
    {
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader);
        ASSERT_NE(scene, nullptr);
        const std::string file = scene->GetVideo(0)->GetFileName();
        // The reader offers photo.tif in place of photo.jpg and the converter adds ".mark", so the
        // clip must carry the name that came back, not the one that was offered.
        EXPECT_EQ(fs::path(file).filename(), "photo.tif.mark") << "the converter's own name";
        EXPECT_TRUE(viz6_test::FileBytes(file) == std::vector<char>({'5'}));
        // Looks beside the new file, because the first read's photo.jpg was left on disk with its
        // scene. Once the conversion has succeeded, the extracted copy must be gone.
        EXPECT_FALSE(fs::exists(fs::path(file).parent_path() / "photo.jpg"));
    }
}

// Each case embeds an image under a name that leads elsewhere or is no usable file name, and
// checks where it lands, what else is left and whether a warning appears.
TEST_F(KVizReaderViz6LookTest, HostileMediaNamesStayInsideTheReadersFolder) {
    const std::vector<char> tiff = TiffBytes(Path("scratch.tif"), 2, 0);
    // A real file that one of the cases names by its full path. Its pixels differ from the
    // embedded image, so an overwrite would be noticed.
    const std::string victim = Path("victim.tif");
    const std::vector<char> victimBytes = TiffBytes(victim, 4, 90);
    struct Case {
        std::string name;
        bool reduced;  // the file-name part itself had to change
    };
    // Dropping the folders, with either slash, needs no warning as long as the last part is
    // usable: the first name simply becomes escape.tif. A last part that is empty, is ".." or has
    // control characters must be changed, and that is what sets the flag.
    const std::vector<Case> cases = {
        {"../../../../../escape.tif", false},
        {"..", true},
        {"folder\\..\\..\\backslash.tif", false},
        {victim, false},
        {"C:\\Windows\\drive.tif", false},
        {std::string("control\x01\x1f.tif"), true},
        {"", true},
        {"dots/..", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the files of the earlier successful reads are still
        // there.
        const Files before = TemporaryFiles();
        const std::string path = BuildVideos("hostile.viz", {{"Clip", c.name, false, &tiff}});
        // A texture naming a file outside is only a name.
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* scene = Read(path, reader);
        ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
        ASSERT_EQ(scene->GetVideoCount(), 1);
        const std::string file = scene->GetVideo(0)->GetFileName();
        EXPECT_TRUE(IsBelow(PrivateFolder(), file)) << file;
        EXPECT_EQ(Pixels(file), Pixels(Path("scratch.tif")));
        // The image is extracted under its given name and then written back as .tif, so this also
        // catches an extracted copy that was not removed.
        for (const std::string& made : Minus(TemporaryFiles(), before)) {
            EXPECT_EQ(made, file) << "nothing else is left";
        }
        const std::string info = Info(reader);
        // Checked both ways: a warning where nothing was changed is as much a failure as a missing
        // one.
        EXPECT_EQ(info.find("reduced to a safe file name") != std::string::npos, c.reduced) << info;
    }
    EXPECT_TRUE(viz6_test::FileBytes(victim) == victimBytes);
    // These are places some of the names would lead to if their ".." parts were followed. The
    // listing below covers the test's own folder.
    EXPECT_FALSE(fs::exists("/escape.tif"));
    EXPECT_FALSE(fs::exists(mFolder.parent_path() / "escape.tif"));
    EXPECT_FALSE(fs::exists(mFolder.parent_path() / "backslash.tif"));
    std::vector<std::string> listing;
    for (const auto& entry : fs::directory_iterator(mFolder)) {
        listing.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, std::vector<std::string>({"hostile.viz", "scratch.tif", "victim.tif"}));
}

TEST_F(KVizReaderViz6LookTest, MissingOrDamagedMediaNeverTouchTheFilesTheSceneFileNames) {
    const std::string victim = Path("victim.tif");
    const std::vector<char> victimBytes = TiffBytes(victim, 4, 90);
    const std::vector<char> none;
    const std::vector<char> notTiff = {'J', 'F', 'I', 'F', 0, 1, 2};
    // Bytes that begin as a TIFF and stop.
    std::vector<char> cut = TiffBytes(Path("scratch.tif"), 64, 0);
    // Half of the bytes keep the beginning of a TIFF but not the whole image, so the failure comes
    // while reading it and not from its first bytes.
    cut.resize(cut.size() / 2);
    KVizTexture* texture = nullptr;
    const std::string path = Path("damaged.viz");
    Build(path, {"Video", "Texture"},
          [&](KViz& viz) {
              WriteVideo(viz, {"Empty", victim, false, &none});
              WriteVideo(viz, {"NotTiff", Path("x.jpg"), false, &notTiff});
              WriteVideo(viz, {"Cut", Path("cut.jpg"), false, &cut});
              viz6::Block block(viz, "Texture", {"Texture::Outside", ""});
              viz6::String(viz, "TextureName", "Texture::Outside");
              viz6::String(viz, "FileName", victim.c_str());
          },
          [&](KViz& viz) { viz6::Strings(viz, "Connect", {"OO", "Video::Empty", "Texture::Outside"}); });
    // Taken after the scratch images and the scene file are made, so the difference shows only
    // what the read adds.
    const Files before = TemporaryFiles();
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* scene = Read(path, reader);
    ASSERT_NE(scene, nullptr) << reader.GetLastErrorString();
    const std::string info = Info(reader);
    // Nothing to extract: the clip names the file the scene file gave, which stays as it is.
    EXPECT_STREQ(viz6_test::FindVideo(*scene, "Empty")->GetFileName(), victim.c_str());
    EXPECT_NE(info.find("could not be extracted"), std::string::npos) << info;
    texture = scene->FindTexture("Outside");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetFileName(), victim.c_str());
    // Bytes that do not read as a TIFF stay as extracted, under their own name.
    for (const char* name : {"NotTiff", "Cut"}) {
        const std::string file = viz6_test::FindVideo(*scene, name)->GetFileName();
        EXPECT_TRUE(IsBelow(PrivateFolder(), file)) << file;
        // The extension is the sign that no conversion took place; a converted image would carry
        // .tif.
        EXPECT_EQ(fs::path(file).extension(), ".jpg");
    }
    EXPECT_TRUE(viz6_test::FileBytes(viz6_test::FindVideo(*scene, "NotTiff")->GetFileName()) ==
                notTiff);
    EXPECT_NE(info.find("could not be read"), std::string::npos) << info;
    // One file each for "NotTiff" and "Cut". "Empty" adds none, and the failed conversions may not
    // leave a partly written .tif behind.
    EXPECT_EQ(Minus(TemporaryFiles(), before).size(), 2u);
    EXPECT_TRUE(viz6_test::FileBytes(victim) == victimBytes);
    // Would appear if the clip without content had been converted in place, next to the file it
    // names.
    EXPECT_FALSE(fs::exists(Path("victim.tif.tif")));

    // The whole file cut short, at every few bytes of its media: an error or a scene, and no
    // file of a failed read stays behind.
    const std::vector<char> whole = viz6_test::FileBytes(path);
    // Starts at a quarter of the file and takes fewer than thirty steps. For 3700 bytes it starts
    // at 925 and moves on by 3700 / 37 + 1 = 101, which makes 28 sizes. The added 1 keeps the loop
    // moving even when the division gives 0.
    for (std::size_t size = whole.size() / 4; size < whole.size(); size += whole.size() / 37 + 1) {
        const std::string damaged = Path("short.viz");
        std::ofstream(damaged, std::ios::binary)
            .write(whole.data(), static_cast<std::streamsize>(size));
        // Taken anew for each size: a shortened file may still read as a scene, and the media of
        // such a read rightly stay.
        const Files start = TemporaryFiles();
        KVizReaderViz6 partial(mManager.get(), nullptr);
        if (!Read(damaged, partial)) {
            EXPECT_TRUE(Minus(TemporaryFiles(), start).empty()) << size;
        }
    }
    EXPECT_TRUE(viz6_test::FileBytes(victim) == victimBytes);
}

// Drives the media helper directly, without the reader, in the order a read needs: BeginRead, then
// Extract and perhaps ConvertFromTiff for each clip, and finally EndRead with the outcome.
TEST_F(KVizReaderViz6LookTest, AFailedReadTakesItsMediaAlongAndASuccessfulOneLeavesThem) {
    const std::vector<char> tiff = TiffBytes(Path("scratch.tif"), 2, 7);
    const std::string path = BuildVideos("media.viz", {{"One", Path("one.png"), false, &tiff},
                                                       {"Two", Path("two.tif"), true, &tiff}});
    for (bool succeeded : {false, true}) {
        SCOPED_TRACE(succeeded ? "success" : "failure");
        IVizObject* file = IVizObject::Create();
        ASSERT_TRUE(file->OpenFile(path.c_str(), false, true, nullptr, false));
        KVizReaderMedia media(mManager.get());
        media.BeginRead();
        // The && keeps the order: the field must be found before its block can be entered.
        ASSERT_TRUE(file->FieldReadBegin("Objects") && file->FieldReadBlockBegin());
        std::vector<std::string> written;
        while (file->FieldReadBegin("Video")) {
            ASSERT_TRUE(file->FieldReadBlockBegin());
            // The name goes in as the file gives it and comes out of Extract as the path that was
            // written. It must be fetched before "Content" is begun, because Extract works on the
            // field that is open at that moment.
            KString name(file->FieldReadNamedString("Filename", ""));
            KString relative;
            ASSERT_TRUE(file->FieldReadBegin("Content"));
            ASSERT_TRUE(media.Extract(*file, name, relative));
            file->FieldReadEnd();
            KString warning;
            // Only the first clip has this extension, so one file goes through the conversion and
            // the other stays as extracted. Both ways must obey EndRead.
            if (KVizPathGetExtension(name.Buffer()) == "png") {
                EXPECT_TRUE(media.ConvertFromTiff(name, KString("one.png"), warning));
            }
            EXPECT_TRUE(warning.IsEmpty()) << warning.Buffer();
            // Stored after the conversion, which may change the name, so that the list holds the
            // files that are really on disk.
            written.push_back(name.Buffer());
            file->FieldReadBlockEnd();
            file->FieldReadEnd();
        }
        ASSERT_EQ(written.size(), 2u);
        // Asked for before EndRead, since a failed read is expected to remove the folder.
        const std::string folder = media.GetFolder().Buffer();
        EXPECT_TRUE(IsBelow(PrivateFolder(), folder));
        // Files this reader did not write are never converted.
        KString outside(Path("scratch.tif").c_str());
        KString warning;
        EXPECT_FALSE(media.ConvertFromTiff(outside, KString(), warning));
        EXPECT_TRUE(fs::exists(Path("scratch.tif")));

        media.EndRead(succeeded);
        // One expectation serves both turns: after a failure the files and their folder must be
        // gone, after a success they must still exist.
        for (const std::string& made : written) EXPECT_EQ(fs::exists(made), succeeded) << made;
        EXPECT_EQ(fs::exists(folder), succeeded);

        // Read again from the same open file: a file the failed read took along is not offered
        // again; one the successful read left is.
        file->FieldReadResetCursor();
        media.BeginRead();
        ASSERT_TRUE(file->FieldReadBegin("Video") && file->FieldReadBlockBegin());
        KString name(file->FieldReadNamedString("Filename", ""));
        KString relative;
        ASSERT_TRUE(file->FieldReadBegin("Content"));
        // The "Content" field is found in both turns; it is Extract that must report failure when
        // its earlier file has been deleted, instead of handing out a path to nothing.
        EXPECT_EQ(media.Extract(*file, name, relative), succeeded);
        if (succeeded) {
            KString warning;
            // The return value is not looked at. What counts is that the name ends up as the very
            // .tif of the first pass and not as a second, numbered copy.
            media.ConvertFromTiff(name, KString("one.png"), warning);
            EXPECT_EQ(std::string(name.Buffer()), written[0]);
        }
        file->FieldReadEnd();
        file->FieldReadBlockEnd();
        file->FieldReadEnd();
        // Ends the second read as a success in both turns, so files that remain are left for
        // TearDown to delete.
        media.EndRead(true);
        file->CloseFile();
        file->Destroy();
    }
}

}  // namespace
