/*
 * Gives the COLLADA tests a fixture holding one manager and one temporary folder per test, and
 * string builders for small documents. A test composes its text with Document, VisualScene and
 * QuadGeometry and passes it to Read, which stores it in the folder and hands the path to
 * ReadFile. ReadFile runs the reader on a fresh scene. What the reader reported is then looked up
 * in the manager's user notification through MessageList and the helpers built on it. SetUp has to
 * run first, since reading needs mManager and every path needs mFolder.
 */
#pragma once
// A manager with a user notification, a private folder for documents, and the read of one
// document through the Collada reader's KVizReader operations.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/object/kviz_user_notification.h"
#include "formats/collada/kviz_reader_collada.h"
#include "io/kviz_stream_options.h"
#include "manager/kviz_sdk_manager.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"

class ColladaTest : public ::testing::Test {
protected:
    void SetUp() override {
        mManager = std::make_unique<KVizSdkManager>();
        mManager->SetupUserNotification("", "");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes that run at the same time out of each other's files:
        // a test Foo in process 41 gets trevane_collada_41_Foo.
        mFolder = std::filesystem::temp_directory_path() /
                  ("trevane_collada_" + std::to_string(getpid()) + "_" + test->name());
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override {
        mManager.reset();
        std::error_code ignored;
        // The overload taking an error_code reports a failure there instead of throwing, so a
        // folder that cannot be removed does not fail the test.
        std::filesystem::remove_all(mFolder, ignored);
    }

    std::string Path(const std::string& name) const { return (mFolder / name).string(); }
    std::string WriteFile(const std::string& name, const std::string& text) const {
        // Binary mode keeps the line ends exactly as given. The stream is a temporary, so it is
        // flushed and closed at the end of this statement, before the caller can open the path.
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }

    // Reads the file into a new scene; the result of Read, and the scene.
    bool ReadFile(const std::string& path, KVizScene*& scene) {
        // Created before the file is opened, so even when the open fails the caller's pointer
        // refers to a new scene and not to one from an earlier read. On that early return
        // mLastError keeps its previous value.
        scene = mManager->CreateKVizScene();
        KVizReaderCollada reader(mManager.get());
        if (!reader.FileOpen(path.c_str())) return false;
        KVizStreamOptions* options = reader.GetReadOptions(false);
        const bool read = reader.Read(scene, options);
        // Copied into a string now because the reader is a local and ends with this method.
        mLastError = reader.GetLastErrorString();
        if (options) options->Destroy();
        return read;
    }
    // The same for a document given as text.
    bool Read(const std::string& document, KVizScene*& scene) {
        return ReadFile(WriteFile("document.dae", document), scene);
    }
    KVizScene* ReadOk(const std::string& document) {
        KVizScene* scene = nullptr;
        // A fatal assertion needs a void function, so this one records the failure and still
        // returns the scene; callers go on with whatever was read.
        EXPECT_TRUE(Read(document, scene)) << Messages();
        return scene;
    }

    // The details raised on message 6, in order.
    std::vector<std::string> MessageList() const {
        std::vector<std::string> messages;
        KVizUserNotification* notification = mManager->GetUserNotification();
        const KVizUserNotificationEntry* entry =
            notification ? notification->FindEntry(KVizUserNotification::eFileIONotifications)
                         : nullptr;
        // With no notification or no entry the condition fails at once and the list is empty,
        // which the helpers below treat as no messages.
        for (int i = 0; entry && i < entry->GetDetailCount(); ++i) {
            messages.emplace_back(entry->GetDetail(i)->Buffer());
        }
        return messages;
    }
    std::string Messages() const {
        std::string all;
        for (const std::string& message : MessageList()) all += message + "\n";
        return all;
    }
    int CountMessage(const std::string& text) const {
        int count = 0;
        // The whole text has to be equal, so a caller must give the prefix and punctuation too;
        // part of a message counts as zero.
        for (const std::string& message : MessageList()) count += message == text ? 1 : 0;
        return count;
    }
    bool HasMessage(const std::string& text) const { return CountMessage(text) > 0; }
    bool HasErrors() const {
        for (const std::string& message : MessageList()) {
            // Searching backwards from position 0 can match at the start only, which makes this a
            // prefix test: "ERROR: x" matches, "Warning: ERROR: x" does not.
            if (message.rfind("ERROR: ", 0) == 0) return true;
        }
        return false;
    }

    static KVizNode* Find(KVizScene* scene, const char* name) {
        // A null scene gives a null node, so a test can look up a node after a failed read and
        // assert on the result.
        return scene ? scene->GetRootNode()->FindChild(name, true, false) : nullptr;
    }

    std::unique_ptr<KVizSdkManager> mManager;
    std::filesystem::path mFolder;
    std::string mLastError;
};

// A COLLADA 1.4.1 document of the given body, with an asset block first.
inline std::string Document(const std::string& body, const std::string& version = "1.4.1",
                            const std::string& asset = "<asset><up_axis>Y_UP</up_axis></asset>") {
    // The asset text goes in as it is, so passing an empty string leaves the block out, and
    // another version string changes just the attribute.
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"" +
           version + "\">" + asset + body + "</COLLADA>\n";
}

// A visual scene "vs" holding the nodes, and the scene element instancing it.
inline std::string VisualScene(const std::string& nodes) {
    // The instance's url is "#" plus the id given to the visual scene; the two have to change
    // together.
    return "<library_visual_scenes><visual_scene id=\"vs\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/>"
           "</scene>";
}

// A geometry "id" of one quad (four points) in one group of the kind given.
inline std::string QuadGeometry(const std::string& id,
                                const std::string& group =
                                    "<triangles count=\"2\" "
                                    "material=\"m\"><input semantic="
                                    "\"VERTEX\" source=\"#v\" offset="
                                    "\"0\"/><p>0 1 2 0 2 3</p></triangles>",
                                const std::string& extraSources = "") {
    // The array's 12 numbers are 4 points of stride 3: (0,0,0), (1,0,0), (1,1,0) and (0,1,0). The
    // default group splits them into triangles 0 1 2 and 0 2 3. A group passed in has to take its
    // VERTEX input from "#v", and extra sources come before the vertices element.
    return "<geometry id=\"" + id +
           "\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"12\">0 0 0 1 0 0 1 1 0 0 1 "
           "0</float_array><technique_common><accessor source=\"#pa\" count=\"4\" stride=\"3\">"
           "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
           "type=\"float\"/></accessor></technique_common></source>" +
           extraSources +
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>" + group +
           "</mesh></geometry>";
}
