/*
 * Runs custom operators through a plug-in that lives in the test itself, then checks raw user data
 * and values that refer to objects. The host gets the plug-in's functions by name from
 * LookupOperatorPlugin. MakeRig resets the host, loads the plug-in and wires one operator to a
 * driver object and two clips, but leaves it unconnected, so each test decides when its callbacks
 * may start. The termination count is shared by all tests, so a test that reads it sets it to zero
 * first.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_host.h"
#include "platform/halvex/halvex_kinematics.h"
#include "platform/halvex/halvex_userdata.h"

using namespace Halvex;

namespace {

// A plug-in with one operator, "Doubler": its _Init keeps a counter as user data, its _Update
// writes twice the "Gain" parameter plus the x position of the object on its "In" port, and the
// number of updates so far, to the port it is called for.
struct Counter {
    // One count for the whole instance, not one per port: an evaluation that serves two output
    // ports adds 2.
    int updates = 0;
};
int gTerminated = 0;

CStatus LoadOperatorPlugin(PluginRegistrar& registrar) {
    registrar.PutName(L"Operators");
    registrar.RegisterOperator(L"Doubler");
    return CStatus::OK;
}

CStatus UnloadOperatorPlugin(PluginRegistrar&) { return CStatus::OK; }

CStatus DoublerInit(CRef& ref) {
    // The context holds only a bare pointer, so the counter lives until DoublerTerm deletes it.
    Context(ref).PutUserData(CValue(static_cast<void*>(new Counter)));
    return CStatus::OK;
}

// Needs the counter that DoublerInit leaves in the user data, since the pointer is used without a
// check.
CStatus DoublerUpdate(CRef& ref) {
    OperatorContext context(ref);
    auto* counter = static_cast<Counter*>(context.GetUserData().GetPointer());
    ++counter->updates;
    const double x = KinematicState(ReferenceOf(context.GetInputValue(L"In"))).GetTransform().GetTranslation()[0];
    OutputPort port = context.GetOutputPort();
    // Only a port named "count" gets the counter; a port of any other name gets the computed
    // value, which lets tests name their outputs freely.
    if (port.GetName() == CString(L"count"))
        port.PutValue(CValue(counter->updates));
    else
        port.PutValue(CValue(2.0 * static_cast<double>(context.GetParameterValue(L"Gain")) + x));
    return CStatus::OK;
}

CStatus DoublerTerm(CRef& ref) {
    Context context(ref);
    delete static_cast<Counter*>(context.GetUserData().GetPointer());
    // Clears the pointer so that the context does not keep the address of the deleted counter.
    context.PutUserData(CValue());
    ++gTerminated;
    return CStatus::OK;
}

// Functions pass as untyped pointers, so each one's signature must match what the host calls under
// that name. A name not in the table gives null, which is how "Missing" comes to have no _Update.
void* LookupOperatorPlugin(const std::string& name) {
    static const std::map<std::string, void*> exports = {
        {"HalvexLoadPlugin", reinterpret_cast<void*>(&LoadOperatorPlugin)},
        {"HalvexUnloadPlugin", reinterpret_cast<void*>(&UnloadOperatorPlugin)},
        {"Doubler_Init", reinterpret_cast<void*>(&DoublerInit)},
        {"Doubler_Update", reinterpret_cast<void*>(&DoublerUpdate)},
        {"Doubler_Term", reinterpret_cast<void*>(&DoublerTerm)},
        {"Outside_Update", reinterpret_cast<void*>(&DoublerUpdate)},
    };
    const auto found = exports.find(name);
    return found == exports.end() ? nullptr : found->second;
}

struct Rig {
    X3DObject driver;
    Clip target, counted;
    CustomOperator op;
};

Rig MakeRig() {
    Host::Reset();
    // EXPECT is used because ASSERT can only stand in a function returning void.
    EXPECT_TRUE(Host::LoadPlugin(LookupOperatorPlugin));
    Rig rig;
    rig.driver = Host::NewScene().AddNull(L"driver");
    rig.target = Host::AddShapeClip(L"target");
    rig.counted = Host::AddShapeClip(L"counted");
    const Factory factory = Application().GetFactory();
    rig.op = CustomOperator(factory.CreateObject(L"Doubler"));
    EXPECT_TRUE(rig.op.IsValid());
    // The order of these calls sets the port numbers seen in the recorded calls: "out" is output 0
    // and "count" is output 1.
    rig.op.AddIOPort(rig.target.GetParameter(L"weight"), L"out");
    rig.op.AddOutputPort(rig.counted.GetParameter(L"weight"), L"count");
    rig.op.AddInputPort(rig.driver.GetKinematics().GetLocal(), L"In");
    Parameter gain;
    // The default is given as the integer 3 for a double parameter, which
    // ParametersKeepTheirDefinitions relies on. The values after it are the limits 0 and 10, then
    // the suggested range 1 to 5.
    EXPECT_TRUE(rig.op.AddParameter(factory.CreateParamDef(L"Gain", CValue::siDouble, 4, L"Gain", L"", CValue(3), CValue(0.0),
                                                           CValue(10.0), CValue(1.0), CValue(5.0)),
                                    gain)
                    .Succeeded());
    return rig;
}

double Weight(const Clip& clip) { return static_cast<double>(clip.GetParameter(L"weight").GetValue()); }

}  // namespace

TEST(HalvexOperators, InitUpdatePerOutputPortAndTermWithRecordedCalls) {
    Rig rig = MakeRig();
    EXPECT_EQ(rig.op.GetOutputPorts().GetCount(), 2);
    EXPECT_EQ(rig.op.GetInputPorts().GetCount(), 2);  // the IO port reads too
    Host::EvaluateOperators();
    EXPECT_TRUE(Host::OperatorCalls().empty());  // not connected: nothing runs
    ASSERT_TRUE(rig.op.Connect(4).Succeeded());
    rig.driver.GetLocalTransform().GetParameter(L"posx").PutValue(CValue(0.5));
    Host::EvaluateOperators();
    // Twice the gain of 3 plus the driver's 0.5 makes 6.5. Port 0 is updated first, so the counter
    // stands at 2 when port 1 writes it.
    EXPECT_EQ(Weight(rig.target), 6.5);
    EXPECT_EQ(Weight(rig.counted), 2.0);
    rig.op.GetParameter(L"Gain").PutValue(CValue(1.0));
    Host::EvaluateOperators();
    // Now 2 * 1 + 0.5 = 2.5, and the counter has gone on to 4 because the instance kept its user
    // data between evaluations.
    EXPECT_EQ(Weight(rig.target), 2.5);
    EXPECT_EQ(Weight(rig.counted), 4.0);
    gTerminated = 0;
    EXPECT_TRUE(Host::DeleteOperator(rig.op));
    EXPECT_EQ(gTerminated, 1);
    using Call = Host::OperatorCall;
    // Init and Term belong to no port and are recorded with -1. Each of the two evaluations adds
    // one Update per output port, in port order.
    const std::vector<std::pair<Call::Callback, int>> expected = {
        {Call::Init, -1}, {Call::Update, 0}, {Call::Update, 1}, {Call::Update, 0}, {Call::Update, 1}, {Call::Term, -1}};
    ASSERT_EQ(Host::OperatorCalls().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Host::OperatorCalls()[i].callback, expected[i].first) << i;
        EXPECT_EQ(Host::OperatorCalls()[i].port, expected[i].second) << i;
        EXPECT_EQ(Host::OperatorCalls()[i].instance, 0);
    }
    EXPECT_EQ(Host::Operators().GetCount(), 0);
}

// An input is found by its name among any number of output ports, and of two reading ports of
// one name the first added is read.
TEST(HalvexOperators, InputsAreFoundByNameAmongManyPorts) {
    // Used for the loaded plug-in and the driver; its own operator is never connected here, so it
    // takes no part in the evaluation.
    Rig rig = MakeRig();
    X3DObject driver = rig.driver;
    X3DObject other = X3DObject(Application().GetActiveSceneRoot()).AddNull(L"other");
    const Factory factory = Application().GetFactory();
    CustomOperator op(factory.CreateObject(L"Doubler"));
    driver.GetLocalTransform().GetParameter(L"posx").PutValue(CValue(0.25));
    other.GetLocalTransform().GetParameter(L"posx").PutValue(CValue(9.0));
    std::vector<Clip> clips;
    for (int p = 0; p < 1000; ++p) {
        clips.push_back(Host::AddShapeClip(CString(L"c" + std::to_wstring(p))));
        // The first output is named "In" like the inputs, so a search by name that did not tell
        // outputs from inputs would stop at the wrong port.
        op.AddOutputPort(clips.back().GetParameter(L"weight"), p == 0 ? CString(L"In") : CString(L"out" + std::to_wstring(p)));
    }
    op.AddInputPort(driver.GetKinematics().GetLocal(), L"In");
    // This second "In" must be ignored; if it were read, the weights would be 9 instead of 0.25.
    op.AddInputPort(other.GetKinematics().GetLocal(), L"In");
    ASSERT_TRUE(op.Connect().Succeeded());
    Host::EvaluateOperators();
    // Samples the output sharing the input's name, an ordinary one and the last, to cover both
    // ends of the port list.
    for (const std::size_t p : {std::size_t(0), std::size_t(1), std::size_t(999)}) EXPECT_EQ(Weight(clips[p]), 0.25) << p;
    // No parameter "Gain" here: twice nothing plus the driver's x.
}

TEST(HalvexOperators, ParametersKeepTheirDefinitions) {
    Rig rig = MakeRig();
    const auto definitions = rig.op.GetParamDefinitions();
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_EQ(definitions[0].maximum, CValue(10.0));
    EXPECT_EQ(definitions[0].suggestedMinimum, CValue(1.0));
    EXPECT_EQ(rig.op.GetParameter(L"Gain").GetValue(), CValue(3.0));  // converted to the type
    Parameter again;
    // A second parameter of the same name is refused, even though its definition differs.
    EXPECT_FALSE(rig.op.AddParameter(Application().GetFactory().CreateParamDef(L"Gain", CValue::siDouble, 4, L"Gain", L"",
                                                                           CValue(), CValue(), CValue(), CValue(), CValue()),
                                     again)
                     .Succeeded());
    EXPECT_FALSE(rig.op.AddParameter(CRef(), again).Succeeded());
}

TEST(HalvexOperators, OnlyDefinedTypesAreMadeAndUnloadEndsEveryInstance) {
    Rig rig = MakeRig();
    const Factory factory = Application().GetFactory();
    // Exporting an _Update is not enough: the plug-in registers only "Doubler", so this type is
    // unknown until the host is told of it.
    EXPECT_FALSE(factory.CreateObject(L"Outside").IsValid());
    Host::DefineOperator(L"Outside");
    // This operator is created but not connected. It shares DoublerUpdate and has no _Init of its
    // own to make the counter that function needs.
    CustomOperator outside(factory.CreateObject(L"Outside"));
    ASSERT_TRUE(outside.IsValid());
    // An operator whose _Update is not exported does not connect.
    Host::DefineOperator(L"Missing");
    // Creating the object succeeds or fails unseen here; what counts is that Connect refuses.
    EXPECT_FALSE(CustomOperator(factory.CreateObject(L"Missing")).Connect().Succeeded());
    ASSERT_TRUE(rig.op.Connect().Succeeded());
    // Ports are added before the operator is connected.
    EXPECT_FALSE(rig.op.AddInputPort(rig.driver.GetKinematics().GetLocal(), L"late").IsValid());
    gTerminated = 0;
    EXPECT_TRUE(Host::UnloadPlugin());
    // Only the connected Doubler accounts for a termination.
    EXPECT_EQ(gTerminated, 1);
    EXPECT_EQ(Host::Operators().GetCount(), 0);
}

TEST(HalvexUserData, BlobPresetPropertyHoldsRawBytes) {
    Host::Reset();
    X3DObject object = Host::NewScene().AddNull(L"holder");
    UserDataBlob blob(object.AddProperty(L"UserDataBlob", false, L"Data"));
    ASSERT_TRUE(blob.IsValid());
    EXPECT_EQ(blob.GetName(), CString(L"Data"));
    EXPECT_TRUE(blob.IsEmpty());
    // The zero in the middle shows that the length comes from the size passed in, not from a
    // terminator as in text.
    const unsigned char bytes[] = {1, 2, 0, 255};
    ASSERT_TRUE(blob.PutValue(bytes, 4).Succeeded());
    const unsigned char* read = nullptr;
    unsigned int size = 0;
    blob.GetValue(read, size);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(std::vector<unsigned char>(read, read + size), std::vector<unsigned char>(bytes, bytes + 4));
    // Found by name, this is a second handle on the same property, so clearing through it must
    // empty what the first handle sees.
    UserDataBlob found(object.GetProperties().GetItem(L"Data"));
    EXPECT_TRUE(found == blob);
    found.Clear();
    EXPECT_TRUE(blob.IsEmpty());
    // The local transform is a property too, but of another kind, so the blob handle made from it
    // is invalid.
    EXPECT_FALSE(UserDataBlob(object.GetLocalTransform()).IsValid());
    // Other names still need a plug-in's definition.
    EXPECT_FALSE(object.AddProperty(L"NoSuchPreset").IsValid());
}

TEST(HalvexValue, ReferencesAndNamesOfObjects) {
    Host::Reset();
    X3DObject face = Host::NewScene().AddModel(CRefArray(), L"Face");
    X3DObject control = face.AddNull(L"Control");
    Clip smile = Host::AddShapeClip(L"Smile");
    Host::AddShapeClip(L"Frown");
    const CValue ref(control);
    EXPECT_EQ(ref.GetType(), CValue::siRef);
    EXPECT_EQ(ref.GetAsText(), CString(L"Face.Control"));
    EXPECT_TRUE(ReferenceOf(ref) == control);
    EXPECT_TRUE(ReferenceOf(CValue(L"Face.Control")) == control);
    // The model's name may be left out, but a pattern, as tried below with "Face.*", does not
    // count as a reference to an object.
    EXPECT_TRUE(ReferenceOf(CValue(L"Control")) == control);
    EXPECT_TRUE(ReferenceOf(CValue(L"Smile")) == smile);
    EXPECT_FALSE(ReferenceOf(CValue(L"Face.*")).IsValid());
    EXPECT_FALSE(ReferenceOf(CValue(2.0)).IsValid());
    const CRefArray list = ReferencesOf(CValue(L"Smile, Frown,Nobody"));
    // The unknown "Nobody" keeps its place as an invalid reference, so positions in the result
    // match those in the text. The space after the first comma is not part of the name.
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(HXObject(list.GetItem(1)).GetName(), CString(L"Frown"));
    EXPECT_FALSE(list.GetItem(2).IsValid());
    CValueArray refs;
    refs.Add(CValue(smile));
    refs.Add(CValue(control));
    EXPECT_EQ(ReferencesOf(CValue(refs)).GetCount(), 2);
    int local = 0;
    EXPECT_EQ(CValue(static_cast<void*>(&local)).GetPointer(), &local);
    // A value that holds no pointer gives null rather than a reinterpreted number.
    EXPECT_EQ(CValue(1.0).GetPointer(), nullptr);
    EXPECT_NE(CValue(control), CValue(face));
    EXPECT_FALSE(ref.ConvertsTo(CValue::siDouble));
}
