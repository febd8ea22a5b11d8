/*
 * Checks what loading and unloading the plug-in leaves in a Maya host: the node class with its
 * attributes, the command, the recorded vendor and version, and the order of the steps in the
 * journal. The failure tests force one registration or deregistration to fail, either through a
 * rival plug-in that holds the name or id first, or by removing the command or node type before
 * the unload, and then check that the later steps did not run. Clearing the journal after such a
 * setup keeps the setup's own records out of the comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facial/zentrel/shape_mixer.h"
#include "zentrel_host.h"

using MayaHost::RecordKind;
using Texts = std::vector<std::string>;

namespace {

// The rival is there to occupy a name or an id, so its creators make nothing; NoAttributes still
// reports success, since its registration has to go through.
void* NoCommand() { return nullptr; }
void* NoNode() { return nullptr; }
MStatus NoAttributes() { return MStatus::kSuccess; }

// Another plug-in that has taken the command's name, or the node's id.
void LoadRival(bool command) {
    using Entry = MStatus (*)(MObject);
    // The lambda captures nothing, so it converts to a plain function pointer, which the
    // reinterpret_cast below needs.
    const Entry takeCommand = [](MObject obj) {
        return MFnPlugin(obj).registerCommand("zentrelImport", NoCommand);
    };
    const Entry takeNodeId = [](MObject obj) {
        // The node name differs from zentrelShapeMixer, so the clash that follows is over the id
        // alone.
        return MFnPlugin(obj).registerNode("rivalNode", MTypeId(0x1000012), NoNode, NoAttributes);
    };
    const Entry entry = command ? takeCommand : takeNodeId;
    ASSERT_TRUE(MayaHost::LoadPlugin("rival", [entry](const std::string& name) -> void* {
        return name == "initializePlugin" ? reinterpret_cast<void*>(entry) : nullptr;
    }));
}

}  // namespace

TEST(ZentrelRegistration, NodeAttributesInTheirOrderWithKindsFlagsAndAffects) {
    ASSERT_TRUE(LoadZentrel());
    MayaHost::NodeClassInfo info;
    ASSERT_TRUE(MayaHost::FindNodeClass("zentrelShapeMixer", info));
    EXPECT_EQ(info.id, 0x1000012u);
    EXPECT_EQ(info.id, 16777234u);
    EXPECT_EQ(info.type, 0);
    EXPECT_EQ(info.classification, "");
    EXPECT_EQ(info.plugin, "ZentrelImporter");
    // type holds the number of the attribute's kind, from MFnNumericData or, where matrix is set,
    // from MFnMatrixAttribute: density, created as k3Int, is expected as 9.
    struct Expected {
        const char* longName;
        const char* shortName;
        bool matrix;
        int type;
        bool storable;
    };
    const Expected expected[] = {
        {"output", "out", false, 13, false},        {"scaling", "scl", false, 15, true},
        {"rotation", "rot", false, 15, true},       {"position", "pos", false, 15, true},
        {"density", "den", false, 9, true},         {"inTransform", "inxform", true, 1, true},
        {"inParentTransform", "inpxform", true, 1, true}, {"shapeIndex", "idx", false, 7, true},
    };
    // Has to hold before the loop, which indexes both lists with one counter.
    ASSERT_EQ(info.attributes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].longName);
        const auto& attribute = info.attributes[i];
        EXPECT_EQ(attribute.longName, expected[i].longName);
        EXPECT_EQ(attribute.shortName, expected[i].shortName);
        EXPECT_EQ(attribute.matrix, expected[i].matrix);
        EXPECT_EQ(attribute.type, expected[i].type);
        EXPECT_EQ(attribute.storable, expected[i].storable);
        EXPECT_TRUE(attribute.writable);
        EXPECT_EQ(attribute.defaultValue, 0.0);
    }
    // Vectors compare in order, so this pins the sequence in which initialize declares the inputs
    // as well as the set of them.
    const std::vector<std::pair<std::string, std::string>> affects = {
        {"inTransform", "output"}, {"inParentTransform", "output"}, {"scaling", "output"},
        {"rotation", "output"},    {"position", "output"},          {"density", "output"},
        {"shapeIndex", "output"}};
    EXPECT_EQ(info.affects, affects);
}

TEST(ZentrelRegistration, EveryInputDirtiesTheOutput) {
    ASSERT_TRUE(LoadZentrel());
    MayaHost::Node node = MayaHost::Node::Create("zentrelShapeMixer");
    ASSERT_TRUE(node.isValid());
    EXPECT_TRUE(node.isDirty("output"));
    // Reading the output computes it and marks it clean. Each input below is followed by such a
    // read, or the next isDirty would still see the mark left by the input before.
    node.get("output");
    EXPECT_FALSE(node.isDirty("output"));
    const std::vector<std::pair<const char*, std::vector<double>>> inputs = {
        {"scaling", {1, 1, 1}}, {"rotation", {0, 0, 90}}, {"position", {1, 2, 3}},
        {"density", {1, 1, 1}}, {"shapeIndex", {3}}};
    for (const auto& [name, values] : inputs) {
        ASSERT_TRUE(node.set(name, values)) << name;
        EXPECT_TRUE(node.isDirty("output")) << name;
        node.get("output");
    }
    for (const char* name : {"inTransform", "inParentTransform"}) {
        ASSERT_TRUE(node.setMatrix(name, MMatrix()));
        EXPECT_TRUE(node.isDirty("output")) << name;
        node.get("output");
    }
}

TEST(ZentrelRegistration, LoadAndUnloadRecordsInOrder) {
    ASSERT_TRUE(LoadZentrel());
    MayaHost::PluginInfo plugin;
    ASSERT_TRUE(MayaHost::FindPlugin("ZentrelImporter", plugin));
    EXPECT_EQ(plugin.vendor, "Morvath");
    EXPECT_EQ(plugin.version, "1.0");
    EXPECT_EQ(plugin.requiredApiVersion, "Any");
    EXPECT_EQ(MayaHost::CommandNames(), Texts{"zentrelImport"});
    EXPECT_EQ(MayaHost::Journal(RecordKind::Registration),
              (Texts{"registerCommand zentrelImport", "registerNode zentrelShapeMixer 0x1000012"}));
    // The registration list above leaves out other kinds of record; the total of 3 and the MEL
    // record at index 2 show that the script is sourced after both registrations.
    ASSERT_EQ(MayaHost::Journal().size(), 3u);
    EXPECT_EQ(MayaHost::Journal()[2].kind, RecordKind::Mel);
    EXPECT_EQ(MayaHost::Journal()[2].text, "source zentrelUtils.mel;");

    MayaHost::ClearJournal();
    ASSERT_TRUE(MayaHost::UnloadPlugin("ZentrelImporter"));
    EXPECT_EQ(MayaHost::Journal(RecordKind::Registration),
              (Texts{"deregisterCommand zentrelImport", "deregisterNode zentrelShapeMixer 0x1000012"}));
    ASSERT_EQ(MayaHost::Journal().size(), 3u);
    EXPECT_EQ(MayaHost::Journal()[2].text, "killZTUI()");
    EXPECT_TRUE(MayaHost::CommandNames().empty());
    MayaHost::NodeClassInfo info;
    EXPECT_FALSE(MayaHost::FindNodeClass("zentrelShapeMixer", info));
    EXPECT_TRUE(MayaHost::Journal(RecordKind::Perror).empty());

    // A second load in the same process fills the attributes afresh.
    ASSERT_TRUE(MayaHost::LoadPlugin("ZentrelImporter", ZentrelExport));
    EXPECT_TRUE(MayaHost::Node::Create("zentrelShapeMixer").isValid());
}

TEST(ZentrelRegistration, AFailedRegistrationSkipsTheLaterSteps) {
    struct Case {
        bool rivalCommand;
        Texts registrations;
        const char* perror;
    };
    // With the command name taken, nothing is registered. With the id taken, the command has been
    // registered by the time registerNode fails, so its record is there.
    const Case cases[] = {
        {true, {}, "registerCommand: (kFailure): failure"},
        {false, {"registerCommand zentrelImport"}, "registerNode: (kFailure): failure"},
    };
    for (const Case& c : cases) {
        // A fresh host for each case, or the first rival would still hold the command name in the
        // second.
        MayaHost::Reset();
        LoadRival(c.rivalCommand);
        MayaHost::ClearJournal();
        const MStatus status = MayaHost::LoadPlugin("ZentrelImporter", ZentrelExport);
        EXPECT_EQ(status, MStatus::kFailure);
        EXPECT_EQ(MayaHost::Journal(RecordKind::Registration), c.registrations);
        EXPECT_EQ(MayaHost::Journal(RecordKind::Perror), Texts{c.perror});
        EXPECT_TRUE(MayaHost::Journal(RecordKind::Mel).empty()) << "the script is not sourced";
        MayaHost::NodeClassInfo info;
        EXPECT_FALSE(MayaHost::FindNodeClass("zentrelShapeMixer", info));
        MayaHost::PluginInfo plugin;
        EXPECT_FALSE(MayaHost::FindPlugin("ZentrelImporter", plugin));
    }
}

TEST(ZentrelRegistration, AFailedDeregistrationLeavesTheRestInPlace) {
    // The command already gone: the node stays and the UI is not killed.
    ASSERT_TRUE(LoadZentrel());
    MObject plugin = MFnPlugin::findPlugin("ZentrelImporter");
    // Takes the command away behind the plug-in's back, so that the first step of Uninitialize
    // fails.
    ASSERT_TRUE(MFnPlugin(plugin).deregisterCommand("zentrelImport"));
    MayaHost::ClearJournal();
    EXPECT_EQ(MayaHost::UnloadPlugin("ZentrelImporter"), MStatus::kFailure);
    EXPECT_EQ(MayaHost::Journal(RecordKind::Perror), Texts{"deregisterCommand: (kFailure): failure"});
    EXPECT_TRUE(MayaHost::Journal(RecordKind::Registration).empty());
    EXPECT_TRUE(MayaHost::Journal(RecordKind::Mel).empty());
    MayaHost::NodeClassInfo info;
    // Uninitialize returned at the command, before deregisterNode, so the class is still known.
    EXPECT_TRUE(MayaHost::FindNodeClass("zentrelShapeMixer", info));

    // The node type already gone: the command is deregistered, the UI is not killed.
    ASSERT_TRUE(LoadZentrel());
    plugin = MFnPlugin::findPlugin("ZentrelImporter");
    ASSERT_TRUE(MFnPlugin(plugin).deregisterNode(zentrelShapeMixer::id));
    MayaHost::ClearJournal();
    EXPECT_EQ(MayaHost::UnloadPlugin("ZentrelImporter"), MStatus::kFailure);
    // The command goes first, so its removal is recorded even though the node type's fails.
    EXPECT_EQ(MayaHost::Journal(RecordKind::Registration), Texts{"deregisterCommand zentrelImport"});
    EXPECT_EQ(MayaHost::Journal(RecordKind::Perror), Texts{"deregisterNode: (kFailure): failure"});
    EXPECT_TRUE(MayaHost::Journal(RecordKind::Mel).empty());
}
