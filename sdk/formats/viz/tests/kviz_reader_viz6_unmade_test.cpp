// A read leaves a node's built-in properties unmade, storing the values a file changes as their
// made properties would: the read node holds every value the written one held (a negative zero
// included), and a file written from it is the same file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_node.h"
#include "scene/kviz_node_internal.h"
#include "scene/kviz_scene_settings.h"
#include "scene/tests/kviz_property_numbers.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace kviz_reader_viz6_unmade_test {

struct BuiltInChange {
    const char* name;
    int valueType;
    double value;
};

// One of each kind the file holds as the property holds it, away from its initial value; the
// damping range's negative zero differs from its initial zero only in its bits.
const BuiltInChange kChanges[] = {
    {"NegativePercentShapeSupport", eVizValueBool, 0.0},
    {"Show", eVizValueBool, 0.0},
    {"DefaultAttributeIndex", eVizValueInteger, 3.0},
    {"InheritType", eVizValueEnum, 2.0},
    {"AxisLen", eVizValueDouble, 2.5},
    {"MinDampRangeX", eVizValueDouble, -0.0},
};
// The vectors a file takes from the node's pivots.
const char* const kPivotVectors[] = {"RotationOffset", "PreRotation"};

std::vector<char> BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every value of the property as numbers, made if need be.
std::vector<double> ValuesOf(KVizObject& object, const char* name) {
    KVizProperty property = object.FindProperty(name);
    double values[4] = {};
    const int type = KVizPropertyNumbers(property, values);
    return std::vector<double>(values, values + (type == eVizValueDouble3 ? 3 : 1));
}

int UnmadeCount(const KVizObject& object) {
    int unmade = 0;
    double values[4];
    for (int i = 0; i < object.GetPropertyCount(); ++i) {
        unmade += object.PeekUnmadeProperty(i, values) >= 0 ? 1 : 0;
    }
    return unmade;
}

class ReadUnmadeBuiltInsTest : public viz_test::VizFileTest {};

// Writes a text file of Null nodes m0, m1, ... under the scene, node i holding the property
// entries blocks[i].
void WriteNullNodes(const std::string& path, const std::vector<std::string>& blocks) {
    std::string text = "; VIZ 6.1.0 project file\n";
    text += "Definitions: {\nObjectType: \"Model\" {\n}\n}\nObjects: {\n";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        text += "Model: \"Model::m" + std::to_string(i) + "\", \"Null\" {\nProperties60: {\n" +
                blocks[i] + "}\n}\n";
    }
    text += "}\nConnections: {\n";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        text += "Connect: \"OO\", \"Model::m" + std::to_string(i) + "\", \"Model::Scene\"\n";
    }
    text += "}\n";
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void Change(KVizNode& node) {
    for (const BuiltInChange& change : kChanges) {
        KVizProperty property = node.FindProperty(change.name);
        ASSERT_EQ(property.GetPropertyDataType().GetType(), change.valueType) << change.name;
        if (change.valueType == eVizValueBool) {
            const bool value = change.value != 0.0;
            ASSERT_TRUE(property.Set(&value, eVizValueBool));
        } else if (change.valueType == eVizValueDouble) {
            ASSERT_TRUE(property.Set(&change.value, eVizValueDouble));
        } else {
            const int value = static_cast<int>(change.value);
            ASSERT_TRUE(property.Set(&value, change.valueType));
        }
    }
    node.SetRotationOffset(0, KVizVec4(1.0, -2.0, 0.5, 1.0));
    node.SetPreRotation(0, KVizVec4(-0.0, 30.0, 0.0, 1.0));
}

// The node's built-ins of the kinds a node keeps, bit for bit, and that each changed one is made.
void ExpectSameBuiltIns(KVizNode& read, KVizNode& written) {
    for (int i = 0; i < written.GetPropertyCount(); ++i) {
        const KString text = written.GetProperty(i).GetName();
        const char* name = text.Buffer();
        const int type = written.GetProperty(i).GetPropertyDataType().GetType();
        if (type != eVizValueBool && type != eVizValueInteger && type != eVizValueEnum &&
            type != eVizValueDouble && type != eVizValueDouble3) {
            continue;
        }
        const std::vector<double> want = ValuesOf(written, name);
        const std::vector<double> got = ValuesOf(read, name);
        EXPECT_TRUE(want.size() == got.size() &&
                    std::memcmp(want.data(), got.data(), want.size() * sizeof(double)) == 0)
            << name;
    }
}

bool IsUnmade(const KVizObject& node, const char* name) {
    double values[4];
    return node.PeekUnmadeProperty(node.FindPropertyIndexFrom(name, 0, node.GetPropertyCount()),
                                   values) >= 0;
}

TEST_F(ReadUnmadeBuiltInsTest, ChangedBuiltInsReadBackAndTheRestStayUnmade) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* changed = KVizNode::Create(mManager.get(), "changed");
    KVizNode* untouched = KVizNode::Create(mManager.get(), "untouched");
    scene->GetRootNode()->AddChild(changed);
    scene->GetRootNode()->AddChild(untouched);
    Change(*changed);
    for (int mode : {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // A read scene written and read again: the second and third files are the same.
        std::vector<std::string> files;
        for (int generation = 0; generation < 3; ++generation) {
            files.push_back(Path(std::to_string(generation) + "_" + std::to_string(mode) + ".viz"));
        }
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, files[0], mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(files[0], reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        KVizNode* readChanged = read->GetRootNode()->FindChild("changed", false);
        KVizNode* readUntouched = read->GetRootNode()->FindChild("untouched", false);
        ASSERT_TRUE(readChanged && readUntouched);
        // Changed or not (the null attribute the read gives a node moves its index from the
        // file's -1), the built-ins stay unmade.
        for (const BuiltInChange& change : kChanges) {
            EXPECT_TRUE(IsUnmade(*readChanged, change.name)) << change.name;
            EXPECT_TRUE(IsUnmade(*readUntouched, change.name)) << change.name;
        }
        for (const char* name : kPivotVectors) {
            EXPECT_TRUE(IsUnmade(*readChanged, name)) << name;
            EXPECT_TRUE(IsUnmade(*readUntouched, name)) << name;
        }
        // Among them the scaling limits, which a write gives the limit blocks' (1, 1, 1).
        EXPECT_TRUE(IsUnmade(*readUntouched, "ScalingMin"));
        EXPECT_TRUE(IsUnmade(*readUntouched, "ScalingMax"));
        // Every member built-in of either node (all but the four created properties and the two
        // object lists).
        EXPECT_EQ(UnmadeCount(*readUntouched), KVizNode_internal::kPropertyCount - 6);
        EXPECT_EQ(UnmadeCount(*readChanged), KVizNode_internal::kPropertyCount - 6);
        // Nor are its transform data and limits made by the read.
        EXPECT_FALSE(readUntouched->GetPropertyHolder()->HasTransformState());
        // A model without channels of its own leaves its default take to be built when reached,
        // which then holds what the written node's does.
        EXPECT_TRUE(readUntouched->IsDefaultTakePending());
        EXPECT_TRUE(readChanged->IsDefaultTakePending());
        EXPECT_EQ(KVizDescribeTakes(*readUntouched), KVizDescribeTakes(*untouched));
        EXPECT_EQ(KVizDescribeTakes(*readChanged), KVizDescribeTakes(*changed));
        // Looked at, every built-in is made: after the counts.
        ExpectSameBuiltIns(*readChanged, *changed);
        ExpectSameBuiltIns(*readUntouched, *untouched);
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(read, files[1], mode));
        KVizReaderViz6 again(mManager.get(), nullptr);
        KVizScene* reread = Read(files[1], again);
        ASSERT_NE(reread, nullptr) << again.GetLastErrorString();
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(reread, files[2], mode));
        EXPECT_TRUE(BytesOf(files[1]) == BytesOf(files[2]));
        read->Destroy(true);
        reread->Destroy(true);
    }
}

// Nodes list their entries in the same order, and an entry is known by its index in the block:
// an entry at the index of another node's holds its own name and type word. Each node's last
// entry is a property of its own, the same name of another type on each node, written and read
// in either mode; a hand-written file lists two built-ins of one type word the other way round on
// one of its nodes.
TEST_F(ReadUnmadeBuiltInsTest, EntriesAtTheSameIndexOfTwoNodesAreReadByTheirOwnNameAndType) {
    struct Own {
        const char* type;
        int valueType;
        double value;
    };
    const Own owns[] = {{"Number", eVizValueDouble, 1.5}, {"Integer", eVizValueInteger, 7.0},
                        {"Number", eVizValueDouble, -2.0}, {"Bool", eVizValueBool, 1.0},
                        {"Integer", eVizValueInteger, -3.0}};
    KVizScene* scene = mManager->CreateKVizScene();
    for (std::size_t i = 0; i < std::size(owns); ++i) {
        KVizNode* node = KVizNode::Create(mManager.get(), ("n" + std::to_string(i)).c_str());
        scene->GetRootNode()->AddChild(node);
        const Own& own = owns[i];
        KVizProperty property = KVizProperty::Create(
            node, "Own", mManager->FindPropertyDataType(own.type), "");
        ASSERT_EQ(property.GetPropertyDataType().GetType(), own.valueType) << own.type;
        const bool flag = own.value != 0.0;
        const int whole = static_cast<int>(own.value);
        ASSERT_TRUE(own.valueType == eVizValueBool      ? property.Set(&flag, own.valueType)
                    : own.valueType == eVizValueInteger ? property.Set(&whole, own.valueType)
                                                        : property.Set(&own.value, own.valueType));
    }
    for (int mode : {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string path = Path("own_" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, path, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(path, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        for (std::size_t i = 0; i < std::size(owns); ++i) {
            const std::string name = "n" + std::to_string(i);
            KVizNode* node = read->GetRootNode()->FindChild(name.c_str(), false);
            ASSERT_NE(node, nullptr);
            KVizProperty property = node->FindProperty("Own");
            ASSERT_TRUE(property.IsValid()) << i;
            EXPECT_EQ(property.GetPropertyDataType().GetType(), owns[i].valueType) << i;
            EXPECT_EQ(ValuesOf(*node, "Own"), std::vector<double>{owns[i].value}) << i;
        }
        read->Destroy(true);
    }
    // Two built-ins of the same type word, the second node listing them the other way round.
    const std::vector<std::string> lists = {
        "Property: \"AxisLen\", \"double\", \"\",2.5\n"
        "Property: \"RotationStiffnessX\", \"double\", \"\",0\n",
        "Property: \"RotationStiffnessX\", \"double\", \"\",3\n"
        "Property: \"AxisLen\", \"double\", \"\",4\n",
        "Property: \"AxisLen\", \"double\", \"\",6\n"
        "Property: \"RotationStiffnessX\", \"double\", \"\",5\n",
    };
    const std::string path = Path("swapped.viz");
    WriteNullNodes(path, lists);
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* read = Read(path, reader);
    ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
    const double axis[] = {2.5, 4.0, 6.0};
    const double stiffness[] = {0.0, 3.0, 5.0};
    for (std::size_t i = 0; i < std::size(lists); ++i) {
        KVizNode* node = read->GetRootNode()->FindChild(("m" + std::to_string(i)).c_str(), false);
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(ValuesOf(*node, "AxisLen"), std::vector<double>{axis[i]}) << i;
        EXPECT_EQ(ValuesOf(*node, "RotationStiffnessX"), std::vector<double>{stiffness[i]}) << i;
    }
}

// A node's links to a look-at target and an up-vector object, listed without flags, stay unmade;
// with flags they are made and keep them. The nodes list the same entries at the same places, so
// what one node's entry learnt is there for the next: a node whose link was made by an entry
// before must still have it read as a made one (its flags cleared), whatever the entry at that
// index of another node answered.
TEST_F(ReadUnmadeBuiltInsTest, LinksWithoutFlagsStayUnmadeOnEveryNodeAndMadeOnesAreRead) {
    struct Case {
        const char* what;
        // The two entries of the node's block, name and flags each.
        const char* first;
        const char* firstFlags;
        const char* second;
        const char* secondFlags;
        bool lookAtMade;
        bool upVectorMade;
        bool lookAtAnimatable;
        bool upVectorAnimatable;
    };
    const Case cases[] = {
        {"both without flags", "LookAtProperty", "", "UpVectorProperty", "", false, false, false,
         false},
        {"the look-at animatable", "LookAtProperty", "A", "UpVectorProperty", "", true, false, true,
         false},
        {"both without flags again", "LookAtProperty", "", "UpVectorProperty", "", false, false,
         false, false},
        {"the up-vector animatable", "LookAtProperty", "", "UpVectorProperty", "A", false, true,
         false, true},
        // The second entry has the name kept for its index, its link made by the first.
        {"the up-vector made, then listed without flags", "UpVectorProperty", "A",
         "UpVectorProperty", "", false, true, false, false},
        {"both without flags at the end", "LookAtProperty", "", "UpVectorProperty", "", false,
         false, false, false},
    };
    std::vector<std::string> blocks;
    for (const Case& c : cases) {
        blocks.push_back(std::string("Property: \"") + c.first + "\", \"object\", \"" +
                         c.firstFlags + "\"\n" + "Property: \"" + c.second + "\", \"object\", \"" +
                         c.secondFlags + "\"\n");
    }
    const std::string ascii = Path("links_ascii.viz");
    WriteNullNodes(ascii, blocks);
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* read = Read(ascii, reader);
    ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
    // The scene read, written in binary form, reads the same.
    const std::string binary = Path("links_binary.viz");
    ASSERT_TRUE(WriteWith<KVizWriterViz6>(read, binary, KVizWriterViz6::eBinary));
    for (const std::string& path : {ascii, binary}) {
        SCOPED_TRACE(path);
        KVizReaderViz6 again(mManager.get(), nullptr);
        KVizScene* scene = path == ascii ? read : Read(path, again);
        ASSERT_NE(scene, nullptr) << again.GetLastErrorString();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.what);
            KVizNode* node =
                scene->GetRootNode()->FindChild(("m" + std::to_string(i)).c_str(), false);
            ASSERT_NE(node, nullptr);
            const KVizObject_internal* mirror = node->GetInternalObjectImpl();
            ASSERT_NE(mirror, nullptr);
            // A link made and left without flags is written without them, and so read unmade.
            EXPECT_EQ(mirror->PeekDeferredProperty(KVizNode_internal::kLookAtIndex) != nullptr,
                      c.lookAtMade && (path == ascii || c.lookAtAnimatable));
            EXPECT_EQ(mirror->PeekDeferredProperty(KVizNode_internal::kUpVectorIndex) != nullptr,
                      c.upVectorMade && (path == ascii || c.upVectorAnimatable));
            // Looked at after the counts: looking makes them.
            EXPECT_EQ(node->FindProperty("LookAtProperty").GetFlag(KVizProperty::eAnimatable),
                      c.lookAtAnimatable);
            EXPECT_EQ(node->FindProperty("UpVectorProperty").GetFlag(KVizProperty::eAnimatable),
                      c.upVectorAnimatable);
        }
        if (scene != read) scene->Destroy(true);
    }
    read->Destroy(true);
}

// A node's own channels (visibility and the three transform vectors) are animatable and animated
// from the start: an entry with just those flags and the value the node holds leaves the channel
// unmade. Any other flags or value make it, with the entry's flags and value; a value that differs
// only in its bits is another value. Read from a text file, and again from the binary file of the
// scene read.
TEST_F(ReadUnmadeBuiltInsTest, OwnChannelsWithTheirOwnFlagsAndValueStayUnmade) {
    struct Case {
        const char* what;
        const char* name;
        const char* flags;
        // The value as the file writes it and as the channel reads it.
        const char* text;
        std::vector<double> value;
        bool unmade;
        // The flags and whether the channel stays unmade when the scene read is written and read
        // again: a writer gives "+" only with "A", and a hidden model's block says so itself.
        const char* flagsRewritten;
        bool unmadeRewritten;
    };
    const Case cases[] = {
        {"translation as new", "Lcl Translation", "A+", "0,0,0", {0, 0, 0}, true, "A+", true},
        {"scaling as new", "Lcl Scaling", "A+", "1,1,1", {1, 1, 1}, true, "A+", true},
        {"visibility as new", "Visibility", "A+", "1", {1}, true, "A+", true},
        {"rotation moved", "Lcl Rotation", "A+", "0,90,-4.5", {0, 90, -4.5}, false, "A+", false},
        {"translation at a negative zero", "Lcl Translation", "A+", "-0,0,0", {-0.0, 0, 0}, false,
         "A+", false},
        {"hidden", "Visibility", "A+", "0", {0}, false, "A+", true},
        {"translation not animated", "Lcl Translation", "A", "0,0,0", {0, 0, 0}, false, "A", false},
        {"scaling not animatable", "Lcl Scaling", "+", "1,1,1", {1, 1, 1}, false, "", false},
        {"rotation without flags", "Lcl Rotation", "", "0,0,0", {0, 0, 0}, false, "", false},
        {"translation as new again", "Lcl Translation", "A+", "0,0,0", {0, 0, 0}, true, "A+", true},
    };
    // Each node lists the case's entry and, after it, a member built-in changed, which must be
    // read from the values that follow the entry's.
    std::vector<std::string> blocks;
    for (const Case& c : cases) {
        blocks.push_back(std::string("Property: \"") + c.name + "\", \"" + c.name + "\", \"" +
                         c.flags + "\"," + c.text +
                         "\nProperty: \"AxisLen\", \"double\", \"\",2.5\n");
    }
    const std::string ascii = Path("channels_ascii.viz");
    WriteNullNodes(ascii, blocks);
    KVizReaderViz6 reader(mManager.get(), nullptr);
    KVizScene* read = Read(ascii, reader);
    ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
    const std::string binary = Path("channels_binary.viz");
    ASSERT_TRUE(WriteWith<KVizWriterViz6>(read, binary, KVizWriterViz6::eBinary));
    for (const std::string& path : {ascii, binary}) {
        SCOPED_TRACE(path);
        KVizReaderViz6 again(mManager.get(), nullptr);
        KVizScene* scene = path == ascii ? read : Read(path, again);
        ASSERT_NE(scene, nullptr) << again.GetLastErrorString();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.what);
            const char* flags = path == ascii ? c.flags : c.flagsRewritten;
            KVizNode* node =
                scene->GetRootNode()->FindChild(("m" + std::to_string(i)).c_str(), false);
            ASSERT_NE(node, nullptr);
            const KVizObject_internal* mirror = node->GetInternalObjectImpl();
            ASSERT_NE(mirror, nullptr);
            int slot = KVizNode_internal::kFirstCreatedIndex;
            while (std::strcmp(mirror->GetDeferredPropertyName(slot), c.name) != 0) ++slot;
            EXPECT_EQ(mirror->PeekDeferredProperty(slot) == nullptr,
                      path == ascii ? c.unmade : c.unmadeRewritten);
            EXPECT_EQ(ValuesOf(*node, "AxisLen"), std::vector<double>{2.5});
            // Looked at after the counts: looking makes it.
            const std::vector<double> value = ValuesOf(*node, c.name);
            EXPECT_TRUE(value.size() == c.value.size() &&
                        std::memcmp(value.data(), c.value.data(), value.size() * sizeof(double)) ==
                            0);
            const KVizProperty property = node->FindProperty(c.name);
            EXPECT_EQ(property.GetFlag(KVizProperty::eAnimatable),
                      std::strchr(flags, 'A') != nullptr);
            EXPECT_EQ(property.GetFlag(KVizProperty::eAnimated),
                      std::strchr(flags, '+') != nullptr);
            EXPECT_FALSE(property.GetFlag(KVizProperty::eUser));
        }
        if (scene != read) scene->Destroy(true);
    }
    read->Destroy(true);
}

// A camera's plain settings of each kind, changed through the camera, which keeps them without
// making their properties; a negative zero among them.
struct CameraChange {
    const char* name;
    void (*change)(KVizCamera&);
    double (*read)(const KVizCamera&);
};

const CameraChange kCameraChanges[] = {
    {"ShowGrid", [](KVizCamera& c) { c.SetShowGrid(false); },
     [](const KVizCamera& c) { return c.GetShowGrid() ? 1.0 : 0.0; }},
    {"UseDepthOfField", [](KVizCamera& c) { c.SetUseDepthOfField(true); },
     [](const KVizCamera& c) { return c.GetUseDepthOfField() ? 1.0 : 0.0; }},
    {"FrameSamplingCount", [](KVizCamera& c) { c.SetFrameSamplingCount(12); },
     [](const KVizCamera& c) { return static_cast<double>(c.GetFrameSamplingCount()); }},
    {"SafeAreaDisplayStyle", [](KVizCamera& c) { c.SetSafeAreaDisplayStyle(KVizCamera::eROUND); },
     [](const KVizCamera& c) { return static_cast<double>(c.GetSafeAreaDisplayStyle()); }},
    {"CameraProjectionType", [](KVizCamera& c) { c.SetProjectionType(KVizCamera::eORTHOGONAL); },
     [](const KVizCamera& c) { return static_cast<double>(c.GetProjectionType()); }},
    {"FocusDistance", [](KVizCamera& c) { c.SetFocusDistance(2.5); },
     [](const KVizCamera& c) { return c.GetFocusDistance(); }},
    {"BackPlaneDistance", [](KVizCamera& c) { c.SetBackPlaneDistance(-0.0); },
     [](const KVizCamera& c) { return c.GetBackPlaneDistance(); }},
};

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// A camera's settings and those of the scene's perspective producer, changed through their
// cameras while still unmade: the file holds them as it would had each property been made, and a
// read gives them back bit for bit.
TEST_F(ReadUnmadeBuiltInsTest, UnmadeCameraSettingsWriteAsMadeOnesAndReadBack) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* node = KVizNode::Create(mManager.get(), "lens");
    auto* camera = KVizCamera::Create(mManager.get(), "");
    ASSERT_TRUE(node && camera);
    node->SetNodeAttribute(camera);
    scene->GetRootNode()->AddChild(node);
    KVizCamera* producer =
        scene->GetGlobalCameraSettings().GetProducerCamera(KVizSceneCameraSettings::ePerspective);
    ASSERT_NE(producer, nullptr);
    for (const CameraChange& change : kCameraChanges) {
        change.change(*camera);
        change.change(*producer);
        EXPECT_TRUE(IsUnmade(*camera, change.name)) << change.name;
    }
    for (int mode : {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string unmade = Path("camera_unmade_" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, unmade, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(unmade, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        KVizNode* readNode = read->GetRootNode()->FindChild("lens", false);
        KVizCamera* readCamera = readNode ? readNode->GetCamera() : nullptr;
        ASSERT_NE(readCamera, nullptr);
        KVizCamera* readProducer =
            read->GetGlobalCameraSettings().GetProducerCamera(KVizSceneCameraSettings::ePerspective);
        ASSERT_NE(readProducer, nullptr);
        for (const CameraChange& change : kCameraChanges) {
            EXPECT_TRUE(SameBits(change.read(*readCamera), change.read(*camera))) << change.name;
            EXPECT_TRUE(SameBits(change.read(*readProducer), change.read(*producer)))
                << change.name;
        }
        read->Destroy(true);
    }
    // Every property of both cameras made (their handles too): the same files.
    for (KVizCamera* made : {camera, producer}) {
        for (int i = 0; i < made->GetPropertyCount(); ++i) ASSERT_TRUE(made->GetProperty(i).IsValid());
    }
    for (const CameraChange& change : kCameraChanges) EXPECT_FALSE(IsUnmade(*camera, change.name));
    for (int mode : {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string made = Path("camera_made_" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, made, mode));
        EXPECT_TRUE(BytesOf(made) ==
                    BytesOf(Path("camera_unmade_" + std::to_string(mode) + ".viz")));
    }
}

}  // namespace kviz_reader_viz6_unmade_test
