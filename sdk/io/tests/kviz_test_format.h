/*
 * Drives the importer and exporter with a reader and a writer that share one line-based text
 * format. Register puts four factories into a registry; the native reader factory also probes the
 * importer's file name before it makes anything. Reader::FileOpen checks the first line and keeps
 * the rest in memory, and GetReadOptions and ReadScene both work from those kept lines, so the
 * open has to come first. Writer::FileCreate opens the stream that Write fills, and FileClose
 * reports a failure that a node name asked for during Write. What passed through is noted in the
 * one Record behind Seen(), which lasts for the whole process.
 */
#pragma once
// A tiny text format for driving the importer and exporter end to end, registered in a test
// registry in place of the SDK's formats. A file reads:
//
//   TVZ <major> <minor> <revision> <writer sub-index>
//   password <text>        (optional)
//   info <title>           (optional: the scene information's title)
//   take <name> <0|1>      (any number: a take and its select flag)
//   node <name>            (any number: children of the root, depth first)
//
// Reader entries: 0 "tvz" (native), 1 "txt". Writer entries: 0 "tvz" binary, 1 "tvz" ascii (one
// registration, native), 2 "txt". The native reader's factory answers null for a missing file,
// as a probing factory does. A first line "BROKEN", "OLD" or "LOCKED" makes the reader's open
// fail with its code 0, 2 or 5. A node named "fail" makes the write fail, "embed" reports a media
// that could not be embedded, "noclose" makes the closing of the file fail, "nomemory" (written or read) runs out of memory. A file name holding
// "corrupt", "readonly" or "odd" makes the file creation fail with the writer's code 0, 2 or 3.

#include <atomic>
#include <fstream>
#include <new>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "io/kviz_exporter.h"
#include "io/kviz_importer.h"
#include "io/kviz_io_plugin_registry.h"
#include "io/kviz_reader.h"
#include "io/kviz_stream_options.h"
#include "io/kviz_writer.h"
#include "scene/kviz_node.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_scene_settings.h"

namespace test_format {

// What the test readers and writers saw, for the tests to check.
struct Record {
    // Grows only where a native reader is asked for options with parseFile set; nothing here sets
    // it back, so a test has to compare with the count it saw before.
    std::atomic<int> mParses{0};
    std::atomic<int> mRegistrations{0};
    // The takes of the options the last read got, with their select flags ("name:1").
    std::vector<std::string> mTakesRead;
    // The class of the options the last write got.
    std::string mWriteOptionsClass;
};

inline Record& Seen() {
    // A static local of an inline function is one object for the whole program, so all test
    // sources that include this header see the same record.
    static Record record;
    return record;
}

inline std::string OptionText(KVizStreamOptions* options, const char* name) {
    KString value;
    // A null options set and an option that cannot be read as a string both give "", so callers
    // cannot tell them from an empty text.
    if (!options || !options->GetOption(name).Get(&value, eVizValueString)) return "";
    return value.Buffer();
}

inline bool FileExists(const char* name) {
    // A null name becomes "", which no file has, so the answer is false. Nothing is read, so
    // good() reflects the opening alone and an empty file counts as existing.
    std::ifstream file(name ? name : "");
    return file.good();
}

// One class serves both reader entries: mNative decides which options class is handed out and
// whether ReadScene insists on it.
class Reader : public KVizReader {
public:
    Reader(KVizSdkManagerBase* manager, bool native) : KVizReader(manager), mNative(native) {}

    void GetVersion(int& major, int& minor, int& revision) override {
        major = mVersion[0];
        minor = mVersion[1];
        revision = mVersion[2];
    }

    bool FileOpen(const char* fileName) override {
        std::ifstream file(fileName);
        if (!file) {
            GetError().SetLastError(eFileNotOpened,
                                    (std::string("Unable to open ") + fileName).c_str());
            return false;
        }
        std::string line;
        std::getline(file, line);
        std::istringstream header(line);
        std::string magic;
        header >> magic;
        // The word is checked before the version and the lines are touched, so a refused file
        // leaves what an earlier open stored. An empty file gives an empty word and is refused
        // here too.
        if (magic != "TVZ") return FailOpen(magic);
        header >> mVersion[0] >> mVersion[1] >> mVersion[2];
        // Without the clearing, a second open on the same reader would add its lines to those of
        // the first file.
        mLines.clear();
        while (std::getline(file, line)) mLines.push_back(line);
        // The stream closes itself on return. From here on the flag stands for the open file, and
        // FileClose resets the flag but keeps the lines.
        mOpen = true;
        return true;
    }
    bool FileClose() override {
        mOpen = false;
        return true;
    }
    bool IsFileOpen() override { return mOpen; }

    KVizStreamOptions* GetReadOptions(bool parseFile) override {
        // The text entry answers plain options even with parseFile set: no takes, no scene
        // information, no parse counted.
        if (!mNative) return KVizStreamOptionsObjReader::Create(GetSdkManager(), "");
        auto* options = KVizStreamOptionsVizReader::Create(GetSdkManager(), "");
        if (!options || !parseFile) return options;
        ++Seen().mParses;
        for (const auto& [key, value] : Fields()) {
            if (key == "take") {
                KVizTakeRecord take;
                // "take Walk 1" arrives as the value "Walk 1": the name is the part before the
                // first space, "Walk", and the last character, '1', selects it. Without a space,
                // find gives npos and the whole value is the name.
                take.mName = value.substr(0, value.find(' ')).c_str();
                take.mSelect = value.size() > 1 && value.back() == '1';
                options->AddTakeInfo(take);
            } else if (key == "info") {
                KVizSceneInfo* info = KVizSceneInfo::Create(GetSdkManager(), "");
                info->mTitle = value.c_str();
                options->SetSceneInfo(info);
            }
        }
        return options;
    }

    bool ReadScene(KVizScene* scene, KVizStreamOptions* options) override {
        // The cast gives null for null options as well as for another class, so the native reader
        // refuses both with one error, while the text reader goes on without takes.
        auto* vizOptions = dynamic_cast<KVizStreamOptionsVizReader*>(options);
        if (mNative && !vizOptions) {
            GetError().SetLastError(eStreamOptionsNotSet);
            return false;
        }
        // The password gets a pass of its own ahead of everything else, so a wrong one leaves both
        // the scene and the recorded takes as they were.
        for (const auto& [key, value] : Fields()) {
            if (key == "password" && value != OptionText(options, "PASSWORD")) {
                GetError().SetLastError(eWrongPassword);
                return false;
            }
        }
        Seen().mTakesRead.clear();
        for (int i = 0; vizOptions && i < vizOptions->GetTakeInfoCount(); ++i) {
            const KVizTakeRecord* take = vizOptions->GetTakeInfo(i);
            Seen().mTakesRead.push_back(std::string(take->mName.Buffer()) + ":" +
                                        (take->mSelect ? "1" : "0"));
        }
        GetInfoText() += "read by the test reader\n";
        for (const auto& [key, value] : Fields()) {
            if (key != "node") continue;
            // Throws in the middle of the loop: with the lines "node a" and "node nomemory", a is
            // already in the scene when the exception leaves.
            if (value == "nomemory") throw std::bad_alloc();
            scene->GetRootNode()->AddChild(KVizNode::Create(GetSdkManager(), value.c_str()));
        }
        return true;
    }

private:
    bool FailOpen(const std::string& magic) {
        // Any other word, "BROKEN" and the empty one included, falls through to eFileCorrupted.
        // The result is false in each case, so FileOpen can return it directly.
        const int code = magic == "OLD"      ? eFileVersionNotSupportedAnymore
                         : magic == "LOCKED" ? eWrongPassword
                                             : eFileCorrupted;
        GetError().SetLastError(code, ("Not a test file: " + magic).c_str());
        return false;
    }
    // Cuts each kept line at its first space, so "take Walk 1" gives "take" and "Walk 1". Lines
    // without a space are dropped, and the file's order is kept. The list is built anew on each
    // call.
    std::vector<std::pair<std::string, std::string>> Fields() const {
        std::vector<std::pair<std::string, std::string>> fields;
        for (const std::string& line : mLines) {
            const std::size_t space = line.find(' ');
            if (space != std::string::npos)
                fields.emplace_back(line.substr(0, space), line.substr(space + 1));
        }
        return fields;
    }

    bool mNative;
    bool mOpen = false;
    int mVersion[3] = {0, 0, 0};
    std::vector<std::string> mLines;
};

class Writer : public KVizWriter {
public:
    Writer(KVizSdkManagerBase* manager, bool native, int subIndex)
        : KVizWriter(manager), mNative(native), mSubIndex(subIndex) {}
    // Closes a file that the caller left open. After an earlier close this call merely returns
    // false, which is ignored.
    ~Writer() override { FileClose(); }

    bool FileCreate(const char* fileName) override {
        const std::string name = fileName;
        // The search covers the whole path, so a folder name holding one of these words triggers
        // the failure too. It runs before the open, so no file is created or emptied.
        if (name.find("corrupt") != std::string::npos) return FailCreate(eFileCorrupted, name);
        if (name.find("readonly") != std::string::npos) return FailCreate(eFileNotCreated, name);
        if (name.find("odd") != std::string::npos) return FailCreate(eOutOfDiskSpace, name);
        mFile.open(name, std::ios::trunc);
        if (!mFile) return FailCreate(eFileNotCreated, name);
        return true;
    }
    // Closing without an open file is a failure, so a second close returns false. With mFailClose
    // set the stream is really closed first, and IsFileOpen answers false even though the close
    // reported failure.
    bool FileClose() override {
        if (!mFile.is_open()) return false;
        mFile.close();
        return !mFailClose;
    }
    bool IsFileOpen() override { return mFile.is_open(); }
    KVizStreamOptions* GetWriteOptions() override {
        return KVizStreamOptionsObjWriter::Create(GetSdkManager(), "");
    }

    bool Write(KVizScene* scene, KVizStreamOptions* options) override {
        // Recorded before the options are checked, so a refused write also leaves its class name
        // here.
        Seen().mWriteOptionsClass = options ? options->GetClassId().GetName() : "";
        auto* vizOptions = dynamic_cast<KVizStreamOptionsVizWriter*>(options);
        if (mNative && !vizOptions) {
            GetError().SetLastError(eStreamOptionsNotSet);
            return false;
        }
        mFile << "TVZ 6 1 0 " << mSubIndex << "\n";
        bool protect = false;
        // The password line needs both the enabling flag and a non-empty text. Without options of
        // the native class the flag stays false and no line is written.
        if (vizOptions) vizOptions->GetOption("PASSWORD ENABLE").GetBool(protect);
        const std::string password = OptionText(options, "PASSWORD");
        if (protect && !password.empty()) mFile << "password " << password << "\n";
        KVizSceneInfo* info = vizOptions ? vizOptions->GetSceneInfo() : nullptr;
        if (info) mFile << "info " << info->mTitle.Buffer() << "\n";
        return WriteNodes(scene->GetRootNode());
    }
    bool PreprocessScene(KVizScene&) override { return true; }
    bool PostprocessScene(KVizScene&) override { return true; }

private:
    bool FailCreate(int code, const std::string& name) {
        GetError().SetLastError(code, ("Cannot create " + name).c_str());
        return false;
    }
    // Writes a parent before its children and never the root itself. The nesting is not stored: a
    // child b under a gives the lines "node a" and "node b", which the reader adds side by side
    // under the root.
    bool WriteNodes(KVizNode* root) {
        for (int i = 0; i < root->GetChildCount(); ++i) {
            const std::string name = root->GetChild(i)->GetName();
            // The false travels up through every level of the recursion and ends the write; lines
            // already sent to the stream stay there.
            if (name == "fail") {
                GetError().SetLastError(eOutOfDiskSpace);
                return false;
            }
            // Sets the error and carries on, so the write can succeed with an error still to be
            // read. This stands for a result that is a warning rather than a failure.
            if (name == "embed") GetError().SetLastError(eEmbeddingFailed);
            if (name == "nomemory") throw std::bad_alloc();
            if (name == "noclose") mFailClose = true;
            mFile << "node " << name << "\n";
            if (!WriteNodes(root->GetChild(i))) return false;
        }
        return true;
    }

    bool mNative;
    int mSubIndex;
    bool mFailClose = false;
    std::ofstream mFile;
};

// ---- registration ----

inline KVizReader* CreateNativeReader(KVizSdkManagerBase* manager, KVizImporter* importer, int) {
    // Without an importer the name is empty, FileExists says no, and the factory answers null. The
    // text factory below does not probe, so there an absent file shows up in FileOpen.
    const KString name = importer ? importer->GetFileName() : KString();
    return FileExists(name.Buffer()) ? new Reader(manager, true) : nullptr;
}
inline KVizReader* CreateTextReader(KVizSdkManagerBase* manager, KVizImporter*, int) {
    return new Reader(manager, false);
}
inline KVizWriter* CreateNativeWriter(KVizSdkManagerBase* manager, KVizExporter*, int subIndex) {
    return subIndex == 0 || subIndex == 1 ? new Writer(manager, true, subIndex) : nullptr;
}
inline KVizWriter* CreateTextWriter(KVizSdkManagerBase* manager, KVizExporter*, int subIndex) {
    return new Writer(manager, false, subIndex);
}

// The type behind the returned pointer depends on the kind: a list of texts ended by a null, or a
// single byte for the native flag. The data is static because the pointer outlives the call.
inline const void* NativeReaderInfo(int kind, int subIndex) {
    static const char* const extensions[] = {"tvz", nullptr};
    static const char* const descriptions[] = {"Test VIZ (*.tvz)", nullptr};
    static const unsigned char native = 1;
    switch (kind) {
        case KVizIOPluginRegistry::eInfoExtensions:
            return extensions;
        case KVizIOPluginRegistry::eInfoDescriptions:
            return descriptions;
        case KVizIOPluginRegistry::eInfoNativeFlag:
            return subIndex == 0 ? &native : nullptr;
        default:
            return nullptr;
    }
}
inline const void* NativeWriterInfo(int kind, int subIndex) {
    // The lists run parallel to the writer's sub-indexes, so "tvz" has to stand twice: once for
    // binary, once for ascii.
    static const char* const extensions[] = {"tvz", "tvz", nullptr};
    static const char* const descriptions[] = {"Test binary (*.tvz)", "Test ascii (*.tvz)",
                                               nullptr};
    static const char* const versions[] = {"TVZ1", "TVZ0", nullptr};
    static const unsigned char native = 1;
    switch (kind) {
        case KVizIOPluginRegistry::eInfoExtensions:
            return extensions;
        case KVizIOPluginRegistry::eInfoDescriptions:
            return descriptions;
        case KVizIOPluginRegistry::eInfoVersionNames:
            return subIndex == 0 || subIndex == 1 ? versions : nullptr;
        case KVizIOPluginRegistry::eInfoNativeFlag:
            return subIndex == 0 || subIndex == 1 ? &native : nullptr;
        default:
            return nullptr;
    }
}
// Serves the text reader and the text writer alike. Version names and the native flag get null, so
// neither is marked native.
inline const void* TextInfo(int kind, int) {
    static const char* const extensions[] = {"txt", nullptr};
    static const char* const descriptions[] = {"Test text (*.txt)", nullptr};
    if (kind == KVizIOPluginRegistry::eInfoExtensions) return extensions;
    if (kind == KVizIOPluginRegistry::eInfoDescriptions) return descriptions;
    return nullptr;
}

inline void Register(KVizIOPluginRegistry& registry) {
    ++Seen().mRegistrations;
    int first = -1;
    int count = 0;
    registry.RegisterReader(&CreateNativeReader, &NativeReaderInfo, first, count);
    // Every registration gets the same variable first, so the native index must be set before the
    // next call can overwrite it.
    registry.SetNativeReaderIndex(first);
    registry.RegisterReader(&CreateTextReader, &TextInfo, first, count);
    registry.RegisterWriter(&CreateNativeWriter, &NativeWriterInfo, first, count);
    registry.SetNativeWriterIndex(first);
    registry.RegisterWriter(&CreateTextWriter, &TextInfo, first, count);
}

// Writer indexes of the test registry.
constexpr int kBinaryWriter = 0;
constexpr int kAsciiWriter = 1;
// The native registration takes up two entries, 0 and 1, which puts the text writer at 2. The
// numbers hold for an empty registry filled in the order Register uses.
constexpr int kTextWriter = 2;

}  // namespace test_format
