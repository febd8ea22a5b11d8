/*
 * Tests the plug-in's registration and its two commands by running them in the test host and
 * inspecting what they leave behind: operators, ports, parameter definitions, log lines and the
 * bytes of the sampler blob. Each test starts with a FaceRig, whose constructor resets the host
 * and loads the plug-in, so operators from an earlier rig are gone. Commands run through the rig
 * or, where the status matters, through Application directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "facial/operators/apply_command.h"
#include "platform/halvex/halvex_userdata.h"
#include "quillon_host.h"

using namespace Halvex;

namespace {

// Returns a reference into the host's command list. An unknown name marks the test as failed but
// still yields a reference to a static empty Command, so the caller's next checks have something
// to read.
const Command& Loaded(const wchar_t* name) {
    for (const auto& command : Host::Commands())
        if (command.name == CString(name)) return command.command;
    static const Command none;
    ADD_FAILURE() << "no command " << CString(name).ToUtf8();
    return none;
}

UserDataBlob SamplerData(const X3DObject& control) { return UserDataBlob(control.GetProperties().GetItem(L"SamplerData")); }

// The 16 doubles of the blob, each read as 8 little-endian bytes.
std::vector<double> BlobDoubles(const UserDataBlob& blob) {
    const unsigned char* bytes = nullptr;
    unsigned int size = 0;
    blob.GetValue(bytes, size);
    std::vector<double> values;
    // The bound leaves out a trailing group of fewer than 8 bytes, so a blob of odd size is never
    // read past its end; the size check below reports it.
    for (unsigned int at = 0; at + 8 <= size; at += 8) {
        std::uint64_t bits = 0;
        // Going from byte 7 down to byte 0 leaves the first byte in the lowest bits, whatever the
        // byte order of the machine. The bytes 00 00 00 00 00 00 F0 3F become 0x3FF0000000000000,
        // which is 1.0.
        for (int b = 7; b >= 0; --b) bits = bits << 8 | bytes[at + static_cast<unsigned>(b)];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(size, 128u);
    return values;
}

void ExpectRows(const std::vector<double>& values, const double (&expected)[16]) {
    // Stops here on a wrong count, as the loop below indexes 16 elements.
    ASSERT_EQ(values.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(values[static_cast<std::size_t>(i)], expected[i], 1e-12) << i;
}

// For zt_AddSamplerDataCache the three are the sampler, the control and the control's parent, in
// that order.
CValueArray Objects(const CRef& a, const CRef& b, const CRef& c) {
    CValueArray arguments;
    arguments.Add(CValue(a));
    arguments.Add(CValue(b));
    arguments.Add(CValue(c));
    return arguments;
}

// Every operator ends, and frees what it keeps, before the process does.
class EndOperators : public ::testing::Environment {
public:
    void TearDown() override { Host::Reset(); }
};
// The environment must be registered before the tests run, which the initialiser of this variable
// does at start-up. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kEndOperators = ::testing::AddGlobalTestEnvironment(new EndOperators);

}  // namespace

TEST(QuillonPlugin, LoadRegistersOneOperatorAndTwoCommandsAndUnloadLogsOneLine) {
    // No clips are needed: the rig's constructor alone loads the plug-in and so triggers the
    // registration checked below.
    FaceRig rig(0);
    const PluginRegistrar& registrar = Host::Registrar();
    EXPECT_EQ(registrar.GetName(), CString(L"ZT_Quillon"));
    EXPECT_EQ(registrar.GetAuthor(), CString(L"Morvath"));
    EXPECT_TRUE(registrar.GetEmail().IsEmpty());
    EXPECT_TRUE(registrar.GetURL().IsEmpty());
    EXPECT_EQ(registrar.GetMajor(), 1);
    EXPECT_EQ(registrar.GetMinor(), 0);
    ASSERT_EQ(registrar.Operators().size(), 1u);
    EXPECT_EQ(registrar.Operators()[0], CString(L"ztr_QuillonOp"));
    ASSERT_EQ(Host::Commands().size(), 2u);
    EXPECT_EQ(Host::Commands()[0].scriptName, CString(L"zt_ApplyQuillonOp"));
    EXPECT_EQ(Host::Commands()[1].scriptName, CString(L"zt_AddSamplerDataCache"));

    const Command& apply = Loaded(L"zt_ApplyQuillonOp");
    EXPECT_TRUE(apply.GetDescription().IsEmpty());
    EXPECT_TRUE(apply.ReturnValueEnabled());
    const wchar_t* names[] = {L"Clip", L"Sampler", L"n0", L"n1", L"n2", L"Control", L"ControlParent", L"NoNeutraPose", L"Method"};
    ASSERT_EQ(apply.GetArguments().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(apply.GetArguments()[i].name, CString(names[i]));
        // The first seven arguments have no default; the last two do and are checked after the
        // loop.
        if (i < 7) {
            EXPECT_TRUE(apply.GetArguments()[i].defaultValue.IsEmpty()) << i;
        }
    }
    EXPECT_EQ(apply.GetArguments()[7].defaultValue, CValue(false));
    EXPECT_EQ(apply.GetArguments()[8].defaultValue, CValue(3));

    const Command& cache = Loaded(L"zt_AddSamplerDataCache");
    EXPECT_TRUE(cache.GetDescription().IsEmpty());
    EXPECT_TRUE(cache.ReturnValueEnabled());
    ASSERT_EQ(cache.GetArguments().size(), 3u);
    EXPECT_EQ(cache.GetArguments()[2].name, CString(L"ControlParent"));
    EXPECT_TRUE(cache.GetArguments()[0].defaultValue.IsEmpty());

    // Counted right before unloading, so that lines logged earlier do not matter and exactly one
    // new line is required.
    const std::size_t logged = Host::Log().size();
    EXPECT_TRUE(Host::UnloadPlugin());
    ASSERT_EQ(Host::Log().size(), logged + 1);
    EXPECT_EQ(Host::Log().back().text, CString(L"ZT_Quillon has been unloaded."));
    EXPECT_EQ(Host::Log().back().severity, 16);
}

TEST(QuillonSamplerData, BlobHoldsTheSamplerPoseInTheParentSpaceWithOffAxesFlattened) {
    // The middle case sits exactly on the threshold and must be flattened; the last is barely
    // above it and must keep its scale unrounded.
    const struct {
        const char* what;
        double scale[3];
        double stored[3];
    } cases[] = {
        {"y nearly flat", {1, 0.001, 1}, {1, 0, 1}},
        {"x at the threshold", {0.0012, 1, 1}, {0, 1, 1}},
        {"just above", {0.0012001, 2, 1}, {0.0012001, 2, 1}},
    };
    for (const auto& c : cases) {
        FaceRig rig(0);
        Place(rig.samplerBox, "pos", 0.2, 0.3, 0.4);
        Place(rig.samplerBox, "scl", c.scale[0], c.scale[1], c.scale[2]);
        const CValue returned = rig.Run(L"zt_AddSamplerDataCache", Objects(rig.samplerBox, rig.control, rig.face));
        const UserDataBlob blob = SamplerData(rig.control);
        ASSERT_TRUE(blob.IsValid()) << c.what;
        // The command must return a reference to the very property stored on the control.
        EXPECT_TRUE(ReferenceOf(returned) == blob) << c.what;
        // The face stays at the origin, so the relative pose equals the local one: the scales lie
        // on the diagonal and the position fills elements 12 to 14, the start of the last row.
        const double expected[16] = {c.stored[0], 0, 0, 0, 0, c.stored[1], 0, 0, 0, 0, c.stored[2], 0, 0.2, 0.3, 0.4, 1};
        ExpectRows(BlobDoubles(blob), expected);
    }
}

TEST(QuillonSamplerData, PoseRelativeToARotatedParentAndRewrittenInPlace) {
    FaceRig rig(0);
    Place(rig.face, "pos", 1, 2, 3);
    Place(rig.face, "rot", 0, 0, 90);
    // The sampler hangs under the scene root: its global pose is its local one.
    X3DObject box = Application().GetActiveSceneRoot().AddNull(L"Box");
    Place(box, "pos", 1, 3, 3);
    Place(box, "scl", 0.5, 0.5, 0.5);
    rig.Run(L"zt_AddSamplerDataCache", Objects(box, rig.control, rig.face));
    // The box is (0, 1, 0) away from the face. The face is turned 90 degrees about z, so its x
    // axis points along world y and the offset reads (1, 0, 0) in its space. World x is the face's
    // negative y, which gives the first row (0, -0.5, 0) after the scale of 0.5.
    const double expected[16] = {0, -0.5, 0, 0, 0.5, 0, 0, 0, 0, 0, 0.5, 0, 1, 0, 0, 1};
    ExpectRows(BlobDoubles(SamplerData(rig.control)), expected);

    // Written again: still one blob, holding the second pose.
    Place(box, "pos", 1, 2, 3);
    rig.Run(L"zt_AddSamplerDataCache", Objects(box, rig.control, rig.face));
    int blobs = 0;
    const CRefArray properties = rig.control.GetProperties();
    // Each comparison adds 0 or 1, so the sum is the number of properties with that name.
    for (long i = 0; i < properties.GetCount(); ++i) blobs += HXObject(properties.GetItem(i)).GetName() == CString(L"SamplerData");
    EXPECT_EQ(blobs, 1);
    // The box now sits on the face's origin, so only the position changes, to zero.
    const double moved[16] = {0, -0.5, 0, 0, 0.5, 0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1};
    ExpectRows(BlobDoubles(SamplerData(rig.control)), moved);
}

TEST(QuillonSamplerData, MissingObjectsFailQuietly) {
    FaceRig rig(0);
    CValue returned;
    // With no arguments at all the command still succeeds, but the reference it returns is
    // invalid.
    EXPECT_TRUE(Application().ExecuteCommand(L"zt_AddSamplerDataCache", CValueArray(), returned).Succeeded());
    EXPECT_FALSE(ReferenceOf(returned).IsValid());
    // Only the owner is real here; the sampler and the control parent are empty references.
    const CValueArray names = Objects(CRef(), rig.control, CRef());
    rig.Run(L"zt_AddSamplerDataCache", names);
    // No sampler: the identity pose.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectRows(BlobDoubles(SamplerData(rig.control)), identity);
}

TEST(QuillonApply, OneOperatorPerClipWiredToItsWeightWithDefaultsAndRanges) {
    FaceRig rig(3);
    const CValue returned = rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(0, 0, 0));
    EXPECT_TRUE(returned.IsEmpty());
    const UserDataBlob blob = SamplerData(rig.control);
    ASSERT_TRUE(blob.IsValid());
    const CRefArray operators = Host::Operators();
    ASSERT_EQ(operators.GetCount(), 3);
    // The operators are listed in the order of the clips, so the same index finds an operator and
    // its clip.
    for (long c = 0; c < 3; ++c) {
        const CustomOperator op(operators.GetItem(c));
        EXPECT_EQ(op.GetType(), CString(L"ztr_QuillonOp"));
        EXPECT_TRUE(op.IsConnected());
        ASSERT_EQ(op.GetOutputPorts().GetCount(), 1);
        const OutputPort out(op.GetOutputPorts().GetItem(0));
        EXPECT_EQ(out.GetName(), CString(L"weight" + std::to_wstring(c)));
        EXPECT_TRUE(out.GetTarget() == rig.clips[static_cast<std::size_t>(c)].GetParameter(L"weight"));
        const CRefArray inputs = op.GetInputPorts();
        ASSERT_EQ(inputs.GetCount(), 4);  // the IO port reads its weight too
        const struct {
            const wchar_t* name;
            CRef target;
        } expectedInputs[] = {{L"InCntrlLocal", rig.control.GetLocalTransform()},
                              {L"InParentCntrlLocal", rig.face.GetLocalTransform()},
                              {L"InSamplerMatrixBlob", blob}};
        // Item 0 is the port that reads the weight back, hence the offset of one.
        for (long i = 0; i < 3; ++i) {
            const OutputPort input(inputs.GetItem(i + 1));
            EXPECT_EQ(input.GetName(), CString(expectedInputs[i].name));
            EXPECT_TRUE(input.GetTarget() == expectedInputs[i].target) << i;
        }
        const auto definitions = op.GetParamDefinitions();
        ASSERT_EQ(definitions.size(), 5u);
        const struct {
            const wchar_t* name;
            CValue::DataType type;
            CValue defaultValue, minimum, maximum;
        } expected[] = {
            {L"n0", CValue::siDouble, CValue(std::int64_t{0}), CValue(0.0), CValue(1.0)},
            {L"n1", CValue::siDouble, CValue(std::int64_t{0}), CValue(0.0), CValue(1.0)},
            {L"n2", CValue::siDouble, CValue(std::int64_t{0}), CValue(0.0), CValue(1.0)},
            {L"i", CValue::siInt2, CValue(std::int64_t{c}), CValue(0), CValue(256)},
            {L"NoNeutralPose", CValue::siBool, CValue(false), CValue(0), CValue(1)},
        };
        for (std::size_t p = 0; p < 5; ++p) {
            const ParamDefinition& d = definitions[p];
            EXPECT_EQ(d.name, CString(expected[p].name));
            EXPECT_EQ(d.scriptName, CString(expected[p].name));
            EXPECT_TRUE(d.description.IsEmpty());
            EXPECT_EQ(d.type, expected[p].type);
            EXPECT_EQ(d.capabilities, 4);
            EXPECT_EQ(d.defaultValue, expected[p].defaultValue) << p;
            EXPECT_EQ(d.minimum, expected[p].minimum) << p;
            EXPECT_EQ(d.maximum, expected[p].maximum) << p;
            EXPECT_EQ(d.suggestedMinimum, expected[p].minimum) << p;
            EXPECT_EQ(d.suggestedMaximum, expected[p].maximum) << p;
        }
        EXPECT_EQ(op.GetParameter(L"i").GetValue().GetType(), CValue::siInt2);
        EXPECT_EQ(static_cast<int>(op.GetParameter(L"i").GetValue()), c);
    }
}

TEST(QuillonApply, FlagDensitiesAndMethodReachTheOperators) {
    FaceRig rig(2);
    // The three densities differ, so that mixing up n0 and n2 on the way to the operators would
    // show.
    rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(2, 0, 1, true, 7));
    const CRefArray operators = Host::Operators();
    ASSERT_EQ(operators.GetCount(), 2);
    for (long c = 0; c < 2; ++c) {
        const Operator op(operators.GetItem(c));
        EXPECT_EQ(op.GetParameter(L"NoNeutralPose").GetValue(), CValue(true));
        // Defaults above the range are kept as given.
        EXPECT_EQ(op.GetParameter(L"n0").GetValue(), CValue(2.0));
        EXPECT_EQ(op.GetParameter(L"n2").GetValue(), CValue(1.0));
    }
}

TEST(QuillonApply, EmptyClipListStillWritesTheBlobAndRunningTwiceAddsASecondSet) {
    FaceRig rig(0);
    // Without clips there is nothing to attach an operator to, yet the sampler data must still be
    // stored.
    rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(0, 0, 0));
    EXPECT_EQ(Host::Operators().GetCount(), 0);
    EXPECT_EQ(BlobDoubles(SamplerData(rig.control)).size(), 16u);

    FaceRig two(2);
    CRefArray clips;
    for (const Clip& clip : two.clips) clips.Add(clip);
    // Calls the function behind the command directly. The second call does not look for operators
    // already on the clips, so the total becomes 2 + 2 = 4.
    EXPECT_EQ(quillon::ApplyQuillonOps(clips, two.samplerBox, 0, 0, 0, two.control, two.face, false).GetCount(), 2);
    EXPECT_EQ(quillon::ApplyQuillonOps(clips, two.samplerBox, 0, 0, 0, two.control, two.face, false).GetCount(), 2);
    EXPECT_EQ(Host::Operators().GetCount(), 4);
    // Names given as text reach the same objects.
    FaceRig named(2);
    CValueArray arguments = named.ApplyArguments(0, 0, 0);
    // One text names several clips, separated by a comma; objects under the model are named with
    // its name in front.
    arguments[0] = CValue(L"Clip0,Clip1");
    arguments[1] = CValue(L"Face.Sampler");
    arguments[5] = CValue(L"Face.Control");
    arguments[6] = CValue(L"Face");
    named.Run(L"zt_ApplyQuillonOp", arguments);
    ASSERT_EQ(Host::Operators().GetCount(), 2);
    // The second operator must drive Clip1, which shows that the order in the text is kept.
    EXPECT_TRUE(OutputPort(Operator(Host::Operators().GetItem(1)).GetOutputPorts().GetItem(0)).GetTarget() ==
                named.clips[1].GetParameter(L"weight"));
}

TEST(QuillonApply, ArgumentsNamingNothingFailTheCommandAndChangeNothing) {
    struct Case {
        const char* what;
        std::size_t position;  // the argument replaced; past the end: no arguments at all
        const wchar_t* text;
    };
    const Case cases[] = {{"no arguments", 99, nullptr},
                          {"unknown sampler", 1, L"Face.NoSuchBox"},
                          {"unknown control", 5, L"Nobody"},
                          {"unknown control parent", 6, L"Nobody"},
                          {"unknown clip", 0, L"Clip0,NoSuchClip"},
                          {"clip that is not a clip", 0, L"Face.Control"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaceRig rig(2);
        CValueArray arguments = rig.ApplyArguments(0, 0, 0);
        // There are nine arguments, so position 99 selects the branch that passes an empty list.
        if (c.position < arguments.GetCount())
            arguments[c.position] = CValue(c.text);
        else
            arguments = CValueArray();
        CValue returned;
        EXPECT_FALSE(Application().ExecuteCommand(L"zt_ApplyQuillonOp", arguments, returned).Succeeded());
        // Holds for "Clip0,NoSuchClip" too: one bad name must prevent the operator for the good
        // clip as well.
        EXPECT_EQ(Host::Operators().GetCount(), 0);
        // The blob must not appear either, so a command that fails has to find its objects before
        // it writes anything.
        EXPECT_FALSE(rig.control.GetProperties().GetItem(L"SamplerData").IsValid());
        ASSERT_FALSE(Host::Log().empty());
        EXPECT_EQ(Host::Log().back().severity, 1);
        EXPECT_NE(Host::Log().back().text.ToUtf8().find("zt_ApplyQuillonOp failed: "), std::string::npos);
    }
}
