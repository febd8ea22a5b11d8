// The texture names of OBJ and COLLADA files follow one rule: a name is kept wherever it leads,
// a relative one taken from the folder of the file, and one that leads out of that folder is said
// in the reader's warnings. Both readers give the same file name and the same warning for the same
// reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/support/kfile_path.h"
#include "formats/collada/kviz_reader_collada.h"
#include "formats/obj/kviz_reader_obj.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "core/object/kviz_user_notification.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_texture.h"

namespace texture_reference_test {

const char kOutside[] = "lies outside the folder of the file";

const char kQuad[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl m\nf 1 2 3 4\n";

std::string ColladaDocument(const std::string& initFrom) {
    return "<?xml version=\"1.0\"?>"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
           "<asset><up_axis>Y_UP</up_axis></asset><library_images><image id=\"img\"><init_from>" + initFrom + "</init_from></image>"
           "</library_images><library_effects><effect id=\"fx\"><profile_COMMON><technique "
           "sid=\"c\"><lambert><diffuse><texture texture=\"img\" texcoord=\"t\"/></diffuse>"
           "</lambert></technique></profile_COMMON></effect></library_effects>"
           "<library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material>"
           "</library_materials></COLLADA>";
}

// The name of the one texture of the scene that names a file.
std::string TextureFile(KVizScene* scene) {
    KArrayTemplate<KVizTexture*> textures;
    scene->FillTextureArray(textures);
    for (int i = 0; i < textures.GetCount(); ++i) {
        if (*textures[i]->GetFileName()) return textures[i]->GetFileName();
    }
    return "";
}

int DetailCount(KVizUserNotification* notification) {
    const KVizUserNotificationEntry* entry =
        notification->FindEntry(KVizUserNotification::eFileIONotifications);
    return entry ? entry->GetDetailCount() : 0;
}

class TextureReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = std::filesystem::temp_directory_path() /
                  ("trevane_texture_reference_" + std::to_string(getpid())) / "base";
        std::filesystem::create_directories(mFolder / "doc");
        mManager.SetupUserNotification("", "");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder.parent_path(), ignored);
    }

    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (mFolder / "doc" / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The texture's file name and the warnings of the OBJ reader for a map_Kd of the reference.
    std::string ReadObj(const std::string& reference, std::string& warnings) {
        Write("scene.mtl", "newmtl m\nKd 1 0 0\nmap_Kd " + reference + "\n");
        const std::string path = Write("scene.obj", "mtllib scene.mtl\n" + std::string(kQuad));
        KVizScene* scene = mManager.CreateKVizScene();
        KVizReaderObj reader(&mManager);
        EXPECT_TRUE(reader.FileOpen(path.c_str()));
        KVizStreamOptions* options = reader.GetReadOptions(false);
        EXPECT_TRUE(reader.Read(scene, options));
        options->Destroy();
        KString info;
        reader.GetInfoString(info);
        warnings = info.Buffer();
        return TextureFile(scene);
    }

    // The same for a COLLADA document whose image is the reference, in the form a COLLADA
    // document gives it.
    std::string ReadCollada(const std::string& reference, std::string& warnings) {
        const std::string initFrom =
            KVizPathIsRelative(reference.c_str())
                ? (reference.rfind("../", 0) == 0 ? reference : "./" + reference)
                : "file://" + reference;
        const std::string path = Write("scene.dae", ColladaDocument(initFrom));
        KVizUserNotification* notification = mManager.GetUserNotification();
        const int earlier = DetailCount(notification);
        KVizScene* scene = mManager.CreateKVizScene();
        KVizReaderCollada reader(&mManager);
        EXPECT_TRUE(reader.FileOpen(path.c_str()));
        KVizStreamOptions* options = reader.GetReadOptions(false);
        EXPECT_TRUE(reader.Read(scene, options));
        if (options) options->Destroy();
        warnings.clear();
        const KVizUserNotificationEntry* entry =
            notification->FindEntry(KVizUserNotification::eFileIONotifications);
        for (int i = earlier; entry && i < entry->GetDetailCount(); ++i) {
            warnings += std::string(entry->GetDetail(i)->Buffer()) + "\n";
        }
        // Every texture of the image names its file; they go with the read, so that the next
        // read's are the only ones of that name.
        std::string file;
        while (KVizTexture* image = mManager.FindKVizTexture("img")) {
            if (file.empty()) file = image->GetFileName();
            image->Destroy();
        }
        return file;
    }

    KVizSdkManager mManager;
    std::filesystem::path mFolder;
};

TEST_F(TextureReferenceTest, BothReadersKeepTheSameNameAndSayTheSame) {
    const std::string base = mFolder.string();
    const std::string above = mFolder.parent_path().string();
    const struct {
        std::string reference;
        std::string file;
        bool outside;
    } cases[] = {
        {"wood.png", base + "/doc/wood.png", false},
        {"tex/wood.png", base + "/doc/tex/wood.png", false},
        {"sub/../tex/wood.png", base + "/doc/tex/wood.png", false},
        {"tex/./wood.png", base + "/doc/tex/wood.png", false},
        {"../tex/wood.png", base + "/tex/wood.png", true},
        {"../../w.png", above + "/w.png", true},
        {"../doc/wood.png", base + "/doc/wood.png", false},
        {base + "/other/x.png", base + "/other/x.png", true},
        {base + "/doc/in.png", base + "/doc/in.png", false},
        {base + "/docs/near.png", base + "/docs/near.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        std::string objWarnings;
        std::string colladaWarnings;
        EXPECT_EQ(ReadObj(c.reference, objWarnings), c.file);
        EXPECT_EQ(ReadCollada(c.reference, colladaWarnings), c.file);
        EXPECT_EQ(objWarnings.find(kOutside) != std::string::npos, c.outside) << objWarnings;
        EXPECT_EQ(colladaWarnings.find(kOutside) != std::string::npos, c.outside)
            << colladaWarnings;
    }
}

}  // namespace texture_reference_test
