/*
 * Checks the Maya API math, text and array types and the plug-in host against values worked out by
 * hand or with Eigen. The host tests load a small plug-in through TestExport, whose entry points
 * register a doubling node and a command that runs MEL, then drive them by name and read the
 * outcome back from MayaHost's queries and journal. Registrations and journal records live in
 * MayaHost rather than in a test, so every host test starts with Reset.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <string>
#include <vector>

#include "platform/maya/maya_arrays.h"
#include "platform/maya/maya_attribute.h"
#include "platform/maya/maya_command.h"
#include "platform/maya/maya_host.h"
#include "platform/maya/maya_plugin.h"

using MayaHost::RecordKind;
using Texts = std::vector<std::string>;

namespace {

// Axis 0, 1 or 2 stands for X, Y or Z. The matrix turns column vectors, so its result has to be
// transposed before it is compared with one of Maya's.
Eigen::Matrix3d AxisRotation(int axis, double radians) {
    return Eigen::AngleAxisd(radians, Eigen::Vector3d::Unit(axis)).toRotationMatrix();
}

// The transformation for column vectors: p' = T R S p, the rotation's first axis applied first.
Eigen::Matrix4d Expected(const double scale[3], const double radians[3], const int axes[3],
                         const double translation[3]) {
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    // Each new rotation is multiplied on the left, so axes {0, 1, 2} build Z * Y * X and X acts
    // first on a column vector. The angles are looked up by axis, not by position: {2, 0, 1}
    // starts with radians[2].
    for (int i = 0; i < 3; ++i) rotation = AxisRotation(axes[i], radians[axes[i]]) * rotation;
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    // The scale stands on the right so that it acts on a point before the rotation does; on the
    // left it would stretch along the rotated axes.
    m.topLeftCorner<3, 3>() = rotation * Eigen::Vector3d(scale[0], scale[1], scale[2]).asDiagonal();
    m.topRightCorner<3, 1>() = Eigen::Vector3d(translation[0], translation[1], translation[2]);
    return m;
}

// Maya's matrices are for row vectors: the transpose of the column form.
void ExpectTransposed(const MMatrix& m, const Eigen::Matrix4d& expected, double tolerance) {
    // The swapped indices do the transposing: the translation, in the last column of the expected
    // matrix, is looked for in the last row of Maya's.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m(r, c), expected(c, r), tolerance) << r << "," << c;
}

}  // namespace

TEST(MayaMath, TransformationMatricesMatchAnIndependentComposition) {
    // The rows follow the RotationOrder values from kXYZ to kZYX, and the lookup by order - 1
    // relies on kXYZ being 1. A row moved here would compare one order with another.
    const int orders[][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    // The three scales and the three angles all differ, so a swapped axis or a wrong order changes
    // the matrix.
    const double scale[3] = {2.0, 0.5, 3.0}, radians[3] = {0.3, -1.1, 2.5}, translation[3] = {4, -5, 6};
    for (int order = MTransformationMatrix::kXYZ; order <= MTransformationMatrix::kZYX; ++order) {
        SCOPED_TRACE(order);
        MTransformationMatrix transform;
        ASSERT_TRUE(transform.setTranslation(MVector(4, -5, 6), MSpace::kWorld));
        ASSERT_TRUE(transform.setRotation(radians, static_cast<MTransformationMatrix::RotationOrder>(order)));
        ASSERT_TRUE(transform.addScale(scale, MSpace::kWorld));
        const Eigen::Matrix4d expected = Expected(scale, radians, orders[order - 1], translation);
        ExpectTransposed(transform.asMatrix(), expected, 1e-12);
        ExpectTransposed(transform.asMatrixInverse(), expected.inverse(), 1e-12);
        // Taken apart again from its matrix, it gives the same matrix.
        const MTransformationMatrix again(transform.asMatrix());
        ExpectTransposed(again.asMatrix(), expected, 1e-12);
        EXPECT_EQ(again.getTranslation(MSpace::kWorld), MVector(4, -5, 6));
    }
    MTransformationMatrix transform;
    EXPECT_EQ(transform.setRotation(radians, MTransformationMatrix::kInvalid), MStatus::kInvalidParameter);
}

// Scales combine axis by axis: 2 * 1, 2 * 0 and 2 * 3 give {2, 0, 6}. The inverse holds their
// reciprocals, except that the flattened axis gets 0 instead of an infinity, so the call still
// yields finite numbers for a matrix that has no true inverse.
TEST(MayaMath, ScaleMultipliesAndAZeroScaleInvertsToZero) {
    MTransformationMatrix transform;
    const double twice[3] = {2, 2, 2}, flat[3] = {1, 0, 3};
    transform.addScale(twice, MSpace::kWorld);
    transform.addScale(flat, MSpace::kWorld);
    double scale[3];
    transform.getScale(scale, MSpace::kWorld);
    EXPECT_EQ(std::vector<double>(scale, scale + 3), (std::vector<double>{2, 0, 6}));
    const MMatrix inverse = transform.asMatrixInverse();
    EXPECT_EQ(inverse(0, 0), 0.5);
    EXPECT_EQ(inverse(1, 1), 0.0);
    EXPECT_EQ(inverse(2, 2), 1.0 / 6);
}

TEST(MayaMath, AVectorTimesAMatrixLeavesTheTranslationOut) {
    // The first three rows are the images of the axes and the last is the translation. For (1, 2,
    // 3), x is 2 * -1 = -2, y is 1 * 1 = 1 and z is 3 * 2 = 6; with the translation added it would
    // be (8, 21, 36).
    double values[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {10, 20, 30, 1}};
    MVector v(1, 2, 3);
    v *= MMatrix(values);
    EXPECT_EQ(v, MVector(-2, 1, 6));
    // A default MMatrix is the identity, so the product must come back unchanged.
    const MMatrix product = MMatrix(values) * MMatrix();
    EXPECT_EQ(product, MMatrix(values));
}

TEST(MayaBasics, TextsArgumentsAndArrays) {
    // The last letter takes two bytes in UTF-8, so numChars counts 4 characters where length
    // counts 5 bytes.
    EXPECT_EQ(MString("caf\xc3\xa9").numChars(), 4u);
    EXPECT_EQ(MString("caf\xc3\xa9").length(), 5u);
    EXPECT_EQ(MString("a") + "b", MString("ab"));
    EXPECT_EQ(MString(nullptr), "");

    MArgList args;
    args.addArg("first");
    MString text("kept");
    // A failed get must leave the caller's variable as it was, which lets callers preset a
    // default.
    EXPECT_EQ(args.get(1, text), MStatus::kInvalidParameter);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(args.get(0, text));
    EXPECT_EQ(text, "first");
    MStatus status;
    // Here the return value is the text itself, so an index past the end shows only in the status;
    // an empty text alone could be a real argument.
    EXPECT_EQ(args.asString(5, &status), "");
    EXPECT_FALSE(status);

    MVectorArray vectors(7);
    EXPECT_EQ(vectors.length(), 7u);
    vectors[6].z = 2;
    EXPECT_EQ(vectors[6], MVector(0, 0, 2));
    MDoubleArray doubles(3, 1.5);
    doubles.append(2.5);
    EXPECT_EQ(doubles.length(), 4u);
    EXPECT_EQ(doubles[3], 2.5);
    // Index 2 is one past the end of a two-element array; the access throws instead of reading
    // beyond it.
    EXPECT_THROW(MIntArray(2)[2], std::out_of_range);
}

namespace {

// A plug-in of the test's own: a node whose output is twice its input, and a command that runs
// its argument as MEL.
class Doubler : public MPxNode {
public:
    // These handles are filled by initialize when the type is registered and shared by all its
    // nodes; compute uses them to tell plugs apart and to reach their data.
    static MObject input, whole, output;
    static void* creator() { return new Doubler(); }
    static MStatus initialize() {
        MFnNumericAttribute numeric;
        input = numeric.create("input", "in", MFnNumericData::kDouble, 1.5);
        whole = numeric.create("whole", "wh", MFnNumericData::k3Int, 2.0);
        output = numeric.create("output", "out", MFnNumericData::kDouble);
        // The function set works on the attribute it created last, so this line must follow the
        // creation of output and come before any other create.
        numeric.setStorable(false);
        for (const MObject* attribute : {&input, &whole, &output})
            if (!addAttribute(*attribute)) return MStatus::kFailure;
        // Only input is declared to affect output. Setting whole therefore does not make output
        // dirty, and a test below depends on that.
        return attributeAffects(input, output);
    }
    MStatus compute(const MPlug& plug, MDataBlock& data) override {
        if (plug != output) return MStatus::kUnknownParameter;
        MStatus status;
        const double in = data.inputValue(input, &status).asDouble();
        if (!status) return status;
        // The third component of whole is added to the doubled input, so the defaults give 2 * 1.5
        // + 2 = 5.
        data.outputValue(output).set(2 * in + data.inputValue(whole).asInt3()[2]);
        return data.setClean(plug);
    }
};
MObject Doubler::input, Doubler::whole, Doubler::output;

// Queues all its arguments before running any, and returns the one status the modifier gives for
// the whole batch.
class RunMel : public MPxCommand {
public:
    static void* creator() { return new RunMel(); }
    MStatus doIt(const MArgList& args) override {
        MDGModifier modifier;
        for (unsigned i = 0; i < args.length(); ++i) modifier.commandToExecute(args.asString(i));
        return modifier.doIt();
    }
};

// Stops at the first failure and returns its status. The command is registered before the node,
// the order in which the journal is later expected to list them.
MStatus Initialize(MObject obj) {
    MFnPlugin plugin(obj, "Tests", "2.0");
    MStatus status = plugin.registerCommand("runMel", RunMel::creator);
    if (status) status = plugin.registerNode("doubler", MTypeId(0x42), Doubler::creator, Doubler::initialize);
    return status;
}

MStatus Uninitialize(MObject obj) {
    MFnPlugin plugin(obj);
    MStatus status = plugin.deregisterCommand("runMel");
    if (status) status = plugin.deregisterNode(MTypeId(0x42));
    return status;
}

// Plays the part of a symbol lookup in a loaded library: it maps an entry point's name to its
// address, and null means that there is no such symbol. MApiVersion is a text rather than a
// function, and the host reports it as the plug-in's apiVersion.
void* TestExport(const std::string& name) {
    if (name == "initializePlugin") return reinterpret_cast<void*>(&Initialize);
    if (name == "uninitializePlugin") return reinterpret_cast<void*>(&Uninitialize);
    if (name == "MApiVersion") return const_cast<char*>("700");
    return nullptr;
}

}  // namespace

TEST(MayaHost, PluginsRegisterAndDeregisterWhatTheyOwn) {
    MayaHost::Reset();
    ASSERT_TRUE(MayaHost::LoadPlugin("tests", TestExport));
    EXPECT_EQ(MayaHost::LoadPlugin("tests", TestExport), MStatus::kFailure) << "loaded twice";
    MayaHost::PluginInfo info;
    ASSERT_TRUE(MayaHost::FindPlugin("tests", info));
    EXPECT_EQ(info.vendor, "Tests");
    EXPECT_EQ(info.apiVersion, "700");
    EXPECT_FALSE(MFnPlugin::findPlugin("tests").isNull());
    EXPECT_TRUE(MFnPlugin::findPlugin("absent").isNull());
    MayaHost::NodeClassInfo node;
    ASSERT_TRUE(MayaHost::FindNodeClass("doubler", node));
    ASSERT_EQ(node.attributes.size(), 3u);
    EXPECT_FALSE(node.attributes[2].storable);
    EXPECT_EQ(node.attributes[0].defaultValue, 1.5);

    // Another plug-in can neither take the names nor remove them.
    MayaHost::AddLoadedPlugin("other");
    MObject other = MFnPlugin::findPlugin("other");
    MFnPlugin rival(other);
    EXPECT_EQ(rival.registerCommand("runMel", RunMel::creator), MStatus::kFailure);
    // The name is new but the id 0x42 is taken, so the id alone is enough for a refusal.
    EXPECT_EQ(rival.registerNode("doubler2", MTypeId(0x42), Doubler::creator, Doubler::initialize),
              MStatus::kFailure);
    EXPECT_EQ(rival.deregisterCommand("runMel"), MStatus::kFailure);
    EXPECT_EQ(rival.deregisterNode(MTypeId(0x42)), MStatus::kFailure);
    EXPECT_EQ(rival.registerCommand("nothing", nullptr), MStatus::kFailure);
    // Attributes belong to the type being registered, once each.
    EXPECT_EQ(MPxNode::addAttribute(Doubler::input), MStatus::kInvalidParameter);
    EXPECT_EQ(MPxNode::attributeAffects(Doubler::input, Doubler::output), MStatus::kInvalidParameter);
    // The first addition is expected to pass and its status is dropped; the second one's failure
    // is returned, which must make the whole registration fail and leave no type behind.
    const MInitializeFunction twice = [] {
        MPxNode::addAttribute(Doubler::input);
        return MPxNode::addAttribute(Doubler::input);
    };
    EXPECT_EQ(rival.registerNode("twice", MTypeId(0x43), Doubler::creator, twice), MStatus::kFailure);
    EXPECT_FALSE(MayaHost::FindNodeClass("twice", node));

    // The rival's refused attempts leave no record, so only the two registrations made by
    // Initialize are listed.
    EXPECT_EQ(MayaHost::Journal(RecordKind::Registration),
              (Texts{"registerCommand runMel", "registerNode doubler 0x42"}));
    ASSERT_TRUE(MayaHost::UnloadPlugin("tests"));
    EXPECT_TRUE(MayaHost::CommandNames().empty());
    EXPECT_FALSE(MayaHost::FindNodeClass("doubler", node));
    EXPECT_EQ(MayaHost::UnloadPlugin("tests"), MStatus::kNotFound);
}

TEST(MayaHost, APluginThatFailsToStartLeavesNothingBehind) {
    MayaHost::Reset();
    const auto failing = [](const std::string& name) -> void* {
        if (name != "initializePlugin") return nullptr;
        // The unary plus turns the lambda into a plain function pointer, which the cast needs. The
        // function registers a command and then reports failure, so the host itself has to take
        // the command back.
        return reinterpret_cast<void*>(+[](MObject obj) {
            MFnPlugin(obj).registerCommand("runMel", RunMel::creator);
            return MStatus(MStatus::kFailure);
        });
    };
    EXPECT_EQ(MayaHost::LoadPlugin("failing", failing), MStatus::kFailure);
    EXPECT_TRUE(MayaHost::CommandNames().empty());
    MayaHost::PluginInfo info;
    EXPECT_FALSE(MayaHost::FindPlugin("failing", info));
    // A missing initializePlugin gives kNotFound, unlike an entry point that ran and failed.
    EXPECT_EQ(MayaHost::LoadPlugin("none", [](const std::string&) { return nullptr; }), MStatus::kNotFound);
}

TEST(MayaHost, NodesComputeWhatTheirInputsDirty) {
    MayaHost::Reset();
    ASSERT_TRUE(MayaHost::LoadPlugin("tests", TestExport));
    EXPECT_FALSE(MayaHost::Node::Create("absent").isValid());
    MayaHost::Node node = MayaHost::Node::Create("doubler");
    ASSERT_TRUE(node.isValid());
    EXPECT_TRUE(node.isDirty("output"));
    EXPECT_EQ(node.get("output"), 5.0);  // the defaults: 2 * 1.5 + 2
    EXPECT_FALSE(node.isDirty("out"));
    // The new -3 is stored but output stays clean, so the next get still returns the old 5; the
    // value counts only once setting in makes output dirty.
    ASSERT_TRUE(node.set("whole", {1, 2, -3}));
    EXPECT_EQ(node.get("output"), 5.0) << "whole affects nothing";
    ASSERT_TRUE(node.set("in", {5}));
    EXPECT_EQ(node.get("output"), 7.0);  // 2 * 5 - 3
    EXPECT_EQ(node.get("whole"), 1.0);
    // In turn: too few values, a fraction for an integer, a number beyond the int range, and no
    // values. The three-integer attribute must refuse them all.
    const std::vector<std::vector<double>> refused = {{1}, {1, 2.5, 3}, {1, 2, 3e9}, {}};
    for (const auto& values : refused) EXPECT_EQ(node.set("whole", values), MStatus::kInvalidParameter);
    EXPECT_EQ(node.set("absent", {1}), MStatus::kInvalidParameter);
    EXPECT_EQ(node.compute("input"), MStatus::kUnknownParameter);
    node.failReads("input");
    // Output is clean after the last get, yet compute runs regardless, meets the failed read and
    // passes its status on.
    EXPECT_EQ(node.compute("output"), MStatus::kInvalidParameter);
    // Dropping the handle lets the node go before the plug-in that supplies its type is unloaded.
    node = MayaHost::Node();
    ASSERT_TRUE(MayaHost::UnloadPlugin("tests"));
}

TEST(MayaHost, MelRunsInOrderAndFailuresAreReported) {
    MayaHost::Reset();
    ASSERT_TRUE(MayaHost::LoadPlugin("tests", TestExport));
    MayaHost::ClearJournal();
    EXPECT_TRUE(MayaHost::RunCommand("runMel", {"print 1;", "print 2;"}));
    EXPECT_EQ(MayaHost::Journal(RecordKind::Mel), (Texts{"print 1;", "print 2;"}));
    MayaHost::SetMelHandler([](const std::string& text) {
        return text == "bad" ? MStatus(MStatus::kFailure) : MStatus(MStatus::kSuccess);
    });
    MayaHost::ClearJournal();
    EXPECT_EQ(MayaHost::RunCommand("runMel", {"bad", "after"}), MStatus::kFailure);
    // A failing text does not stop the ones queued after it: both are run and recorded, and the
    // failure shows in the command's status.
    EXPECT_EQ(MayaHost::Journal(RecordKind::Mel), (Texts{"bad", "after"}));
    EXPECT_EQ(MayaHost::RunCommand("absent", {}), MStatus::kNotFound);

    testing::internal::CaptureStderr();
    MStatus(MStatus::kInvalidParameter).perror("step");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "step: (kInvalidParameter): invalid parameter\n");
    EXPECT_EQ(MayaHost::Journal(RecordKind::Perror), Texts{"step: (kInvalidParameter): invalid parameter"});
    MPxCommand::displayError("shown");
    EXPECT_EQ(MayaHost::Journal(RecordKind::Error), Texts{"shown"});
}
